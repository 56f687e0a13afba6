/*
 * Implements a page that covers a window, with optional form behaviour and a question before typed
 * changes are lost. makeForm stores the save action and a snapshot of the field values; leave()
 * compares a new snapshot with it and either closes or opens the discard dialog, whose answer
 * arrives later through a callback. Key presses that the fields do not consume reach the page,
 * which handles Escape and Enter. Closing emits pageClosed and then deletes the page.
 */
#include "app/ui/window_page.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/number_fields.h"
#include "app/ui/plain_text.h"
#include "app/ui/theme_style.h"
#include "platform/core/numbers.h"

namespace bk::app::ui {

WindowPage::WindowPage(const QString& objectName, QWidget* parent, bool elidedTitle)
    : QFrame(parent), elidedTitle_(elidedTitle) {
    setObjectName(objectName);
    setProperty(kRoleProperty, QStringLiteral("page"));
    // close() therefore ends the life of the page, so code that keeps a pointer to it needs a
    // QPointer or pageClosed.
    setAttribute(Qt::WA_DeleteOnClose);
    // The page itself must be able to take the focus, or pushPage could not give it the keyboard
    // and Escape would not arrive.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bar_ = new QFrame;
    bar_->setObjectName(objectName + QStringLiteral("Bar"));
    bar_->setProperty(kRoleProperty, QStringLiteral("titleBar"));
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(8, 6, 12, 6);
    row->setSpacing(6);
    auto* back = new QToolButton;
    back->setObjectName(objectName + QStringLiteral("Back"));
    back->setToolTip(QStringLiteral("Volver"));
    back->setIconSize(QSize(24, 24));
    setThemedIcon(back, QStringLiteral("arrow_back"), QStringLiteral("titleBarIcon"), 24);
    connect(back, &QToolButton::clicked, this, &WindowPage::leave);
    row->addWidget(back);
    // The label's real type is decided here and has to agree with elidedTitle_, because setTitle
    // casts on the strength of that flag.
    title_ = elidedTitle ? new ElidedLabel : plainLabel();
    title_->setObjectName(objectName + QStringLiteral("Title"));
    title_->setProperty(kRoleProperty, QStringLiteral("title"));
    row->addWidget(title_, 1);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(4);
    row->addLayout(actions_);
    column->addWidget(bar_);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    column->addLayout(body_, 1);
}

void WindowPage::setTitle(const QString& title) {
    if (elidedTitle_) static_cast<ElidedLabel*>(title_)->setFullText(title);
    else title_->setText(title);
}

bool WindowPage::eventFilter(QObject* watched, QEvent* event) {
    // Keeps the page covering its parent as that is resized; this works only while the page is
    // installed as the parent's event filter.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QFrame::eventFilter(watched, event);
}

void WindowPage::makeForm(std::function<void()> save, QLineEdit* lastField) {
    // The shortcut is made once: a second one with the same key would be ambiguous and neither
    // would fire activated. It reads save_ when pressed, so a later makeForm call replaces the
    // action.
    if (!save_) {
        auto* saveKey = new QShortcut(QKeySequence::Save, this);
        // Ctrl+S acts only while the focus is on this page or inside it.
        saveKey->setContext(Qt::WidgetWithChildrenShortcut);
        connect(saveKey, &QShortcut::activated, this, [this] {
            if (save_ && !discardQuestion_) save_();
        });
    }
    save_ = std::move(save);
    lastField_ = lastField;
    savedValues_ = fieldValues();
}

// Lists the fields' values in child order, without names. Two snapshots are compared as whole
// lists, so a field added or removed after makeForm also counts as a change.
QStringList WindowPage::fieldValues() const {
    QStringList values;
    // Editable drop-downs and spin boxes hold a line edit of their own; it is skipped because the
    // outer control already reports the value.
    const auto partOfAnother = [](const QWidget* w) {
        const QWidget* p = w->parentWidget();
        return qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p);
    };
    for (const QWidget* w : findChildren<QWidget*>()) {
        if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
            if (partOfAnother(edit)) continue;
            QString text = edit->text();
            // A number field shows what it read once it loses the focus:
            // "0.0" and "0,00" are the same value, not a change.
            if (edit->property(kNumberFieldProperty).toBool())
                if (const auto read = typedAmount(text)) text = typedAmountText(*read);
            values << text;
        } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
            values << plain->toPlainText();
        } else if (const auto* rich = qobject_cast<const QTextEdit*>(w)) {
            values << rich->toPlainText();
        } else if (const auto* box = qobject_cast<const QComboBox*>(w)) {
            // The index tells apart entries with equal text, and the text catches typing that
            // leaves the index alone: entry 2 reading "Norte" gives "2:Norte".
            values << QString::number(box->currentIndex()) + QLatin1Char(':') + box->currentText();
        } else if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) {
            values << spin->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && button->isCheckable()) {
            values << (button->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        }
    }
    return values;
}

// Without makeForm save_ is empty, so a plain page never has unsaved changes.
bool WindowPage::hasUnsavedChanges() const { return save_ && fieldValues() != savedValues_; }

void WindowPage::leave() {
    // Another Escape or click on the back button must not stack a second question.
    if (discardQuestion_) return;
    if (!hasUnsavedChanges()) {
        close();
        return;
    }
    // The field may be destroyed while the question is open, so it is held weakly and checked
    // before the focus goes back to it.
    QPointer<QWidget> focused = focusWidget();
    discardQuestion_ = askDiscardChanges(this, QStringLiteral("pageDiscard"),
                                         QStringLiteral("Lo que escribiste en esta página no se guardó."), false,
                                         [this, focused](DiscardAnswer answer) {
                                             if (answer == DiscardAnswer::discard) {
                                                 close();
                                                 return;
                                             }
                                             if (focused) focused->setFocus();
                                         });
}

QDialog* askDiscardChanges(QWidget* parent, const QString& prefix, const QString& text, bool offerSave,
                           std::function<void(DiscardAnswer)> answered) {
    DialogParts parts = makeDialog(parent, prefix + QStringLiteral("Dialog"), kDiscardChangesTitle, 420,
                                   QStringLiteral("warning"), warningColor());
    parts.body->addWidget(plainText(text, parts.dialog, prefix + QStringLiteral("Text")));
    QPushButton* keep = dialogButton(parts, QStringLiteral("No"), prefix + QStringLiteral("No"));
    QPushButton* discard =
        dialogButton(parts, QStringLiteral("Descartar"), prefix + QStringLiteral("Confirm"), dangerColor());
    // Enter keeps the typing: only a deliberate choice throws it away.
    keep->setDefault(true);
    // Starts as keep, so "No", Escape and closing the dialog need no code of their own. The
    // dialog's result code would not do, since discard and save both accept.
    auto choice = std::make_shared<DiscardAnswer>(DiscardAnswer::keep);
    QDialog* dialog = parts.dialog;
    QObject::connect(keep, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(discard, &QPushButton::clicked, dialog, [dialog, choice] {
        *choice = DiscardAnswer::discard;
        // The choice has to be set before this call, because accept() emits finished at once and
        // that handler reads it.
        dialog->accept();
    });
    if (offerSave) {
        QPushButton* save = primaryButton(parts, QStringLiteral("Guardar"), prefix + QStringLiteral("Save"),
                                          QStringLiteral("save"));
        QObject::connect(save, &QPushButton::clicked, dialog, [dialog, choice] {
            *choice = DiscardAnswer::save;
            dialog->accept();
        });
    }
    QPointer<QWidget> owner(parent);
    QObject::connect(dialog, &QDialog::finished, dialog, [owner, choice, answered = std::move(answered)] {
        if (owner && answered) answered(*choice);
    });
    // open() returns without waiting, so `answered` runs after this function has returned.
    dialog->open();
    return dialog;
}

void WindowPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        leave();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A line edit and a closed drop-down let Enter pass on; a multi-line box
    // keeps it for its text.
    QWidget* field = focusWidget();
    const bool oneLine = qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field);
    // The keypad's Enter carries KeypadModifier, which is masked out so that both keys act alike;
    // Shift+Enter or Ctrl+Enter goes to the base class.
    if (save_ && enter && oneLine && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (field == lastField_.data()) {
            save_();
            return;
        }
        // On to the next field: the buttons between (a map check) are for the mouse.
        for (int hops = 0; hops < 16; ++hops) {
            // From a field followed by two buttons and another field this takes three hops. The
            // limit of 16 ends the loop when the focus chain holds nothing but buttons.
            focusNextChild();
            if (!qobject_cast<QAbstractButton*>(focusWidget())) break;
        }
        return;
    }
    QFrame::keyPressEvent(event);
}

void WindowPage::closeEvent(QCloseEvent* event) {
    QFrame::closeEvent(event);
    // A refused close emits nothing. Deletion is deferred by Qt, so directly connected slots can
    // still use the page here.
    if (event->isAccepted()) emit pageClosed();
}

void pushPage(WindowPage* page, QWidget* from) {
    showOverWindow(page, from);
    // Has to follow showing the page; from then on Escape works even before a field is clicked.
    page->setFocus();
}

}  // namespace bk::app::ui
