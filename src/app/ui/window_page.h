#pragma once

#include <QSize>

class QWidget;

namespace bk::app::ui {

// Shows `page` over the whole window `from` stands in, as a page pushed over
// the screen: the window becomes its parent and the page is installed as the
// window's event filter (its own eventFilter follows the window's size).
// Without a window it opens alone at `fallback`.
void showOverWindow(QWidget* page, QWidget* from, QSize fallback = QSize(1000, 700));

}  // namespace bk::app::ui
