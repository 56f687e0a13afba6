#pragma once

// The parts the directory screens (clients, suppliers) build alike: the
// bar's buttons, the search row, the card list, the floating "new" button
// and the bulk selection.

#include <QSet>
#include <QString>
#include <vector>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QBoxLayout;
class QColor;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;
class QWidget;

namespace bk::app::ui {

class DirectoryListModel;

// An icon button for the title bar in a fixed colour.
QToolButton* directoryBarButton(const QString& objectName, const QString& iconName, const QString& toolTip,
                                const QColor& color);

// The search field with its leading icon, added to the column in its own
// row with side margins.
QLineEdit* addDirectorySearch(QBoxLayout* column, const QString& objectName, const QString& placeholder);

// The card list: no frame, no item selection, pixel scrolling, transparent.
QListView* newDirectoryList(const QString& objectName, QAbstractItemModel* model, QAbstractItemDelegate* delegate);

// The round "new" button floating over the screen's bottom-right corner.
QToolButton* newDirectoryFab(const QString& objectName, const QString& toolTip, QWidget* screen);
void placeDirectoryFab(QToolButton* fab);

// Once the records are in: the list, or the page for no records or no match.
void showDirectoryPage(QStackedWidget* pages, const DirectoryListModel& model, QWidget* empty, QWidget* noMatch,
                       QWidget* list);

// Bulk selection: whether it is on and the ids chosen, always left together.
class DirectorySelection {
public:
    bool active() const { return active_; }
    const QSet<int64_t>& ids() const { return ids_; }
    void start() {
        active_ = true;
        ids_.clear();
    }
    void startWith(int64_t id) {
        start();
        ids_.insert(id);
    }
    void leave() {
        active_ = false;
        ids_.clear();
    }
    void add(const std::vector<int64_t>& ids) {
        for (int64_t id : ids) ids_.insert(id);
    }
    void toggle(int64_t id) {
        if (!ids_.remove(id)) ids_.insert(id);
    }

private:
    QSet<int64_t> ids_;
    bool active_ = false;
};

}  // namespace bk::app::ui
