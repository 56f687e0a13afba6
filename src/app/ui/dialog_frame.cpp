/*
 * Builds the shared dialog frame and the controls that go into it. makeDialog() creates the
 * window, buildDialogFrame() lays out header, body and action row, and the DialogParts they return
 * is what the button makers and scrollingBody() fill. confirmWithEnter() and fitDialogHeight()
 * come later and get just a widget, so the objects they need are kept as dynamic properties on the
 * dialog. Fixed looks go through setOwnStyleSheet(), which ties rules to the widget's object name;
 * names are therefore set before styles.
 */
#include "app/ui/dialog_frame.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/await_dialog.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/plain_text.h"
#include "app/ui/theme_style.h"

namespace bk::app::ui {

namespace {

// Holds the scroll area that scrollingBody() makes, for fitDialogHeight() to find again.
constexpr const char* kScrollBodyProperty = "bkScrollBody";
constexpr const char* kEnterConfirmsProperty = "bkEnterConfirms";

// Leaves 40 px of the parent window's height free, but never returns less than 300: a 900 px
// window gives 860, a 320 px one gives 300. Without a parent window of some height the primary
// screen counts instead, and 768 stands in when there is no screen.
int availableHeightOver(const QWidget* dialog) {
    const QWidget* parent = dialog->parentWidget();
    const QWidget* window = parent ? parent->window() : nullptr;
    int height = window ? window->height() : 0;
    if (height <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        height = screen ? screen->availableGeometry().height() : 768;
    }
    return std::max(300, height - 40);
}

// Keeps Enter for the default button: a button of the window that is not
// the default neither becomes it on focus nor is pressed by Enter. Buttons
// are looked over whenever the window shows, so those made after the
// frame count too.
class EnterConfirms : public QObject {
public:
    // A child of the dialog, so it goes when the dialog does and `dialog_` cannot dangle.
    EnterConfirms(QDialog* dialog, QPushButton* confirm) : QObject(dialog), dialog_(dialog), confirm_(confirm) {
        dialog->installEventFilter(this);
        settle();
    }
    // Push buttons inside a QDialog are autoDefault from the start and would take over as default
    // on focus, so the flag is cleared on all but `confirm_`.
    void settle() {
        for (QPushButton* b : dialog_->findChildren<QPushButton*>())
            if (b != confirm_) b->setAutoDefault(false);
        if (confirm_) confirm_->setDefault(true);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning false lets the event go on to the dialog.
        if (watched == dialog_ && event->type() == QEvent::Show) settle();
        return false;
    }

private:
    QDialog* dialog_;
    // Turns null if the button is deleted first; settle() then leaves the window without a
    // default.
    QPointer<QPushButton> confirm_;
};

}  // namespace

void confirmWithEnter(QPushButton* confirm) {
    auto* dialog = confirm ? qobject_cast<QDialog*>(confirm->window()) : nullptr;
    // A button whose window is not a QDialog, such as one without a parent yet, is left as it is.
    if (!dialog) return;
    // One default per window: a later call replaces the earlier one.
    delete dialog->property(kEnterConfirmsProperty).value<QObject*>();
    // The next call finds the filter through this property and deletes it. On the first call the
    // property is unset and gives null, which delete ignores.
    dialog->setProperty(kEnterConfirmsProperty, QVariant::fromValue<QObject*>(new EnterConfirms(dialog, confirm)));
}

QColor dangerColor() { return QColor(0xC6, 0x28, 0x28); }
QColor successColor() { return QColor(0x2E, 0x7D, 0x32); }
QColor warningColor() { return QColor(0xEF, 0x6C, 0x00); }

DialogParts makeDialog(QWidget* parent, const QString& objectName, const QString& title, int wantedWidth,
                       const QString& icon, const QColor& iconColor) {
    auto* dialog = new QDialog(parent);
    // Set before the frame is built, since buildDialogFrame() derives the names of icon and title
    // from it.
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    return buildDialogFrame(dialog, title, wantedWidth, icon, iconColor);
}

// Expects a dialog that already has its object name and parent, and no layout yet: Qt keeps the
// first layout of a widget and refuses a second.
DialogParts buildDialogFrame(QDialog* dialog, const QString& title, int wantedWidth, const QString& icon,
                             const QColor& iconColor) {
    DialogParts parts;
    const QString objectName = dialog->objectName();
    dialog->setWindowTitle(title);
    dialog->setFixedWidth(responsiveDialogWidth(dialog->parentWidget(), wantedWidth));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 16);
    column->setSpacing(14);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    if (!icon.isEmpty()) {
        parts.icon = new QLabel(dialog);
        parts.icon->setObjectName(objectName + QStringLiteral("Icon"));
        parts.icon->setPixmap(materialPixmap(icon, iconColor.isValid() ? iconColor : dangerColor(), 26));
        header->addWidget(parts.icon, 0, Qt::AlignTop);
    }
    parts.title = plainLabel(title, dialog);
    parts.title->setObjectName(objectName + QStringLiteral("Title"));
    parts.title->setWordWrap(true);
    setOwnStyleSheet(parts.title, QStringLiteral("font-size: 20px; font-weight: bold;"));
    header->addWidget(parts.title, 1);
    column->addLayout(header);
    parts.header = header;
    parts.body = new QVBoxLayout;
    parts.body->setSpacing(12);
    // The stretch gives spare height to the body, so header and actions keep their own.
    column->addLayout(parts.body, 1);
    parts.actions = new QHBoxLayout;
    parts.actions->setSpacing(8);
    // The leading stretch pushes the buttons to the right, in the order they are added.
    parts.actions->addStretch(1);
    column->addLayout(parts.actions);
    parts.dialog = dialog;
    return parts;
}

QPushButton* dialogButton(const DialogParts& parts, const QString& text, const QString& objectName,
                          const QColor& fill) {
    auto* button = new QPushButton(text, parts.dialog);
    button->setObjectName(objectName);
    button->setMinimumHeight(40);
    // Off so that focus alone does not make this the default button; confirmWithEnter() picks one
    // explicitly.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    if (fill.isValid()) paintButton(button, fill);
    else button->setProperty(kVariantProperty, QStringLiteral("text"));
    parts.actions->addWidget(button);
    return button;
}

QPushButton* primaryButton(const DialogParts& parts, const QString& text, const QString& objectName,
                           const QString& icon, const QColor& fill) {
    auto* button = new QPushButton(text, parts.dialog);
    button->setObjectName(objectName);
    button->setMinimumHeight(40);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    // A fixed fill gets a white icon to match paintButton()'s default text. Without a fill the
    // button sets no variant, and its icon takes the theme's "onPrimary" colour.
    if (fill.isValid()) {
        paintButton(button, fill);
        if (!icon.isEmpty()) button->setIcon(materialIcon(icon, Qt::white, 18));
    } else if (!icon.isEmpty()) {
        setThemedIcon(button, icon, QStringLiteral("onPrimary"), 18);
    }
    parts.actions->addWidget(button);
    return button;
}

QVBoxLayout* scrollingBody(DialogParts& parts, const QString& objectName) {
    auto* scroll = new QScrollArea(parts.dialog);
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content is held to the viewport's width, so long text has to wrap.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(objectName + QStringLiteral("Content"));
    // The dialog's own background, not the page grey of a viewport.
    setOwnStyleSheet(content, QStringLiteral("background: transparent;"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 6, 0);  // room for the scroll bar
    column->setSpacing(12);
    scroll->setWidget(content);
    parts.body->addWidget(scroll, 1);
    // One scroll area is remembered per dialog; a second call would replace the first for
    // fitDialogHeight().
    parts.dialog->setProperty(kScrollBodyProperty, QVariant::fromValue<QObject*>(scroll));
    return column;
}

// Measures the content, then the rest of the dialog, and gives the scroll area what fits. With 660
// px available and 160 px of frame, 200 px of content stays at 200, while 800 px is cut to 500 and
// scrolls. Does nothing for a dialog without a scrolling body.
void fitDialogHeight(QDialog* dialog) {
    auto* scroll = qobject_cast<QScrollArea*>(dialog->property(kScrollBodyProperty).value<QObject*>());
    if (!scroll || !scroll->widget()) return;
    QWidget* content = scroll->widget();
    QLayout* layout = content->layout();
    if (!layout) return;
    // Brings the layout up to date before it is measured.
    layout->activate();
    const QMargins m = dialog->layout()->contentsMargins();
    const int width = dialog->width() - m.left() - m.right();
    // Wrapped text is taller in a narrow column, so the height is asked for the width inside the
    // margins: 360 px less 24 on each side is 312.
    const int contentHeight =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    // Everything but the scrolling part: margins, title, actions, spacing.
    scroll->setFixedHeight(0);
    dialog->layout()->activate();
    // The scroll area is at zero height here, so the hint is the frame alone.
    const int chrome = dialog->layout()->totalSizeHint().height();
    const int limit = std::min(availableHeightOver(dialog), dialog->maximumHeight());
    // The floor of 60 keeps a strip of content visible even when the frame uses up the limit.
    const int height = std::max(60, std::min(contentHeight, limit - chrome));
    scroll->setFixedHeight(height);
    // Needed again so that the hint below includes the new scroll height.
    dialog->layout()->activate();
    dialog->resize(dialog->width(), dialog->layout()->totalSizeHint().height());
}

// Disabled colours come from the palette, not from `background`, so a disabled button loses its
// fixed colour.
void paintButton(QPushButton* button, const QColor& background, const QColor& text) {
    const QColor hover = background.lighter(110);
    setOwnStyleSheet(button, QStringLiteral("SELF { background: %1; color: %2; }"
                                            "SELF:hover { background: %3; }"
                                            "SELF:disabled { background: palette(midlight); color: palette(dark); }")
                                 .arg(background.name(), text.name(), hover.name()));
}

void makeOutlinedDanger(QPushButton* button) {
    button->setProperty(kVariantProperty, QStringLiteral("outlined"));
    const QString red = dangerColor().name();
    // The tints spell out dangerColor() in decimal (0xC6 is 198, 0x28 is 40); change them
    // together.
    setOwnStyleSheet(button, QStringLiteral("SELF { background: transparent; color: %1; border: 1px solid %1;"
                                            " border-radius: 18px; padding: 8px 6px; font-weight: 500; }"
                                            "SELF:hover { background: rgba(198, 40, 40, 0.08); }"
                                            "SELF:pressed { background: rgba(198, 40, 40, 0.14); }")
                                 .arg(red));
}

QLabel* errorLine(QWidget* parent, const QString& objectName) {
    QLabel* label = plainLabel({}, parent, objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    setOwnStyleSheet(label, QStringLiteral("color: %1; font-weight: 500;").arg(dangerColor().name()));
    label->hide();
    return label;
}

// An empty text hides the line, which also frees its space in the layout.
void setError(QLabel* line, const QString& text) {
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

// On a widget named "note", "color: red;" becomes "#note { color: red; }" and "SELF:hover { ... }"
// becomes "#note:hover { ... }". One "SELF" anywhere means nothing is wrapped, so bare
// declarations cannot be mixed with whole rules. Empty rules clear the sheet. Renaming the widget
// afterwards breaks the match until this runs again.
void setOwnStyleSheet(QWidget* widget, const QString& rules) {
    if (widget->objectName().isEmpty())
        widget->setObjectName(QStringLiteral("bkStyled%1").arg(quintptr(widget), 0, 16));
    const QString self = QLatin1Char('#') + widget->objectName();
    QString sheet = rules;
    if (rules.isEmpty()) sheet.clear();
    else if (sheet.contains(QLatin1String("SELF"))) sheet.replace(QLatin1String("SELF"), self);
    else sheet = self + QStringLiteral(" { ") + rules + QStringLiteral(" }");
    // A new sheet, even the same text, polishes the widget and its children
    // again: screens that restyle on every refresh would pay it each time.
    if (widget->styleSheet() == sheet) return;
    widget->setStyleSheet(sheet);
}

// The strings are taken by value: a coroutine keeps its own copies across the wait, where
// references could outlive the caller's.
QCoro::Task<bool> confirmDanger(QWidget* parent, QString dialogName, QString prefix, QString title, QString text,
                                QString confirmText, int wantedWidth) {
    DialogParts parts = makeDialog(parent, dialogName, title, wantedWidth);
    // Names in the text come from users and servers: never markup.
    parts.body->addWidget(plainText(text, parts.dialog, prefix + QStringLiteral("Text")));
    QPushButton* cancel = dialogButton(parts, QStringLiteral("Cancelar"), prefix + QStringLiteral("Cancel"));
    QPushButton* confirm = dialogButton(parts, confirmText, prefix + QStringLiteral("Confirm"), dangerColor());
    QObject::connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, parts.dialog, &QDialog::accept);
    parts.dialog->open();
    const int result = co_await awaitDialog(parts.dialog);
    // Any result but Accepted counts as a no.
    co_return result == QDialog::Accepted;
}

}  // namespace bk::app::ui
