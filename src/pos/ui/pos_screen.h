#pragma once

// "Punto de Venta": builds the cart from the catalog (search, scanner,
// variants, weights), the client, price list, promotions and totals, and
// charges it through the payment dialog.

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/client.h"
#include "data/product.h"
#include "sales/cart.h"
#include "sales/promotions.h"
#include "pos/ui/product_search.h"

class QLineEdit;
class QListView;
class QLabel;
class QComboBox;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class QHBoxLayout;
class QFrame;

namespace bk::state {
class AppScope;
}
namespace bk::app::ui {
class ElidedLabel;
}

namespace bk::pos::ui {

class CashDrawerChip;

// The client suggestions: a view over the loaded clients that match, so a
// long client list costs no widget per client.
class ClientSuggestionModel : public QAbstractListModel {
public:
    ClientSuggestionModel(const std::vector<data::Client>& clients, QObject* parent = nullptr);
    void setRows(std::vector<int> rows);  // indexes into the client list
    int clientAt(int row) const { return rows_.at(size_t(row)); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const std::vector<data::Client>& clients_;
    std::vector<int> rows_;
};
struct QuoteScreenHooks;

// Registers the sale screen as module 1 of the main shell.
void install();

class PosScreen : public QWidget {
    Q_OBJECT
public:
    explicit PosScreen(state::AppScope& scope, QWidget* parent = nullptr);

    bool isWide() const { return wide_; }
    const std::optional<data::Client>& selectedClient() const { return client_; }
    void selectClient(std::optional<data::Client> client);
    const ProductSearchIndex& index() const { return index_; }

    QCoro::Task<void> addProductToCart(data::Product product,
                                       std::optional<data::ProductVariant> variant = std::nullopt);
    // "Agregar Gratis": asks which variant goes when the promotion names none.
    QCoro::Task<void> grantBonus(sales::AppliedPromotion result);
    void addScannedCode(const QString& text);
    void focusSearch();

    // The line the keys act on: the one last added or grown, or the one the
    // cashier moved to with the arrows. None while the cart is empty.
    struct LineKey {
        int64_t productId = 0;
        std::optional<QString> variantSku;
        bool bonus = false;
        bool operator==(const LineKey&) const = default;
    };
    std::optional<LineKey> selectedLine() const { return selected_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildProductsPanel();
    QWidget* buildCartPanel();
    void applyLayout();
    void refreshLook();
    void reloadProducts();
    void reloadClients();
    void refreshSuggestions();
    void refreshClientSuggestions();
    void refreshCart();
    void editLinePriceDialog(const sales::CartLine& line);
    void editLineQuantityDialog(const sales::CartLine& line);
    void editLineNumberDialog(const QString& name, const QString& title, const QString& label,
                              const QString& prefix, const QString& initial, bool money,
                              std::function<void(std::optional<double>)> save);
    void charge();
    // The counter number where it must be asked, then the payment dialog
    // over the current cart.
    QCoro::Task<void> chargeSteps();
    QuoteScreenHooks quoteHooks();
    // Makes the screen the one that takes the scanner's codes while shown.
    void takeScans();
    // Enter in the search field: the suggestion chosen with the arrows, or
    // the code as scanned (an exact barcode or variant SKU, else the notice).
    void enterInSearch();
    void showSearchMessage(const QString& text, bool error);
    // Adds `code` to the notice of codes not found, with a beep.
    void noteUnknownCode(const QString& code);
    void showCodeNotice();
    // Codes a scanner read into a dialog over the sale, rung once it closed
    // (the unknown ones go to the notice), after any still waiting.
    void ringScannedCodes(QStringList codes);
    QCoro::Task<void> ringQueue();
    void clearSearchMessage();
    // Whether the screen is what the cashier sees: no dialog, page, popup or
    // guide over it.
    bool inFront() const;
    void keepSearchFocus();
    void moveSuggestion(int step);
    void moveSelection(int step);
    void selectLine(const sales::CartLine& line);
    int selectedIndex() const;
    void changeSelectedQuantity(double quantity);
    void removeSelectedLine();
    void applyTabOrder();

    state::AppScope& scope_;
    const ProductSearchIndex& index_;  // the scope's CatalogIndex
    ProductSuggestionModel* suggestions_ = nullptr;
    std::vector<data::Client> clients_;
    // Each client's folded name and document, prepared once per load.
    std::vector<QString> clientNames_, clientDocuments_;
    std::optional<data::Client> client_;
    bool wide_ = true;
    bool layoutBuilt_ = false;

    QWidget* productsPanel_ = nullptr;
    QWidget* cartPanel_ = nullptr;
    QWidget* wideBox_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* catalogLoading_ = nullptr;
    // Codes scanned before the catalogue was first indexed, added once it is.
    QStringList pendingScans_;
    // Codes, and products picked by hand from the suggestions, waiting to be
    // rung in the order they came, while a product before them asks its
    // variant or quantity (`asking_`) or is being rung.
    struct Waiting {
        QString code;
        std::optional<data::Product> picked;
    };
    QList<Waiting> scanQueue_;
    int asking_ = 0;
    bool ringing_ = false;
    // While one lives, the sale asks something and what comes waits.
    class Asking {
    public:
        explicit Asking(PosScreen* screen) : screen_(screen) { ++screen_->asking_; }
        ~Asking() {
            if (screen_) --screen_->asking_;
        }
        Asking(const Asking&) = delete;
        Asking& operator=(const Asking&) = delete;

    private:
        QPointer<PosScreen> screen_;
    };
    // The codes that came until the scanner's burst ended, split off the
    // queue for the window about to open; none once the screen is gone.
    QCoro::Task<std::optional<QStringList>> codesUntilTheKeysStop();
    QListView* suggestionView_ = nullptr;
    QComboBox* priceList_ = nullptr;
    QWidget* clientSearchBox_ = nullptr;
    QLineEdit* clientSearch_ = nullptr;
    QListView* clientSuggestions_ = nullptr;
    ClientSuggestionModel* clientModel_ = nullptr;
    QFrame* clientBox_ = nullptr;
    QLabel* clientIcon_ = nullptr;
    app::ui::ElidedLabel* clientName_ = nullptr;
    app::ui::ElidedLabel* clientLine_ = nullptr;
    QVBoxLayout* linesLayout_ = nullptr;
    QWidget* linesHost_ = nullptr;
    QVBoxLayout* summaryLayout_ = nullptr;
    QWidget* summaryHost_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* quote_ = nullptr;
    QPushButton* charge_ = nullptr;
    QLabel* searchMessage_ = nullptr;
    QStringList notFound_;  // the codes the notice names
    QPointer<QWidget> watchedWindow_;  // the window whose activation is followed
    bool forwardingKey_ = false;  // a key handed to the search is not handed again
    QWidget* titleBar_ = nullptr;
    QWidget* newProduct_ = nullptr;
    QWidget* newClient_ = nullptr;
    QWidget* clearClient_ = nullptr;
    std::vector<QWidget*> selectedLineButtons_;
    std::optional<LineKey> selected_;
    size_t shownLines_ = 0;  // lines of the last refresh
};

}  // namespace bk::pos::ui
