/*
 * Builds form fields and keeps their icons in step with the theme. setThemedIcon() stores the
 * icon's name, colour role and size as dynamic properties on the target and draws it;
 * refreshThemedIcons() later finds those properties and draws again with the colours then applied.
 * followTheme() is how a screen learns when to do that. Since the state sits on the objects
 * themselves, no registry of icons has to be kept or cleaned up.
 */
#include "app/ui/form_field.h"

#include <QScrollArea>

#include <QHBoxLayout>

#include <QFrame>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/theme.h"
#include "app/ui/icons.h"
#include "app/ui/plain_text.h"
#include "app/ui/theme_style.h"

namespace bk::app::ui {

namespace {

constexpr const char* kIconProperty = "bkIconName";
constexpr const char* kIconRoleProperty = "bkIconRole";
constexpr const char* kIconSizeProperty = "bkIconSize";

// Looks the role up in the theme applied now. A role that matches none of the names falls back to
// onSurfaceVariant, so a misspelt one shows as a muted icon, not as an error.
QColor roleColor(const QString& role) {
    const AppTheme& theme = appliedTheme();
    if (role == QLatin1String("onPrimary")) return theme.scheme.onPrimary;
    if (role == QLatin1String("error")) return theme.scheme.error;
    if (role == QLatin1String("primary")) return theme.scheme.primary;
    if (role == QLatin1String("titleBarIcon")) return theme.titleBar.iconColor;
    return theme.scheme.onSurfaceVariant;
}

// Redraws from the stored properties alone, so all three must be set first. An object without an
// icon name is left untouched, as is one that is neither action, button nor label.
void draw(QObject* target) {
    const QString name = target->property(kIconProperty).toString();
    if (name.isEmpty()) return;
    const QColor color = roleColor(target->property(kIconRoleProperty).toString());
    const int size = target->property(kIconSizeProperty).toInt();
    if (auto* action = qobject_cast<QAction*>(target)) action->setIcon(materialIcon(name, color, size));
    else if (auto* button = qobject_cast<QAbstractButton*>(target)) button->setIcon(materialIcon(name, color, size));
    else if (auto* label = qobject_cast<QLabel*>(target)) label->setPixmap(materialPixmap(name, color, size));
}

void setActionIcon(QAction* action, const QString& name) {
    setThemedIcon(action, name, QStringLiteral("onSurfaceVariant"), 20);
}

}  // namespace

void setThemedIcon(QObject* target, const QString& iconName, const QString& colorRole, int size) {
    target->setProperty(kIconProperty, iconName);
    target->setProperty(kIconRoleProperty, colorRole);
    target->setProperty(kIconSizeProperty, size);
    draw(target);
}

FormField makeFormField(const QString& label, const QString& editObjectName, QWidget* parent,
                        const QString& helperText) {
    FormField f;
    f.container = new QWidget(parent);
    auto* layout = new QVBoxLayout(f.container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    f.label = plainLabel(label, f.container);
    f.label->setObjectName(editObjectName + QStringLiteral("Label"));
    f.label->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 500;"));
    f.edit = new QLineEdit(f.container);
    f.edit->setObjectName(editObjectName);
    f.edit->setMinimumHeight(40);
    // The buddy lets a mnemonic in the label move the focus to the edit.
    f.label->setBuddy(f.edit);
    layout->addWidget(f.label);
    layout->addWidget(f.edit);
    if (!helperText.isEmpty()) {
        f.helper = plainLabel(helperText, f.container);
        f.helper->setObjectName(editObjectName + QStringLiteral("Helper"));
        f.helper->setProperty(kRoleProperty, QStringLiteral("muted"));
        f.helper->setWordWrap(true);
        layout->addWidget(f.helper);
    }
    return f;
}

void addLeadingIcon(QLineEdit* edit, const QString& iconName) {
    // The edit is the parent because addAction() does not take ownership; the action goes when the
    // field does.
    auto* action = new QAction(edit);
    setActionIcon(action, iconName);
    edit->addAction(action, QLineEdit::LeadingPosition);
}

QAction* addVisibilityToggle(QLineEdit* edit, const QString& objectName) {
    edit->setEchoMode(QLineEdit::Password);
    auto* action = new QAction(edit);
    action->setObjectName(objectName);
    setActionIcon(action, QStringLiteral("visibility"));
    // With the edit as context the connection ends with it, so the captured pointers are not used
    // after the field is gone.
    QObject::connect(action, &QAction::triggered, edit, [edit, action] {
        // Reads the state before the click: a field in Normal mode gives hide = true and returns
        // to Password with the "visibility" icon.
        const bool hide = edit->echoMode() != QLineEdit::Password;
        edit->setEchoMode(hide ? QLineEdit::Password : QLineEdit::Normal);
        setActionIcon(action, hide ? QStringLiteral("visibility") : QStringLiteral("visibility_off"));
    });
    edit->addAction(action, QLineEdit::TrailingPosition);
    return action;
}

bool isTextHidden(const QLineEdit* edit) { return edit->echoMode() == QLineEdit::Password; }

void refreshThemedIcons(QWidget* root) {
    // The search is recursive and covers actions too, since they are children of their line edits.
    // The root itself is not visited, and objects whose icon was set directly lack the property
    // and are skipped.
    for (QObject* child : root->findChildren<QObject*>())
        if (child->property(kIconProperty).isValid()) draw(child);
}

void followTheme(state::AppScope& scope, QWidget* owner, std::function<void()> refresh) {
    // Queued: the root window applies the new theme on the same signal first.
    QObject::connect(&scope.get<ThemeProviders>().themeNameProvider, &state::Provider::changed, owner,
                     std::move(refresh), Qt::QueuedConnection);
}

// The surface becomes the scroll area's widget and is owned by it. The returned card has no layout
// yet; the caller adds one.
QFrame* addCentredCard(QScrollArea* scroll, const QString& prefix, int maxWidth) {
    auto* surface = new QWidget;
    surface->setObjectName(prefix + QStringLiteral("Surface"));
    surface->setStyleSheet(QStringLiteral("QWidget#%1Surface { background: transparent; }").arg(prefix));
    auto* outer = new QVBoxLayout(surface);
    outer->setContentsMargins(16, 24, 16, 24);
    outer->addStretch(1);
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    auto* card = new QFrame(surface);
    card->setObjectName(prefix + QStringLiteral("Card"));
    card->setProperty(kRoleProperty, QStringLiteral("card"));
    card->setMaximumWidth(maxWidth);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The stretch of 100 against 1 on each side gives the card nearly all the width until its
    // maximum stops it. With 968 pixels inside the margins and a maximum of 440, the remaining 528
    // are split into 264 per side.
    centre->addWidget(card, 100);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    scroll->setWidget(surface);
    // The card narrows with the window; it never scrolls sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return card;
}

}  // namespace bk::app::ui
