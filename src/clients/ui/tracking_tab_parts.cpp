// The pieces the follow-ups tabs share: checked fields, scrolling lists,
// chips, the spinner, write errors, typed payments and balance cards.

#include "clients/ui/tracking_tab_parts.h"

#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>

#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/number_fields.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "clients/ui/tracking_parts.h"
#include "clients/ui/tracking_screen.h"
#include "data/account_payment.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"

namespace bk::clients::ui {

using namespace parts;

namespace parts {

// Supplies the shared building blocks of the follow-ups tabs and the two guarded paths that write
// from a dialog: paying a balance and deleting a record. The builders return widgets for the
// caller to place, and Qt ownership passes on once they enter a layout or scroll area.
// openBalancePayment() fills its amount with the balance, reads it back through payableAmount()
// and hands the result to the caller's record callback. confirmDeletion() asks first, then runs
// the caller's remove and after callbacks in that order. Both ask for the right again at the last
// moment, and both report a thrown write through showWriteError() without going on to the success
// step.
CheckedField addField(QVBoxLayout* column, QWidget* parent, const QString& label, const QString& name,
                      const QString& initial) {
    CheckedField f;
    f.field = app::ui::makeFormField(label, name, parent);
    f.field.edit->setText(initial);
    f.error = text({}, kRed, 12, false, name + QStringLiteral("Error"));
    f.error->hide();
    column->addWidget(f.field.container);
    column->addWidget(f.error);
    return f;
}

// An empty message means the value passed, so the same text hides the label and gives the true
// result that callers test before saving.
bool check(const CheckedField& f, const QString& message) {
    f.error->setText(message);
    f.error->setVisible(!message.isEmpty());
    return message.isEmpty();
}

// The scroll area takes ownership of `inner`, but has no parent itself until the caller adds it to
// a layout.
QScrollArea* scrolling(QWidget* inner) {
    auto* scroll = new QScrollArea;
    // Lets the content follow the viewport's width instead of keeping its own size hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    return scroll;
}

QWidget* chipRow(const std::vector<QPushButton*>& chips) {
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (QPushButton* c : chips) row->addWidget(c);
    row->addStretch(1);
    QScrollArea* scroll = scrolling(inner);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The hint is read after the chips are in, or it would miss their height. The 14 extra pixels
    // leave room for the horizontal bar: a 32 pixel row gives a 46 pixel area.
    scroll->setFixedHeight(inner->sizeHint().height() + 14);
    return scroll;
}

// The theme colours are written into the icon and style when the button is built, so this code
// does not follow a later theme change.
QPushButton* fabButton(QWidget* parent, const QString& label, const QString& icon, const QString& name) {
    auto* fab = new QPushButton(label, parent);
    fab->setObjectName(name);
    fab->setCursor(Qt::PointingHandCursor);
    const auto& s = app::ui::appliedTheme().scheme;
    fab->setIcon(app::ui::materialIcon(icon, s.onPrimaryContainer, 22));
    app::ui::setOwnStyleSheet(fab, QStringLiteral("background:%1;color:%2;border:none;border-radius:16px;"
                                                  "padding:14px 20px;font-weight:bold;")
                                       .arg(s.primaryContainer.name(), s.onPrimaryContainer.name()));
    return fab;
}

// A list inside a scroll area: the column the cards go into.
QVBoxLayout* scrollingList(QVBoxLayout* column, const QString& name) {
    auto* inner = new QWidget;
    inner->setObjectName(name);
    auto* list = new QVBoxLayout(inner);
    // The bottom margin lets the last card scroll well above the lower edge of the view.
    list->setContentsMargins(0, 0, 0, 72);
    list->setSpacing(8);
    column->addWidget(scrolling(inner), 1);
    return list;
}

QWidget* spinner() {
    auto* ring = new app::ui::ProgressRing;
    ring->setObjectName(QStringLiteral("trackingLoading"));
    return ring;
}

// Shows a failed write on the window and keeps its dialog open.
void showWriteError(QWidget* over, const std::exception& e) {
    app::ui::showSnackBar(over, bk::errorText(e), app::ui::SnackKind::error);
}

// The typed payment on a balance, or none after saying why: text that is no
// amount, and a payment above the balance, are refused by name. A blank or
// zero amount is ignored as before.
std::optional<double> payableAmount(QWidget* over, const QString& field, const QString& text, double balance) {
    const FieldNumber read = readAmountField(field, text);
    if (app::ui::sayIfRefused(over, read)) return std::nullopt;
    // Nothing is said here: a blank or zero amount simply leaves the dialog as it was.
    if (!read.value || *read.value <= 0) return std::nullopt;
    // Only a positive amount gets this far. A returned text is the reason to show, and no text
    // means the payment may go on.
    if (const auto refusal = data::paymentRefusal(*read.value, balance)) {
        app::ui::showSnackBar(over, *refusal, app::ui::SnackKind::error);
        return std::nullopt;
    }
    return read.value;
}

// "ana" gives "A", and an empty name gives the fallback, so the badge has a letter even for a
// nameless record.
QString initialOf(const QString& name, const QString& fallback) {
    return name.isEmpty() ? fallback : name.left(1).toUpper();
}

// The struct is taken by value because dialog->open() returns at once and the callbacks run later,
// from the save button.
void openBalancePayment(QWidget* parent, BalancePayment payment) {
    // This refers into `payment`, so it must not be used once the struct is moved into the save
    // handler below.
    const QString& name = payment.name;
    app::ui::DialogParts parts = app::ui::makeDialog(parent, name + QStringLiteral("Dialog"), payment.title, 420);
    QDialog* dialog = parts.dialog;
    parts.body->addWidget(text(payment.balanceCaption + formatMoney(payment.balance), payment.balanceTone, 15, true,
                               name + QStringLiteral("Balance")));
    app::ui::FormField amount = app::ui::makeFormField(payment.amountLabel, name + QStringLiteral("Amount"), dialog);
    // Saving without touching the field settles the whole balance: 1500 owed starts as a payment
    // of 1500.
    amount.edit->setText(formatAmount(payment.balance));
    amount.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    app::ui::makeMoneyField(amount.edit);
    parts.body->addWidget(amount.container);
    app::ui::FormField note = app::ui::makeFormField(payment.noteLabel, name + QStringLiteral("Note"), dialog);
    parts.body->addWidget(note.container);
    QPushButton* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), name + QStringLiteral("Cancel"));
    QPushButton* save =
        app::ui::primaryButton(parts, payment.saveLabel, name + QStringLiteral("Save"), {}, payment.saveTone);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The parent may be destroyed while the dialog is open or closing, and `done` is meant to run
    // only while it lives.
    QPointer<QWidget> alive(parent);
    QObject::connect(save, &QPushButton::clicked, dialog,
                     [dialog, alive, payment = std::move(payment), a = amount.edit, n = note.edit] {
                         // The right is asked at the click, not when the dialog opened, and a
                         // refusal writes nothing.
                         if (!payment.allowed()) return;
                         const auto value = payableAmount(dialog, payment.amountLabel, a->text(), payment.balance);
                         if (!value) return;
                         const QString noteText = n->text().trimmed();
                         try {
                             // A note of nothing but spaces is passed as no note rather than as an
                             // empty text.
                             payment.record(*value, noteText.isEmpty() ? std::nullopt : std::optional<QString>(noteText));
                         } catch (const std::exception& e) {
                             showWriteError(dialog, e);
                             return;
                         }
                         // Reached only after a stored payment. The dialog closes first, so `done`
                         // works on the parent without it.
                         dialog->accept();
                         if (alive) payment.done(*value);
                     });
    dialog->open();
}

// A counterparty card: badge, name and detail lines, the balance and buttons.
QFrame* balanceCard(const QString& objectName, const QString& letter, const QColor& tone, const QString& name,
                    const QStringList& lines, const QString& caption, double balance,
                    const std::vector<QPushButton*>& buttons, bool isWide) {
    QVBoxLayout* col = nullptr;
    QFrame* frame = card(nullptr, &col, objectName);
    auto* row = new QHBoxLayout;
    QLabel* avatar = circleLetter(letter, tone, isWide ? 44 : 38);
    avatar->setObjectName(objectName + QStringLiteral("Badge"));
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto* middle = new QVBoxLayout;
    middle->setSpacing(2);
    middle->addWidget(text(name, {}, isWide ? 15 : 13, true, objectName + QStringLiteral("Name")));
    for (const QString& line : lines) {
        QLabel* l = text(line, kGrey, 12, false, objectName + QStringLiteral("Line"));
        // Narrow cards cap a detail at two text lines: with a line spacing of 15 the limit is 32
        // pixels.
        if (!isWide) l->setMaximumHeight(l->fontMetrics().lineSpacing() * 2 + 2);
        middle->addWidget(l);
    }
    middle->addStretch(1);
    row->addLayout(middle, 1);
    auto* right = new QVBoxLayout;
    QLabel* cap = text(caption, kGrey, 11, true);
    cap->setAlignment(Qt::AlignRight);
    right->addWidget(cap);
    // The avatar's tone also picks the balance colour: orange cards show it in red, others in
    // purple.
    QLabel* amount = text(formatMoney(balance), tone == kOrange ? kRed : kPurple, 17, true,
                          objectName + QStringLiteral("Balance"));
    amount->setAlignment(Qt::AlignRight);
    amount->setWordWrap(false);
    right->addWidget(amount);
    if (isWide)
        for (QPushButton* b : buttons) right->addWidget(b, 0, Qt::AlignRight);
    row->addLayout(right);
    col->addLayout(row);
    if (!isWide && !buttons.empty()) {
        auto* line = new QHBoxLayout;
        line->addStretch(1);
        // Buttons go in backwards, so the first one given ends up at the far right of a narrow
        // card.
        for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) line->addWidget(*it);
        col->addLayout(line);
    }
    return frame;
}

}  // namespace parts

// Returns before the user answers, so the callbacks are moved into the continuation and the tab is
// held by a guarded pointer.
void TrackingTab::confirmDeletion(const QString& name, const QString& title, const QString& text,
                                  std::function<void()> remove, std::function<void()> after) {
    QPointer<TrackingTab> self(this);
    QCoro::connect(app::ui::confirmDanger(this, name + QStringLiteral("Dialog"), name, title, text,
                                          QStringLiteral("Eliminar"), 400),
                   this, [self, remove = std::move(remove), after = std::move(after)](bool yes) {
                       // The answer can come much later, so the tab's life and the user's right
                       // are both tested again before deleting.
                       if (!yes || !self || !self->mayManage()) return;
                       try {
                           remove();
                       } catch (const std::exception& e) {
                           showWriteError(self, e);
                           return;
                       }
                       // Runs only when remove() did not throw, so a failed deletion refreshes
                       // nothing.
                       after();
                   });
}

}  // namespace bk::clients::ui
