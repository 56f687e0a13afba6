/*
 * Builds the shared widgets of the directory screens and picks which of three pages to show. The
 * builders return widgets already wired to their model or delegate, with object names set by the
 * caller. Most are created without a parent, so the caller has to place them in a layout. The
 * floating button is the exception: it is a child of the screen, outside its layouts, so
 * placeDirectoryFab() has to be called again whenever the screen changes size.
 */
#include "app/ui/directory_screen.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QToolButton>

#include "app/ui/directory_model.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/theme_style.h"

namespace bk::app::ui {

QToolButton* directoryBarButton(const QString& objectName, const QString& iconName, const QString& toolTip,
                                const QColor& color) {
    auto* b = new QToolButton;
    b->setObjectName(objectName);
    b->setToolTip(toolTip);
    b->setIconSize(QSize(24, 24));
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(materialIcon(iconName, color, 24));
    return b;
}

QLineEdit* addDirectorySearch(QBoxLayout* column, const QString& objectName, const QString& placeholder) {
    auto* search = new QLineEdit;
    search->setObjectName(objectName);
    search->setPlaceholderText(placeholder);
    search->setMinimumHeight(44);
    search->setClearButtonEnabled(true);
    addLeadingIcon(search, QStringLiteral("search"));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    row->addWidget(search);
    column->addLayout(row);
    return search;
}

QListView* newDirectoryList(const QString& objectName, QAbstractItemModel* model, QAbstractItemDelegate* delegate) {
    auto* list = new QListView;
    list->setObjectName(objectName);
    list->setFrameShape(QFrame::NoFrame);
    // Move events now arrive with no button held, which hover effects in the list depend on.
    list->setMouseTracking(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    list->setModel(model);
    // setItemDelegate() does not take ownership, so the delegate is made a child of the list and
    // dies with it. A delegate passed here must not be shared with a second list. The model gets
    // no such parent and must be kept alive by the caller.
    delegate->setParent(list);
    list->setItemDelegate(delegate);
    return list;
}

QToolButton* newDirectoryFab(const QString& objectName, const QString& toolTip, QWidget* screen) {
    auto* fab = new QToolButton(screen);
    fab->setObjectName(objectName);
    fab->setToolTip(toolTip);
    fab->setFixedSize(56, 56);
    fab->setIconSize(QSize(26, 26));
    fab->setCursor(Qt::PointingHandCursor);
    // The colours are read once, from the theme applied at this moment.
    const auto& s = appliedTheme().scheme;
    fab->setIcon(materialIcon(QStringLiteral("person_add"), s.onPrimaryContainer, 26));
    fab->setStyleSheet(QStringLiteral("QToolButton{background:%1;border-radius:16px;border:none;}"
                                      "QToolButton:hover{background:%2;}")
                           .arg(s.primaryContainer.name(), s.primaryContainer.darker(108).name()));
    return fab;
}

void placeDirectoryFab(QToolButton* fab) {
    const QWidget* screen = fab->parentWidget();
    // Leaves 24 pixels to the right and bottom edges: on a 400 x 600 screen the 56 pixel button
    // lands at (320, 520).
    fab->move(screen->width() - fab->width() - 24, screen->height() - fab->height() - 24);
    // Keeps the button above sibling widgets that were created or raised later.
    fab->raise();
}

void showDirectoryPage(QStackedWidget* pages, const DirectoryListModel& model, QWidget* empty, QWidget* noMatch,
                       QWidget* list) {
    // The total is tested before the visible rows, so an empty directory is not reported as a
    // search without a match. With 12 records and 0 rows left the noMatch page shows.
    if (model.totalCount() == 0)
        pages->setCurrentWidget(empty);
    else if (model.rowCount() == 0)
        pages->setCurrentWidget(noMatch);
    else
        pages->setCurrentWidget(list);
}

}  // namespace bk::app::ui
