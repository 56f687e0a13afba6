/*
 * Turns the card payments and cheques of the open shift into modal lists with a single close
 * button. Each show function queries once from the register's opening time, then hands the records
 * to its build function. That one supplies a title, an empty text and a row-making lambda to a
 * shared template, which lays out the dialog. Records are formatted into labels while the dialog
 * is built, so an open dialog does not follow later changes. The build functions return the dialog
 * unopened, and the caller opens it.
 */
#include "cash/ui/shift_lookups.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>

#include "app/ui/icons.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "cash/cash_register_service.h"
#include "cash/shift_records.h"
#include "cash/ui/cash_format.h"
#include "cash/ui/dialog_parts.h"
#include "platform/core/errors.h"
#include "platform/state/providers.h"

namespace bk::cash::ui {

namespace {

// Blue marks debit coupons; purple marks other coupons and the coupon dialog's title; indigo is
// used throughout the cheque dialog.
const QColor kBlue(0x1e, 0x88, 0xe5);
const QColor kPurple(0x8e, 0x24, 0xaa);
const QColor kIndigo(0x39, 0x49, 0xab);

// A round badge with a white icon.
QLabel* badge(const QString& icon, const QColor& colour, const QString& name) {
    auto* b = new QLabel;
    b->setObjectName(name);
    b->setFixedSize(40, 40);
    b->setAlignment(Qt::AlignCenter);
    b->setProperty("badgeColour", colour.name());
    // The radius is half the fixed 40-pixel side, which makes the square a circle; change both
    // together. name() gives the colour as "#rrggbb", so kBlue becomes "#1e88e5" in both the
    // property and the style sheet.
    b->setStyleSheet(QStringLiteral("background:%1;border-radius:20px;").arg(colour.name()));
    b->setPixmap(app::ui::materialPixmap(icon, Qt::white, 22));
    return b;
}

QLabel* text(const QString& value, const QString& name, const QString& style = {}) {
    auto* l = app::ui::plainLabel(value);
    l->setObjectName(name);
    // Bank, issuer and terminal names come from records, so markup characters in them must show
    // literally instead of being rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    if (!style.isEmpty()) l->setStyleSheet(style);
    return l;
}

// Title, empty text or rows, and "Cerrar".
template <class T>
QDialog* listDialog(QWidget* parent, const QString& name, const QString& icon, const QColor& colour,
                    const QString& title, const QString& empty, const std::vector<T>& items,
                    const std::function<QWidget*(const T&)>& row) {
    // items and row are used only during this call, so neither has to outlive it. An empty list
    // gets a wrapped, muted message in place of the scroll area, and the close button is added in
    // both cases.
    QDialog* dialog = newCashDialog(parent, name, 500);
    auto* layout = dialogColumn(dialog);
    layout->addLayout(dialogTitle(icon, colour, title));
    if (items.empty()) {
        auto* none = text(empty, QStringLiteral("cashLookupEmpty"));
        none->setWordWrap(true);
        none->setProperty(app::ui::kRoleProperty, QStringLiteral("muted"));
        layout->addWidget(none);
    } else {
        std::vector<QWidget*> rows;
        for (const auto& item : items) rows.push_back(row(item));
        auto* scroll = dividedRows(QStringLiteral("cashLookupList"), rows);
        // As tall as the rows, up to most of the window.
        const int wanted = scroll->widget()->sizeHint().height() + 4;
        // Leaves 220 pixels of the parent window for the rest of the dialog, or assumes 500 when
        // there is no parent. With a window 800 high, room is 580: rows wanting 904 get a minimum
        // of 580 and scroll, while rows wanting 204 get 204. A window 300 high gives 80, which the
        // floor raises to 160.
        const int room = parent && parent->window() ? parent->window()->height() - 220 : 500;
        scroll->setMinimumHeight(std::min(wanted, std::max(160, room)));
        layout->addWidget(scroll, 1);
    }
    auto* close = new QPushButton(QStringLiteral("Cerrar"));
    close->setObjectName(QStringLiteral("cashLookupClose"));
    close->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addLayout(dialogActions({close}));
    return dialog;
}

// The labels arrive without a parent and become children of the row once their layouts are
// attached to it, so each call needs freshly created ones. The text column takes the spare width,
// keeping the amounts at the right edge.
QWidget* lookupRow(QLabel* badgeLabel, QLabel* title, QLabel* subtitle, std::vector<QLabel*> right) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("cashLookupRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(4, 10, 4, 10);
    h->setSpacing(12);
    h->addWidget(badgeLabel, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title->setWordWrap(true);
    subtitle->setWordWrap(true);
    subtitle->setProperty(app::ui::kRoleProperty, QStringLiteral("muted"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    h->addLayout(texts, 1);
    auto* amounts = new QVBoxLayout;
    amounts->setSpacing(2);
    for (QLabel* l : right) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        amounts->addWidget(l);
    }
    h->addLayout(amounts);
    return row;
}

}  // namespace

QDialog* buildCardCouponsDialog(QWidget* parent, const std::vector<data::CardTransaction>& coupons) {
    std::function<QWidget*(const data::CardTransaction&)> row = [](const data::CardTransaction& c) {
        // Exact comparison, accent and capital included; any other card type gets the purple
        // badge. A debit payment of brand B in one installment reads "B Débito (1c)" on blue.
        const bool debit = c.cardType == QStringLiteral("Débito");
        return lookupRow(badge(QStringLiteral("credit_card"), debit ? kBlue : kPurple, QStringLiteral("cashCouponBadge")),
                         text(c.cardBrand + QLatin1Char(' ') + c.cardType + QStringLiteral(" (") +
                                  QString::number(c.installments) + QStringLiteral("c)"),
                              QStringLiteral("cashCouponTitle"), QStringLiteral("font-weight:bold;")),
                         text(QStringLiteral("Cupón: ") + c.authorizationCode.value_or(QStringLiteral("S/N")) +
                                  QStringLiteral(" | Terminal: ") + c.terminalName.value_or(QStringLiteral("POS")),
                              QStringLiteral("cashCouponSubtitle")),
                         {text(QStringLiteral("Bruto: ") + cashMoney(c.grossAmount),
                               QStringLiteral("cashCouponGross"), QStringLiteral("font-weight:bold;")),
                          text(QStringLiteral("Neto: ") + cashMoney(c.netAmount), QStringLiteral("cashCouponNet"),
                               QStringLiteral("font-weight:bold;color:#00897b;"))});
    };
    return listDialog(parent, QStringLiteral("cashCouponsDialog"), QStringLiteral("credit_card"), kPurple,
                      QStringLiteral("Cupones de Tarjeta del Turno (") + QString::number(coupons.size()) +
                          QLatin1Char(')'),
                      QStringLiteral("No hay cobros con tarjeta en este turno."), coupons, row);
}

QDialog* buildChequesDialog(QWidget* parent, const std::vector<data::CheckRecord>& cheques) {
    std::function<QWidget*(const data::CheckRecord&)> row = [](const data::CheckRecord& c) {
        std::vector<QLabel*> right = {
            text(cashMoney(c.amount), QStringLiteral("cashChequeAmount"), QStringLiteral("font-weight:bold;"))};
        // The net line appears only for a tax amount that is present and above zero; otherwise the
        // row shows the cheque amount alone. Presence is tested first because the value is
        // dereferenced next.
        if (c.taxAmount && *c.taxAmount > 0)
            right.push_back(text(QStringLiteral("Neto: ") + cashMoney(chequeNet(c)), QStringLiteral("cashChequeNet"),
                                 QStringLiteral("font-weight:bold;color:#2e7d32;")));
        return lookupRow(badge(QStringLiteral("account_balance"), kIndigo, QStringLiteral("cashChequeBadge")),
                         text(c.bank + QStringLiteral(" - N° ") + c.checkNumber, QStringLiteral("cashChequeTitle"),
                              QStringLiteral("font-weight:bold;")),
                         text(QStringLiteral("Emisor: ") + c.issuerName + QStringLiteral(" | Vto: ") +
                                  paddedDate(c.paymentDate),
                              QStringLiteral("cashChequeSubtitle")),
                         right);
    };
    return listDialog(parent, QStringLiteral("cashChequesDialog"), QStringLiteral("account_balance"), kIndigo,
                      QStringLiteral("Cheques Ingresados Hoy (") + QString::number(cheques.size()) + QLatin1Char(')'),
                      QStringLiteral("No se recibieron cheques en este turno."), cheques, row);
}

void showShiftCardCoupons(state::AppScope& scope, QWidget* screen, const data::CashRegister& reg) {
    std::vector<data::CardTransaction> coupons;
    try {
        // A std::exception from the lookup ends here as a snack bar, so a failed query is never
        // presented as an empty shift.
        coupons = shiftCardCoupons(scope.get<CashProviders>().currentCashRegister.service()->database(), reg.openedAt);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(screen, errorText(e), app::ui::SnackKind::error);
        return;
    }
    // Checked after the query, so a null or hidden screen drops the loaded list silently.
    if (!screen || !screen->isVisible()) return;
    // open() returns at once and leaves the dialog showing. The local vector may then be
    // destroyed, since the labels already hold their text.
    buildCardCouponsDialog(screen, coupons)->open();
}

void showShiftCheques(state::AppScope& scope, QWidget* screen, const data::CashRegister& reg) {
    std::vector<data::CheckRecord> cheques;
    try {
        // Same sequence as for the coupons: load, report a failure and stop, check the screen,
        // then open.
        cheques = shiftCheques(scope.get<CashProviders>().currentCashRegister.service()->database(), reg.openedAt);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(screen, errorText(e), app::ui::SnackKind::error);
        return;
    }
    if (!screen || !screen->isVisible()) return;
    buildChequesDialog(screen, cheques)->open();
}

}  // namespace bk::cash::ui
