/*
 * Splits the module into a list widget, two pages pushed over it and a payment dialog, which
 * report back through signals instead of calling their opener. The four classes hold the AppScope
 * by reference, so the scope has to outlive them. Child widgets are kept as plain pointers owned
 * by Qt's parent tree, and the accessors lend them out without giving up ownership. The methods
 * returning a QCoro task deal with std::exception themselves, so a caller may ignore the task.
 */
#pragma once

// "Choferes y Logística": module 8 of the shell. The drivers and transport
// firms with their balances, the editor of a new one, a provider's profile
// (route sheets, carried sales, payments) and the cash payment dialog.

#include <QDialog>
#include <QWidget>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/logistics_provider.h"
#include "logistics/ui/logistics_parts.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QTabBar;

namespace bk::state {
class AppScope;
}

namespace bk::logistics::ui {

inline const QString kDriversGuideId = QStringLiteral("logistica");
// Links the guide step to its target: the same value is listed as an anchor and registered with
// the floating button, so the two uses must match.
inline const QString kGuideNewDriver = QStringLiteral("logistica_new_driver");

// A card of the drivers list.
CardRow driverCard(const data::LogisticsProvider& provider);

class DriversScreen : public QWidget {
    Q_OBJECT
public:
    explicit DriversScreen(state::AppScope& scope, QWidget* parent = nullptr);

    CardListModel* model() const { return model_; }
    QListView* list() const { return list_; }
    QPushButton* fab() const { return fab_; }
    // In the same order as the rows of model(), so an index into one fits the other.
    const std::vector<data::LogisticsProvider>& providers() const { return providers_; }
    void openEditor();
    void openProfile(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    state::AppScope& scope_;
    QStackedWidget* pages_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* empty_ = nullptr;
    QListView* list_ = nullptr;
    CardListModel* model_ = nullptr;
    QWidget* addButton_ = nullptr;
    QPushButton* fab_ = nullptr;
    // Result of the last successful load, kept through reloads and errors. While it is empty,
    // loading shows the progress page.
    std::vector<data::LogisticsProvider> providers_;
    bool refreshing_ = false;
};

// Creates providers and has no way to load an existing one. A saved provider starts with a balance
// of 0.
class DriverEditorScreen : public LogisticsPage {
    Q_OBJECT
public:
    explicit DriverEditorScreen(state::AppScope& scope, QWidget* parent = nullptr);
    QCoro::Task<void> saveDriverForm();

private:
    state::AppScope& scope_;
    QLineEdit* name_ = nullptr;
    QLabel* nameError_ = nullptr;
    QComboBox* kind_ = nullptr;
    QLineEdit* phone_ = nullptr;
    QLineEdit* vehicle_ = nullptr;
    QComboBox* feeType_ = nullptr;
    QLineEdit* rate_ = nullptr;
    QLabel* rateError_ = nullptr;
};

// Works on a copy of the provider taken when the page opens; the routes and payments are looked up
// by its id and follow later changes.
class DriverProfileScreen : public LogisticsPage {
    Q_OBJECT
public:
    DriverProfileScreen(state::AppScope& scope, data::LogisticsProvider provider, QWidget* parent = nullptr);

    const data::LogisticsProvider& provider() const { return provider_; }
    QTabBar* tabBar() const { return tabs_; }
    CardListModel* routesModel() const { return routesModel_; }
    CardListModel* salesModel() const { return salesModel_; }
    CardListModel* paymentsModel() const { return paymentsModel_; }
    QLabel* balanceLabel() const { return balance_; }
    QPushButton* payButton() const { return pay_; }
    void openPayment();
    // A payment went through: the shown balance drops by the amount.
    void paid(double amount);

private:
    void refreshRoutes();
    void refreshPayments();
    QCoro::Task<void> loadSales(std::vector<int64_t> ids);
    void showBalance();

    state::AppScope& scope_;
    // The balance in this copy is changed by paid() and is also what the next payment dialog
    // shows.
    data::LogisticsProvider provider_;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* tabPages_ = nullptr;
    QLabel* balance_ = nullptr;
    QPushButton* pay_ = nullptr;
    QStackedWidget* routesPages_ = nullptr;
    QLabel* routesText_ = nullptr;
    CardListModel* routesModel_ = nullptr;
    QStackedWidget* salesPages_ = nullptr;
    QLabel* salesText_ = nullptr;
    CardListModel* salesModel_ = nullptr;
    QStackedWidget* paymentsPages_ = nullptr;
    QLabel* paymentsText_ = nullptr;
    CardListModel* paymentsModel_ = nullptr;
    // Count of sales loads started so far; a load whose number is no longer the current one
    // discards its result.
    quint64 salesGeneration_ = 0;
    bool refreshing_ = false;
};

// Records one payment and then closes itself. After a failure it stays open with the input kept.
class DriverPaymentDialog : public QDialog {
    Q_OBJECT
public:
    DriverPaymentDialog(state::AppScope& scope, data::LogisticsProvider provider, double shownBalance,
                        QWidget* parent = nullptr);
    QLineEdit* amount() const { return amount_; }
    QLineEdit* description() const { return description_; }
    QCoro::Task<void> registerPayment();

signals:
    // Emitted after the service has accepted the payment, with the amount as a positive number.
    void paymentRegistered(double amount);

private:
    state::AppScope& scope_;
    data::LogisticsProvider provider_;
    QLineEdit* amount_ = nullptr;
    QLineEdit* description_ = nullptr;
};

DriverEditorScreen* openDriverEditor(state::AppScope& scope, QWidget* from);
DriverProfileScreen* openDriverProfile(state::AppScope& scope, const data::LogisticsProvider& provider, QWidget* from);

}  // namespace bk::logistics::ui
