// The card coupons tab: coupons to settle, by brand, and their settlement.

#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/controls.h"
#include "app/ui/icons.h"
#include "app/ui/snack_bar.h"
#include "clients/ui/tracking_parts.h"
#include "clients/ui/tracking_screen.h"
#include "clients/ui/tracking_tab_parts.h"
#include "data/finance_repository.h"
#include "platform/core/numbers.h"

namespace bk::clients::ui {

using namespace parts;

CardCouponsTab::CardCouponsTab(state::AppScope& scope, QWidget* parent) : TrackingTab(scope, parent) {
    setObjectName(QStringLiteral("cardCouponsTab"));
    watch(&scope_.get<data::FinanceProviders>().cardTransactions);
}

void CardCouponsTab::build(QVBoxLayout* column) {
    auto& finance = scope_.get<data::FinanceProviders>();
    const data::CardSummary summary = finance.cardSummary.value();
    const bool isWide = wide();
    auto* tiles = new QWidget;
    auto* flow = new app::ui::FlowLayout(tiles, 12);
    struct Tile {
        QColor color;
        QString icon, title, value, caption, name;
    };
    const Tile all[] = {
        {kTeal, QStringLiteral("hourglass_top"), QStringLiteral("A Cobrar (Pendiente)"), formatMoney(summary.pendingNet),
         QString::number(summary.pendingCount) + QStringLiteral(" cupones pendientes"), QStringLiteral("cardKpiPending")},
        {kOrange, QStringLiteral("percent"), QStringLiteral("Comisiones Retenidas"), formatMoney(summary.commissionTotal),
         QStringLiteral("Costo procesador/tarjetas"), QStringLiteral("cardKpiCommission")},
        {kGreen, QStringLiteral("check_circle"), QStringLiteral("Acreditado en Banco"), formatMoney(summary.settledNet),
         QString::number(summary.settledCount) + QStringLiteral(" cupones cobrados"), QStringLiteral("cardKpiSettled")},
        {kBlue, QStringLiteral("point_of_sale"), QStringLiteral("Volumen Bruto Total"), formatMoney(summary.grossTotal),
         QStringLiteral("Total facturado en tarjeta"), QStringLiteral("cardKpiGross")},
    };
    for (const Tile& t : all) {
        QFrame* tile = card(tiles, nullptr, t.name);
        delete tile->layout();
        tile->setMinimumWidth(165);
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(10, 8, 10, 8);
        row->addWidget(circleIcon(t.icon, t.color, 36));
        auto* col = new QVBoxLayout;
        col->setSpacing(1);
        col->addWidget(text(t.title, kGrey, 11));
        col->addWidget(text(t.value, {}, 16, true, t.name + QStringLiteral("Value")));
        col->addWidget(text(t.caption, t.color, 11, false, t.name + QStringLiteral("Caption")));
        row->addLayout(col, 1);
        flow->addWidget(tile);
    }
    column->addWidget(tiles);
    column->addSpacing(8);
    const QString filter = filters().cardStatusFilter;
    std::vector<QPushButton*> chips;
    const std::pair<QString, QString> options[] = {
        {QStringLiteral("all"), QStringLiteral("Todos")},
        {QStringLiteral("pending"),
         QStringLiteral("Pendientes de Acreditación (") + QString::number(summary.pendingCount) + QLatin1Char(')')},
        {QStringLiteral("settled"),
         QStringLiteral("Acreditados en Banco (") + QString::number(summary.settledCount) + QLatin1Char(')')}};
    for (const auto& [value, label] : options) {
        QPushButton* c = chip(label, value == filter, QStringLiteral("cardChip_") + value);
        connect(c, &QPushButton::clicked, this, [this, v = value] {
            filters().cardStatusFilter = v;
            scheduleRebuild();
        });
        chips.push_back(c);
    }
    column->addWidget(chipRow(chips));
    const auto& value = finance.cardTransactions.value();
    if (showsLoadState(column, value)) return;
    QVBoxLayout* list = scrollingList(column, QStringLiteral("couponsList"));
    const bool manage = mayManage();
    int shown = 0;
    for (const data::CardTransaction& c : *value.data) {
        if (filter != QStringLiteral("all") && c.status != filter) continue;
        ++shown;
        const bool settled = c.status == QStringLiteral("settled");
        QVBoxLayout* col = nullptr;
        QFrame* frame = card(nullptr, &col, QStringLiteral("couponCard"));
        auto* top = new QHBoxLayout;
        top->addWidget(settled ? badge(QStringLiteral("✓ ACREDITADO EN BANCO"), kGreen, QStringLiteral("couponStatus"))
                               : badge(QStringLiteral("⌛ PENDIENTE DE COBRO"), kTeal, QStringLiteral("couponStatus")));
        const bool debit = c.cardType == QStringLiteral("Débito");
        QString brand = c.cardBrand.toUpper() + QLatin1Char(' ') + c.cardType.toUpper();
        if (!debit) brand += QStringLiteral(" (") + QString::number(c.installments) + QStringLiteral("c)");
        top->addWidget(badge(brand, debit ? kBlue : kPurple, QStringLiteral("couponBrand")));
        top->addStretch(1);
        auto* amounts = new QVBoxLayout;
        QLabel* net = text(QStringLiteral("Neto Banco: ") + formatMoney(c.netAmount), kTeal, 14, true,
                           QStringLiteral("couponNet"));
        net->setAlignment(Qt::AlignRight);
        amounts->addWidget(net);
        QLabel* gross = text(QStringLiteral("Bruto: ") + formatMoney(c.grossAmount), kGrey, 11, false,
                             QStringLiteral("couponGross"));
        gross->setAlignment(Qt::AlignRight);
        amounts->addWidget(gross);
        top->addLayout(amounts);
        col->addLayout(top);
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("color:#E0E0E0;"));
        col->addWidget(line);

        auto* details = new QVBoxLayout;
        details->setSpacing(2);
        details->addWidget(text(QStringLiteral("Terminal: ") + c.terminalName.value_or(QStringLiteral("POS")) +
                                    QStringLiteral(" | Cupón/Autoriz: ") +
                                    c.authorizationCode.value_or(QStringLiteral("S/N")),
                                {}, 13, true, QStringLiteral("couponTerminal")));
        details->addWidget(text(QStringLiteral("Fecha Operación: ") + dayTime(c.transactionDate), kGrey, 12));
        if (c.clientName && !c.clientName->isEmpty())
            details->addWidget(text(QStringLiteral("Cliente: ") + *c.clientName, {}, 12, false,
                                    QStringLiteral("couponClient")));
        details->addWidget(badge(QStringLiteral("Comisión (") + shortestDecimal(c.commissionRate) +
                                     QStringLiteral("%): -") + formatMoney(c.commissionAmount),
                                 kOrange, QStringLiteral("couponCommission")),
                           0, Qt::AlignLeft);

        auto* actions = new QHBoxLayout;
        actions->setSpacing(6);
        if (manage && !settled) {
            QPushButton* settle = filledButton(isWide ? QStringLiteral("Acreditar en Banco") : QStringLiteral("Acreditar"),
                                               kTeal, QStringLiteral("couponSettle"), QStringLiteral("check"));
            const int64_t id = c.id;
            connect(settle, &QPushButton::clicked, this, [this, id, isWide] { settleCoupon(id, isWide); });
            actions->addWidget(settle);
        }
        if (manage) {
            auto* remove = new QToolButton;
            remove->setObjectName(QStringLiteral("couponDelete"));
            remove->setToolTip(QStringLiteral("Eliminar Registro"));
            remove->setAutoRaise(true);
            remove->setIcon(app::ui::materialIcon(QStringLiteral("delete_outline"), kRed, 20));
            connect(remove, &QToolButton::clicked, this,
                    [this, b = c.cardBrand, g = c.grossAmount, id = c.id] { confirmDeleteCoupon(b, g, id); });
            actions->addWidget(remove);
        }
        if (isWide) {
            auto* row = new QHBoxLayout;
            row->addLayout(details, 3);
            auto* right = new QVBoxLayout;
            QLabel* est = text(QStringLiteral("Acreditación Est.: ") + day(c.estimatedSettlementDate), kGrey, 12, false,
                               QStringLiteral("couponSettlement"));
            est->setAlignment(Qt::AlignRight);
            right->addWidget(est);
            actions->insertStretch(0, 1);
            right->addLayout(actions);
            right->addStretch(1);
            row->addLayout(right, 2);
            col->addLayout(row);
        } else {
            col->addLayout(details);
            auto* row = new QHBoxLayout;
            row->addWidget(text(QStringLiteral("Acreditación: ") + day(c.estimatedSettlementDate), kGrey, 12, false,
                                QStringLiteral("couponSettlement")),
                           1);
            row->addLayout(actions);
            col->addLayout(row);
        }
        list->addWidget(frame);
    }
    if (shown == 0) {
        QLabel* icon = new QLabel;
        icon->setPixmap(app::ui::materialPixmap(QStringLiteral("credit_card_off"), kGrey, 64));
        icon->setAlignment(Qt::AlignCenter);
        list->addWidget(icon);
        list->addSpacing(12);
        list->addWidget(emptyText(QStringLiteral("No hay operaciones con tarjeta con este filtro"),
                                  QStringLiteral("couponsEmpty")));
    }
    list->addStretch(1);
}

void CardCouponsTab::settleCoupon(int64_t couponId, bool fromWideCard) {
    if (!mayManage()) return;
    auto& finance = scope_.get<data::FinanceProviders>();
    try {
        finance.repository().settleCardTransaction(couponId);
    } catch (const std::exception& e) {
        showWriteError(this, e);
        return;
    }
    finance.cardTransactions.invalidate();
    app::ui::showSnackBar(this,
                          fromWideCard ? QStringLiteral("¡Cupón marcado como acreditado en cuenta bancaria!")
                                       : QStringLiteral("¡Cupón marcado como acreditado!"),
                          kTeal);
}

void CardCouponsTab::confirmDeleteCoupon(const QString& brand, double gross, int64_t couponId) {
    confirmDeletion(QStringLiteral("couponDelete"), QStringLiteral("Eliminar Cupón"),
                    QStringLiteral("¿Deseas eliminar el registro del cupón ") + brand + QStringLiteral(" por ") +
                        formatMoney(gross) + QStringLiteral("?"),
                    [this, couponId] { scope_.get<data::FinanceProviders>().repository().deleteCardTransaction(couponId); },
                    [this] { scope_.get<data::FinanceProviders>().cardTransactions.invalidate(); });
}

}  // namespace bk::clients::ui
