/*
 * Builds the bar that heads a module screen and the icon buttons for it. The frame and the title
 * carry role properties that the application style sheet matches, while icons get their colour
 * through setThemedIcon. The caller receives the parts as plain pointers and adds its own actions
 * to the returned row.
 */
#include "app/ui/title_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "app/ui/form_field.h"
#include "app/ui/plain_text.h"
#include "app/ui/theme_style.h"

namespace bk::app::ui {

ModuleTitleBar makeModuleTitleBar(const QString& title, const QString& iconName, const QString& prefix,
                                  QWidget* parent) {
    // The struct owns nothing: the labels belong to the bar and the bar to `parent`, so with a
    // null parent the caller must place the bar somewhere.
    ModuleTitleBar parts;
    parts.bar = new QFrame(parent);
    parts.bar->setObjectName(prefix + QStringLiteral("TitleBar"));
    parts.bar->setProperty(kRoleProperty, QStringLiteral("titleBar"));
    parts.bar->setMinimumHeight(56);
    auto* row = new QHBoxLayout(parts.bar);
    row->setContentsMargins(20, 8, 16, 8);
    row->setSpacing(10);
    parts.icon = new QLabel(parts.bar);
    parts.icon->setObjectName(prefix + QStringLiteral("TitleIcon"));
    setThemedIcon(parts.icon, iconName, QStringLiteral("titleBarIcon"), 26);
    row->addWidget(parts.icon);
    parts.title = plainLabel(title, parts.bar);
    parts.title->setObjectName(prefix + QStringLiteral("Title"));
    parts.title->setProperty(kRoleProperty, QStringLiteral("title"));
    // The stretch gives the title the spare width, which pushes the actions to the right edge.
    row->addWidget(parts.title, 1);
    parts.actions = new QHBoxLayout;
    parts.actions->setSpacing(6);
    row->addLayout(parts.actions);
    return parts;
}

QToolButton* titleBarIconButton(const QString& iconName, const QString& toolTip, const QString& objectName,
                                QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(24, 24));
    setThemedIcon(button, iconName, QStringLiteral("titleBarIcon"), 24);
    return button;
}

}  // namespace bk::app::ui
