#pragma once

// "Directorio de clientes": module 4 of the shell. The client directory with
// each client's debt, searched by name or document; a tap opens the
// profile. With "clients.manage" the floating button opens the form for a
// new client, and clients are deleted one by one or in bulk.

#include <QAbstractListModel>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/ui/directory_model.h"
#include "app/ui/directory_screen.h"
#include "data/client.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace bk::state {
class AppScope;
}

namespace bk::clients::ui {

inline const QString kClientsGuideId = QStringLiteral("clientes");
inline const QString kGuideClientSearch = QStringLiteral("clientes_search");
inline const QString kGuideNewClient = QStringLiteral("clientes_new_client");
inline const QString kGuideFirstClient = QStringLiteral("clientes_first_client");
inline QStringList clientsGuideAnchors() { return {kGuideClientSearch, kGuideNewClient, kGuideFirstClient}; }
inline constexpr int kLongPressMs = 500;

// Registers the clients screen as module 4, the follow-ups screen as module 9
// and the sale screen's opener of the client form.
void install();

// The directory with its search: the clients in their order whose
// lower-cased name or document contains the lower-cased search text.
class ClientListModel : public app::ui::RecordDirectoryModel<data::Client> {
public:
    using RecordDirectoryModel::RecordDirectoryModel;
    void setClients(std::vector<data::Client> clients) { setRecords(std::move(clients)); }
    const data::Client& clientAt(int row) const { return recordAt(row); }
};

// One client card, painted: badge or checkbox, name, "<tax condition> |
// DNI: <document>", "Deuda: $" and the balance, and the delete button.
class ClientCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kHeight = 84;
    // Where the delete button of a card is drawn (when there is one).
    static QRect deleteRect(const QRect& card);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class ClientsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ClientsScreen(state::AppScope& scope, QWidget* parent = nullptr);

    bool canManage() const;
    bool selectionMode() const { return selection_.active(); }
    const QSet<int64_t>& selectedIds() const { return selection_.ids(); }
    ClientListModel* model() const { return model_; }
    QListView* list() const { return list_; }
    // The card of a client in the list, or an invalid rect when hidden.
    QRect cardRect(int64_t clientId) const;

    void setSearchText(const QString& text);
    void startSelection();
    void cancelSelection();
    void selectAllVisible();
    QCoro::Task<void> bulkDeleteClients();
    QCoro::Task<void> deleteOne(data::Client client);
    void openNewClientForm();
    void openProfile(const data::Client& client);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshBar();
    void tap(int row, const QPoint& pos);
    void longPress(int row);

    state::AppScope& scope_;
    app::ui::DirectorySelection selection_;
    bool refreshing_ = false;
    QLabel* title_ = nullptr;
    QToolButton* bulk_ = nullptr;
    QToolButton* selectAll_ = nullptr;
    QToolButton* cancelSelection_ = nullptr;
    QToolButton* deleteSelected_ = nullptr;
    QLineEdit* search_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* noMatch_ = nullptr;
    QListView* list_ = nullptr;
    ClientListModel* model_ = nullptr;
    QToolButton* fab_ = nullptr;
};

}  // namespace bk::clients::ui
