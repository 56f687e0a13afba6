// The cheques tab: the portfolio by state, the new cheque dialog and state changes.

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QString>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/date_picker.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/number_fields.h"
#include "app/ui/snack_bar.h"
#include "clients/ui/tracking_parts.h"
#include "clients/ui/tracking_screen.h"
#include "clients/ui/tracking_tab_parts.h"
#include "data/finance_repository.h"
#include "platform/core/numbers.h"

namespace bk::clients::ui {

using namespace parts;

namespace {

// The wording, icon and colour of one cheque state, with a text for each place it appears: summary
// for the tile, chip for the filter, badge for the card and menu for the state menu.
struct StateText {
    data::CheckStatus status;
    QString summary, chip, badge, menu, icon;
    QColor color;
};

// One row per state, in the order the tiles, chips and menu entries appear. The figures array in
// build relies on this order, so a row added, removed or moved here has to be matched there. The
// list is built on the first call and kept, so the references stateText hands out stay valid.
const std::vector<StateText>& chequeStates() {
    static const std::vector<StateText> states{
        {data::CheckStatus::inPortfolio, QStringLiteral("En Cartera"), QStringLiteral("En Cartera"),
         QStringLiteral("EN CARTERA"), QStringLiteral("En Cartera"), QStringLiteral("account_balance_wallet"), kBlue},
        {data::CheckStatus::deposited, QStringLiteral("Depositados"), QStringLiteral("Depositados"),
         QStringLiteral("DEPOSITADO"), QStringLiteral("Depositado en Banco"), QStringLiteral("account_balance"), kTeal},
        {data::CheckStatus::cleared, QStringLiteral("Cobrados / Acreditados"), QStringLiteral("Cobrados"),
         QStringLiteral("COBRADO / ACREDITADO"), QStringLiteral("Cobrado / Acreditado"), QStringLiteral("check_circle"),
         kGreen},
        {data::CheckStatus::transferredToSupplier, QStringLiteral("Entregados a Prov."),
         QStringLiteral("Entregados a Proveedor"), QStringLiteral("ENTREGADO A PROVEEDOR"),
         QStringLiteral("Entregado a Proveedor"), QStringLiteral("local_shipping"), kPurple},
        {data::CheckStatus::bounced, QStringLiteral("Rechazados"), QStringLiteral("Rechazados"),
         QStringLiteral("RECHAZADO"), QStringLiteral("Rechazado (Sin Fondos)"), QStringLiteral("money_off"), kRed},
    };
    return states;
}

const StateText& stateText(data::CheckStatus status) {
    for (const StateText& s : chequeStates())
        if (s.status == status) return s;
    // A status with no row falls back to the first one, En Cartera, so there is a row to return in
    // every case.
    return chequeStates().front();
}

}  // namespace

// One pass adds each cheque to the amount and the count of its own status. Cheques of 1000 and 500
// in portfolio and a bounced one of 300 add 1500 with count 2 and 300 with count 1, and leave the
// other figures untouched.
ChequeSummary computeChequeSummary(const std::vector<data::CheckRecord>& cheques) {
    ChequeSummary s;
    for (const auto& c : cheques) {
        // There is no default branch, so a compiler that warns about unhandled enum values can
        // point here when a state is added.
        switch (c.status) {
            case data::CheckStatus::inPortfolio: s.inPortfolioAmount += c.amount; ++s.inPortfolioCount; break;
            case data::CheckStatus::deposited: s.depositedAmount += c.amount; ++s.depositedCount; break;
            case data::CheckStatus::cleared: s.clearedAmount += c.amount; ++s.clearedCount; break;
            case data::CheckStatus::bounced: s.bouncedAmount += c.amount; ++s.bouncedCount; break;
            case data::CheckStatus::transferredToSupplier:
                s.transferredAmount += c.amount;
                ++s.transferredCount;
                break;
        }
    }
    return s;
}

QString chequeTaxLine(const data::CheckRecord& c) {
    // A missing, zero or negative tax gives an empty string, which build takes as no tax line.
    if (!c.taxAmount || *c.taxAmount <= 0) return {};
    // A record without a rate is shown with 1.2, and one without a net amount gets the amount less
    // the tax. An amount of 10000 with a tax of 120 and neither field set shows rate 1.2 and net
    // 9880. The rate is only printed; the tax is not worked out from it.
    const double rate = c.taxRate.value_or(1.2);
    const double net = c.netAmount.value_or(c.amount - *c.taxAmount);
    return QStringLiteral("Impuesto (") + shortestDecimal(rate) + QStringLiteral("%): -") + formatMoney(*c.taxAmount) +
           QStringLiteral(" | Neto: ") + formatMoney(net);
}

ChequesTab::ChequesTab(state::AppScope& scope, QWidget* parent) : TrackingTab(scope, parent) {
    setObjectName(QStringLiteral("chequesTab"));
    watch(&scope_.get<data::FinanceProviders>().cheques);
    // Made once here and not in build, which only shows or hides it according to the current
    // permission.
    auto* fab = fabButton(this, QStringLiteral("Nuevo Cheque"), QStringLiteral("add"), QStringLiteral("chequesNew"));
    connect(fab, &QPushButton::clicked, this, &ChequesTab::showNewChequeDialog);
    fab_ = fab;
}

// Fills the column from top to bottom: summary tiles, filter chips, then the list. The tiles add
// up all the cheques whatever the filter is; only the list obeys it.
void ChequesTab::build(QVBoxLayout* column) {
    fab_->setVisible(mayManage());
    const auto& value = scope_.get<data::FinanceProviders>().cheques.value();
    // Stands in while the provider has no data, so the tiles are still drawn. It is a named local
    // because the reference taken next is used until the end of build.
    const std::vector<data::CheckRecord> none;
    const auto& cheques = value.hasData() ? *value.data : none;
    const ChequeSummary s = computeChequeSummary(cheques);
    // Same order as chequeStates(): portfolio, deposited, cleared, transferred, bounced. The loop
    // below reads both by one index, so they must agree in length and order; index 3, for example,
    // puts the transferred figures on the "Entregados a Prov." tile.
    const std::pair<double, int> figures[] = {{s.inPortfolioAmount, s.inPortfolioCount},
                                              {s.depositedAmount, s.depositedCount},
                                              {s.clearedAmount, s.clearedCount},
                                              {s.transferredAmount, s.transferredCount},
                                              {s.bouncedAmount, s.bouncedCount}};
    auto* cardsRow = new QWidget;
    auto* row = new QHBoxLayout(cardsRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (size_t i = 0; i < chequeStates().size(); ++i) {
        const StateText& st = chequeStates()[i];
        auto* tile = new QFrame;
        // Tiles are named by their position in the table, while the chips further down are named
        // by the numeric value of the status.
        tile->setObjectName(QStringLiteral("chequeSummary%1").arg(i));
        tile->setMinimumWidth(150);
        // Each colour number fills two places, so the background and the border share the state's
        // colour at alpha 22 and 90 out of 255.
        app::ui::setOwnStyleSheet(tile, QStringLiteral("SELF{background:rgba(%1,%2,%3,22);border:1px solid rgba(%1,%2,%3,90);"
                                                       "border-radius:12px;}")
                                            .arg(st.color.red())
                                            .arg(st.color.green())
                                            .arg(st.color.blue()));
        auto* col = new QVBoxLayout(tile);
        col->setContentsMargins(12, 10, 12, 10);
        auto* head = new QHBoxLayout;
        auto* icon = new QLabel;
        icon->setPixmap(app::ui::materialPixmap(st.icon, st.color, 22));
        head->addWidget(icon);
        head->addStretch(1);
        // A state with no cheques gets no count badge, but its tile and amount stay.
        if (figures[i].second > 0)
            head->addWidget(badge(QString::number(figures[i].second), st.color, QStringLiteral("chequeSummaryCount")));
        col->addLayout(head);
        col->addWidget(text(st.summary, st.color, 12, true));
        col->addWidget(text(formatMoney(figures[i].first), st.color, 16, true, QStringLiteral("chequeSummaryAmount")));
        row->addWidget(tile);
    }
    row->addStretch(1);
    QScrollArea* cardsScroll = scrolling(cardsRow);
    cardsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The size hint counts the tiles only once they are in the row, so this has to follow the
    // loop. With the vertical bar off, content taller than this fixed height could not be reached
    // by a bar.
    cardsScroll->setFixedHeight(cardsRow->sizeHint().height() + 14);
    column->addWidget(cardsScroll);

    // A copy for this build. The choice itself is kept in filters(), not in the chips, so it
    // outlasts the widgets drawn from it. Unset means all states.
    const auto filter = filters().chequeStatusFilter;
    std::vector<QPushButton*> chips;
    QPushButton* all = chip(QStringLiteral("Todos"), !filter, QStringLiteral("chequeChipAll"));
    connect(all, &QPushButton::clicked, this, [this] {
        // Only the filter changes here; the scheduled rebuild reads it again and redraws chips and
        // list together.
        filters().chequeStatusFilter.reset();
        scheduleRebuild();
    });
    chips.push_back(all);
    for (const StateText& st : chequeStates()) {
        QPushButton* c = chip(st.chip, filter == st.status, QStringLiteral("chequeChip%1").arg(int(st.status)));
        connect(c, &QPushButton::clicked, this, [this, status = st.status] {
            filters().chequeStatusFilter = status;
            scheduleRebuild();
        });
        chips.push_back(c);
    }
    column->addWidget(chipRow(chips));

    // Placed after the tiles and chips so that they stay on screen when the list cannot be shown
    // yet. When this returns true, the list and its empty message are both left out.
    if (showsLoadState(column, value)) return;
    QVBoxLayout* list = scrollingList(column, QStringLiteral("chequesList"));
    // Read once, so all the cards of one build agree on whether they carry actions and which
    // layout they use.
    const bool manage = mayManage();
    const bool isWide = wide();
    int shown = 0;
    for (const data::CheckRecord& c : cheques) {
        // Skipped cheques do not count as shown, so a filter that matches none leads to the empty
        // message below.
        if (filter && c.status != *filter) continue;
        ++shown;
        const StateText& st = stateText(c.status);
        QVBoxLayout* col = nullptr;
        QFrame* frame = card(nullptr, &col, QStringLiteral("chequeCard"));
        auto* top = new QHBoxLayout;
        top->addWidget(badge(st.badge, st.color, QStringLiteral("chequeStatus")));
        // Any type other than own is labelled as a third party's.
        const bool own = c.checkType == data::CheckType::own;
        top->addWidget(badge(own ? QStringLiteral("PROPIO") : QStringLiteral("DE TERCEROS"), own ? kIndigo : kCyan,
                             QStringLiteral("chequeKind")));
        top->addStretch(1);
        QLabel* amount = text(formatMoney(c.amount), {}, 16, true, QStringLiteral("chequeAmount"));
        amount->setWordWrap(false);
        top->addWidget(amount);
        col->addLayout(top);
        auto* details = new QVBoxLayout;
        details->setSpacing(2);
        details->addWidget(text(c.bank + QStringLiteral(" - N° ") + c.checkNumber, {}, 14, true,
                                QStringLiteral("chequeTitle")));
        QString issuer = QStringLiteral("Emisor / Titular: ") + c.issuerName;
        if (c.issuerCuit) issuer += QStringLiteral(" (") + *c.issuerCuit + QLatin1Char(')');
        details->addWidget(text(issuer, {}, 12, false, QStringLiteral("chequeIssuer")));
        // The client, recipient, notes and tax lines are added only when they have text, so a card
        // has no blank rows.
        if (c.clientName && !c.clientName->isEmpty())
            details->addWidget(text(QStringLiteral("Recibido de Cliente: ") + *c.clientName, {}, 12, false,
                                    QStringLiteral("chequeClient")));
        if (c.recipientSupplierName && !c.recipientSupplierName->isEmpty())
            details->addWidget(text(QStringLiteral("Entregado a Proveedor: ") + *c.recipientSupplierName, kPurple, 12,
                                    false, QStringLiteral("chequeRecipient")));
        if (c.notes && !c.notes->isEmpty()) {
            QLabel* notes = text(QStringLiteral("Notas: ") + *c.notes, kGrey, 12, false, QStringLiteral("chequeNotes"));
            // font() gives a const reference, so the italic flag is set on a copy that is then
            // given back to the label.
            QFont f = notes->font();
            f.setItalic(true);
            notes->setFont(f);
            details->addWidget(notes);
        }
        const QString tax = chequeTaxLine(c);
        if (!tax.isEmpty()) details->addWidget(text(tax, kOrange, 12, false, QStringLiteral("chequeTax")));

        // Stays empty for a user who may not manage cheques, but is still placed below, so both
        // layouts work without a special case.
        auto* actions = new QHBoxLayout;
        if (manage) {
            auto* stateButton = new QToolButton;
            stateButton->setObjectName(QStringLiteral("chequeStateMenu"));
            stateButton->setText(QStringLiteral("Estado"));
            stateButton->setToolTip(QStringLiteral("Cambiar Estado"));
            stateButton->setIcon(app::ui::materialIcon(QStringLiteral("swap_horiz"), kBlue, 18));
            stateButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            stateButton->setPopupMode(QToolButton::InstantPopup);
            auto* menu = new QMenu(stateButton);
            menu->setObjectName(QStringLiteral("chequeStateMenuList"));
            // All the states are offered, the current one included; choosing that one goes through
            // the same write as the others.
            for (const StateText& option : chequeStates()) {
                QAction* act = menu->addAction(option.menu);
                // The cheque is captured by value because c refers to the provider's list, which
                // may have been replaced by the time the entry is chosen. The delete button does
                // the same.
                connect(act, &QAction::triggered, this,
                        [this, c, status = option.status] { changeChequeStatus(c, status); });
            }
            stateButton->setMenu(menu);
            actions->addWidget(stateButton);
            auto* remove = new QToolButton;
            remove->setObjectName(QStringLiteral("chequeDelete"));
            remove->setToolTip(QStringLiteral("Eliminar Cheque"));
            remove->setAutoRaise(true);
            remove->setIcon(app::ui::materialIcon(QStringLiteral("delete_outline"), kRed, 20));
            connect(remove, &QToolButton::clicked, this, [this, c] { confirmDeleteCheque(c); });
            actions->addWidget(remove);
        }
        // The wide card puts the date and the actions in a column to the right of the details; the
        // narrow one puts them in a last row under the details.
        if (isWide) {
            auto* body = new QHBoxLayout;
            body->addLayout(details, 1);
            auto* right = new QVBoxLayout;
            QLabel* date = text(QStringLiteral("Fecha Cobro/Vto: ") + day(c.paymentDate), {}, 12, true,
                                QStringLiteral("chequeDate"));
            date->setAlignment(Qt::AlignRight);
            date->setWordWrap(false);
            right->addWidget(date);
            // Pushes the buttons to the right edge, under the date. The narrow layout needs no
            // such stretch, since its date label takes the free width.
            actions->insertStretch(0, 1);
            right->addLayout(actions);
            right->addStretch(1);
            body->addLayout(right);
            col->addLayout(body);
        } else {
            col->addLayout(details);
            auto* last = new QHBoxLayout;
            last->addWidget(text(QStringLiteral("Fecha Cobro: ") + day(c.paymentDate), {}, 12, true,
                                 QStringLiteral("chequeDate")),
                            1);
            last->addLayout(actions);
            col->addLayout(last);
        }
        list->addWidget(frame);
    }
    // Covers both an empty portfolio and a filter that matches nothing.
    if (shown == 0) {
        auto* icon = new QLabel;
        icon->setPixmap(app::ui::materialPixmap(QStringLiteral("account_balance"), kGrey, 64));
        icon->setAlignment(Qt::AlignCenter);
        list->addWidget(icon);
        list->addWidget(emptyText(QStringLiteral("No hay cheques registrados con este criterio"),
                                  QStringLiteral("chequesEmpty")));
    }
    // Takes the space left over, so a few cards stay at the top instead of spreading over the
    // height.
    list->addStretch(1);
}

// Builds the dialog, connects it and returns while it is still open; the cheque is stored later,
// by the save handler. What the handlers need is therefore captured by value or shared, not
// referenced from this function's locals.
void ChequesTab::showNewChequeDialog() {
    if (!mayManage()) return;
    app::ui::DialogParts parts =
        app::ui::makeDialog(this, QStringLiteral("chequeDialog"), QStringLiteral("Registrar Nuevo Cheque"), 480,
                            QStringLiteral("credit_card"), kBlue);
    QDialog* dialog = parts.dialog;
    QVBoxLayout* body = app::ui::scrollingBody(parts, QStringLiteral("chequeDialogBody"));
    auto* kinds = new QHBoxLayout;
    auto* third = new QRadioButton(QStringLiteral("De Terceros"), dialog);
    third->setObjectName(QStringLiteral("chequeThirdParty"));
    third->setChecked(true);
    auto* own = new QRadioButton(QStringLiteral("Propio"), dialog);
    own->setObjectName(QStringLiteral("chequeOwn"));
    kinds->addWidget(third);
    kinds->addWidget(own);
    kinds->addStretch(1);
    body->addLayout(kinds);
    CheckedField number = addField(body, dialog, QStringLiteral("Número de Cheque *"), QStringLiteral("chequeNumber"));
    CheckedField bank =
        addField(body, dialog, QStringLiteral("Banco Emisor * (ej. Galicia, Santander)"), QStringLiteral("chequeBank"));
    CheckedField amount = addField(body, dialog, QStringLiteral("Importe ($)"), QStringLiteral("chequeAmount"));
    app::ui::makeMoneyField(amount.field.edit);
    amount.field.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    CheckedField issuer = addField(body, dialog, QStringLiteral("Titular / Emisor *"), QStringLiteral("chequeIssuer"));
    CheckedField client =
        addField(body, dialog, QStringLiteral("Recibido de Cliente (Opcional)"), QStringLiteral("chequeClient"));
    // The client field is there only while the cheque is a third party's. That choice is already
    // checked when this is connected, so the field starts visible, and choosing "Propio" unchecks
    // it and hides the field.
    connect(third, &QRadioButton::toggled, client.field.container, &QWidget::setVisible);

    // The picker offers at least a year ahead, so the default is always in range.
    const QDateTime now = QDateTime::currentDateTime();
    // Shared by the date button's label, the picker's callback and the save handler, all of which
    // run after this function has returned.
    auto chosen = std::make_shared<QDateTime>(now.addDays(30));
    auto* dateTile = new QPushButton(dialog);
    dateTile->setObjectName(QStringLiteral("chequeDate"));
    dateTile->setCursor(Qt::PointingHandCursor);
    dateTile->setIcon(app::ui::materialIcon(QStringLiteral("calendar_month"), kBlue, 20));
    app::ui::setOwnStyleSheet(dateTile, QStringLiteral("SELF{text-align:left;border:1px solid #BDBDBD;border-radius:8px;"
                                                       "padding:10px;background:transparent;color:palette(text);}"));
    auto showDate = [dateTile, chosen] {
        dateTile->setText(QStringLiteral("Fecha de Cobro / Vencimiento:  ") +
                          chosen->date().toString(QStringLiteral("dd/MM/yyyy")));
    };
    showDate();
    connect(dateTile, &QPushButton::clicked, dialog, [dialog, chosen, showDate] {
        const QDate first(2020, 1, 1);
        // With today at 2029-12-20 the default date is 2030-01-19, already past 2030-01-01; the
        // limit is then 2030-12-20 and the default still fits. Worked out at each click, so it
        // follows the current day.
        const QDate last = std::max(QDate(2030, 1, 1), QDate::currentDate().addYears(1));
        app::ui::openDatePicker(dialog, chosen->date(), first, last, [chosen, showDate](QDate d) {
            // Replaces only the day; the time of day stays the one read when the dialog was built.
            chosen->setDate(d);
            showDate();
        });
    });
    body->addWidget(dateTile);
    CheckedField notes = addField(body, dialog, QStringLiteral("Notas u Observaciones"), QStringLiteral("chequeNotes"));

    QPushButton* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("chequeCancel"));
    QPushButton* save = app::ui::primaryButton(parts, QStringLiteral("Guardar Cheque"), QStringLiteral("chequeSave"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Goes null when the tab is destroyed, which lets the save handler notice that after the
    // dialog has closed.
    QPointer<ChequesTab> self(this);
    connect(save, &QPushButton::clicked, dialog, [=, this] {
        bool ok = check(number, validateRequired(number.field.edit->text()));
        // check() stands before ok on purpose: with ok first, the && would skip the remaining
        // fields after the first failure, and the user would learn of one mistake at a time.
        ok = check(bank, validateRequired(bank.field.edit->text())) && ok;
        ok = check(amount, validatePositiveAmount(amount.field.edit->text())) && ok;
        ok = check(issuer, validateRequired(issuer.field.edit->text())) && ok;
        // The permission is tested again because it may have changed while the dialog was open.
        if (!ok || !mayManage()) return;
        data::CheckRecord cheque;
        cheque.checkNumber = number.field.edit->text().trimmed();
        cheque.bank = bank.field.edit->text().trimmed();
        // The dereference relies on validatePositiveAmount having accepted this same text above.
        cheque.amount = *typedAmount(amount.field.edit->text());
        cheque.issuerName = issuer.field.edit->text().trimmed();
        const QString clientText = client.field.edit->text().trimmed();
        // A blank client stays unset instead of being stored as an empty string; the notes below
        // are treated the same way.
        if (!clientText.isEmpty()) cheque.clientName = clientText;
        // The issue date is the moment of saving, not a date the user gives; only the payment date
        // comes from the picker.
        cheque.issueDate = SystemClock::instance().now();
        cheque.paymentDate = Instant::fromDateTime(*chosen);
        cheque.checkType = own->isChecked() ? data::CheckType::own : data::CheckType::thirdParty;
        // Both kinds start in portfolio, an own cheque too; later states are reached through
        // changeChequeStatus.
        cheque.status = data::CheckStatus::inPortfolio;
        const QString notesText = notes.field.edit->text().trimmed();
        if (!notesText.isEmpty()) cheque.notes = notesText;
        try {
            scope_.get<data::FinanceProviders>().repository().saveCheque(cheque);
        } catch (const std::exception& e) {
            // A failed save leaves the dialog open with what was typed. The record is built anew
            // at each click, so the user can correct it and try again.
            showWriteError(dialog, e);
            return;
        }
        dialog->accept();
        // accept() emits the dialog's signals, and code connected to them may do anything, so the
        // tab is checked again before it is refreshed and used as parent for the message.
        if (!self) return;
        refreshAll();
        app::ui::showSnackBar(this, QStringLiteral("Cheque registrado exitosamente en cartera"),
                              app::ui::SnackKind::success);
    });
    dialog->open();
    // Runs after open(), when the dialog has been shown.
    app::ui::fitDialogHeight(dialog);
}

// Stores a new state for one cheque. Handing it to a supplier first asks for the supplier's name
// in a dialog; the other states are written at once, with no recipient and no question.
void ChequesTab::changeChequeStatus(const data::CheckRecord& cheque, data::CheckStatus status) {
    if (!mayManage()) return;
    // Only the id is kept, because the write may run long after this call, from the dialog, when
    // the reference to the cheque need no longer be valid.
    const int64_t id = cheque.id;
    // Shared by the direct path and the dialog. It returns true only once the state is stored, and
    // shows an error over the widget it is given, so the message appears on top of the dialog when
    // there is one.
    auto write = [this, id, status](const std::optional<QString>& recipient, QWidget* over) {
        // Tested again here because the supplier dialog can stay open while the permission
        // changes.
        if (!mayManage()) return false;
        try {
            scope_.get<data::FinanceProviders>().repository().updateChequeStatus(id, status, recipient);
        } catch (const std::exception& e) {
            showWriteError(over, e);
            return false;
        }
        refreshAll();
        return true;
    };
    if (status != data::CheckStatus::transferredToSupplier) {
        // The result is not needed here: no dialog waits to be closed, and a failure has already
        // been shown over the tab.
        write(std::nullopt, this);
        return;
    }
    app::ui::DialogParts parts = app::ui::makeDialog(this, QStringLiteral("chequeTransferDialog"),
                                                     QStringLiteral("Entregar Cheque a Proveedor"), 400);
    QDialog* dialog = parts.dialog;
    app::ui::FormField name =
        app::ui::makeFormField(QStringLiteral("Nombre del Proveedor *"), QStringLiteral("chequeTransferName"), dialog);
    parts.body->addWidget(name.container);
    QPushButton* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("chequeTransferCancel"));
    QPushButton* confirm =
        app::ui::primaryButton(parts, QStringLiteral("Confirmar Entrega"), QStringLiteral("chequeTransferConfirm"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QPointer<ChequesTab> self(this);
    // The tab is reached through the guarded pointer, since write uses the tab's members and must
    // not run once the tab is gone.
    connect(confirm, &QPushButton::clicked, dialog, [self, dialog, edit = name.edit, write] {
        const QString supplier = edit->text().trimmed();
        // A name of blanks only is empty after trimming. Confirming it closes the dialog just as
        // cancelling does, and the state stays as it was.
        if (supplier.isEmpty() || !self) {
            dialog->reject();
            return;
        }
        // Closed only after a successful write; on failure the dialog stays open with the name
        // still typed, ready for another attempt.
        if (write(supplier, dialog)) dialog->accept();
    });
    dialog->open();
}

void ChequesTab::confirmDeleteCheque(const data::CheckRecord& cheque) {
    // Copied because the deletion runs only after the user has confirmed, when the reference may
    // no longer be valid. The question's text is put together now, so it needs no copy of the
    // record.
    const int64_t id = cheque.id;
    // Two separate callbacks are handed over: the first deletes by id and may throw, the second
    // refreshes the data the tab shows.
    confirmDeletion(QStringLiteral("chequeDelete"), QStringLiteral("Eliminar Cheque"),
                    QStringLiteral("¿Deseas eliminar el cheque N° ") + cheque.checkNumber + QStringLiteral(" del ") +
                        cheque.bank + QStringLiteral("?"),
                    [this, id] { scope_.get<data::FinanceProviders>().repository().deleteCheque(id); },
                    [this] { refreshAll(); });
}

}  // namespace bk::clients::ui
