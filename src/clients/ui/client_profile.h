#pragma once

// "Perfil: <name>": one client with the state of the current account and
// its payment, the purchases and invoices with search, filters and their
// documents, the payments with a WhatsApp receipt each, and the annulment
// of a sale.

#include <QAbstractListModel>
#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <qcoro/qcorotask.h>
#include <vector>

#include "clients/ui/client_pages.h"
#include "data/business_profile.h"
#include "data/client.h"
#include "data/payment_records.h"
#include "data/sale.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}

namespace bk::clients::ui {

inline constexpr int kProfileWideFrom = 800;

// A credit note: a total below 0 or a letter beginning with "NC".
bool isCreditNote(const data::Sale& sale);
// The card title: "NOTA DE CRÉDITO NC-X #12", "COMPROBANTE X #12",
// "FACTURA B Nº 0003-00000125".
QString saleTitle(const data::Sale& sale);
// The payment receipt sent on WhatsApp.
QString paymentReceiptMessage(const data::Client& client, const data::PaymentRecord& payment,
                              const QString& businessName);

// The client's sales under a filter key and a search text (trimmed and
// lower-cased by the caller), newest first as given.
class SaleListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setSales(std::vector<data::Sale> sales);
    void setFilter(const QString& key, const QString& search);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const data::Sale& saleAt(int row) const { return sales_[visible_[size_t(row)]]; }
    size_t totalCount() const { return sales_.size(); }
    // Over all the client's sales.
    int count(const QString& key) const;

    bool isExpanded(int64_t saleId) const { return expanded_.contains(saleId); }
    void toggleExpanded(int row);

private:
    bool passes(size_t i) const;
    void refilter();

    std::vector<data::Sale> sales_;
    std::vector<QString> haystack_;  // per sale, folded: id, number, CAE, method, item names
    std::vector<int> visible_;
    QString filter_ = QStringLiteral("Todos");
    QString search_;
    QSet<int64_t> expanded_;
};

class SaleCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    enum Action { print = 0, whatsApp, detail, menu, none };
    static QRect actionRect(const QRect& card, Action action);
    static Action actionAt(const QRect& card, const QPoint& point);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class ClientProfileScreen : public ClientPage {
    Q_OBJECT
public:
    ClientProfileScreen(state::AppScope& scope, data::Client client, QWidget* parent = nullptr);

    state::AppScope& scope() const { return scope_; }
    const data::Client& client() const { return client_; }
    bool isWide() const { return wide_; }
    QTabWidget* tabs() const { return tabs_; }
    SaleListModel* saleModel() const { return sales_; }
    QListView* saleList() const { return saleList_; }
    QLineEdit* saleSearch() const { return search_; }
    QString saleFilter() const { return filter_; }
    void setSaleFilter(const QString& key);
    void setSaleSearch(const QString& text);
    // The annulment may be offered for this sale (not a credit note, not
    // returned in full, and the user holds "pos.refund").
    bool offersAnnulment(const data::Sale& sale) const;
    data::BusinessProfile businessProfile() const;

    // Row actions.
    void printSale(const data::Sale& sale, bool roll = true);
    void shareSaleOnWhatsApp(const data::Sale& sale);
    void showSaleDetail(const data::Sale& sale);
    void shareSalePdf(const data::Sale& sale);
    QMenu* saleMenu(const data::Sale& sale);
    QCoro::Task<void> annul(data::Sale sale);

    QDialog* showAccountPaymentDialog();
    void sendPaymentReceiptOnWhatsApp(const data::PaymentRecord& payment);
    // The client's balance after a write elsewhere (payment, annulment).
    void setBalance(double balance);
    // The stored client, once a write elsewhere changed it.
    void takeStoredClient();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildInfo();
    QWidget* buildSidePanel();
    QWidget* buildCompactHeader();
    QWidget* buildAccountBox(bool wide);
    QWidget* buildPurchasesTab();
    QWidget* buildPaymentsTab();
    void refreshSales();
    void refreshChips();
    void refreshSalePage();
    void refreshPayments();
    void openEditForm();
    void openMaps();

    state::AppScope& scope_;
    data::Client client_;
    bool wide_ = true;
    bool built_ = false;
    QString filter_ = QStringLiteral("Todos");
    QString searchText_;
    QToolButton* edit_ = nullptr;
    QWidget* content_ = nullptr;  // side panel or compact header, rebuilt
    QWidget* wideBox_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLineEdit* search_ = nullptr;
    std::vector<std::pair<QString, QPushButton*>> chips_;
    QStackedWidget* salePages_ = nullptr;
    QWidget* saleLoading_ = nullptr;
    QLabel* saleError_ = nullptr;
    QWidget* saleEmpty_ = nullptr;
    QLabel* saleEmptyText_ = nullptr;
    QListView* saleList_ = nullptr;
    SaleListModel* sales_ = nullptr;
    QStackedWidget* paymentPages_ = nullptr;
    QWidget* paymentContent_ = nullptr;
};

ClientProfileScreen* openClientProfile(state::AppScope& scope, QWidget* from, data::Client client);

// The annulment of a sale of the client's profile: permission, the
// confirmation or the choice between an internal annulment and a fiscal
// credit note, the work under a progress dialog, and its outcome.
QCoro::Task<void> annulClientSale(ClientProfileScreen* page, data::Sale sale);

}  // namespace bk::clients::ui
