#pragma once

// The bar at the top of every module screen: a Material icon and the title
// in the theme's title-bar colours, then the screen's actions at the right.

#include <QString>

class QFrame;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QWidget;

namespace bk::app::ui {

struct ModuleTitleBar {
    QFrame* bar = nullptr;
    QLabel* icon = nullptr;
    QLabel* title = nullptr;
    QHBoxLayout* actions = nullptr;  // the row after the title
};

// Object names: <prefix>TitleBar, <prefix>TitleIcon and <prefix>Title. The
// icon follows theme changes through refreshThemedIcons().
ModuleTitleBar makeModuleTitleBar(const QString& title, const QString& iconName, const QString& prefix,
                                  QWidget* parent = nullptr);

// An icon button for the bar, drawn in the bar's icon colour.
QToolButton* titleBarIconButton(const QString& iconName, const QString& toolTip, const QString& objectName,
                                QWidget* parent = nullptr);

}  // namespace bk::app::ui
