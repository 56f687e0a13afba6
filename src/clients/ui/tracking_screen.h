#pragma once

#include <functional>

// "Seguimientos Financieros": module 9 of the shell. What the shop must
// collect, pay and watch, in the tabs of the follow-ups list: client current
// accounts, supplier payables, cheques, card coupons, operating expenses and
// the agenda of due dates, next to the tabs other modules add. Every write
// asks for "tracking.manage" again when it runs; without it the lists stay
// but no control that writes is shown.

#include <QSize>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/ui/tracking_tabs.h"
#include "data/check_record.h"
#include "data/client.h"
#include "data/operating_expense.h"
#include "data/supplier.h"

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace bk::clients::ui {

inline const QString kTrackingGuideId = QStringLiteral("seguimientos");
inline const QString kGuideTrackingTabs = QStringLiteral("seguimientos_tabs");
inline const QString kGuideNewCheque = QStringLiteral("seguimientos_new_cheque");
inline QStringList trackingGuideAnchors() { return {kGuideTrackingTabs, kGuideNewCheque}; }

// At least 900 wide and 550 high.
bool isTrackingWideLayout(QSize window);

// Registers tabs 1 to 4, 7 and 8 and the screen as module 9.
void installTrackingScreen();

// "Requerido" for blank text, otherwise empty.
QString validateRequired(const QString& text);
// "Ingrese un importe válido" unless the amount reads above 0 with the money
// reader, otherwise empty.
QString validatePositiveAmount(const QString& text);

// The filters that survive switching tabs.
struct TrackingFilters {
    std::optional<data::CheckStatus> chequeStatusFilter;
    QString cardStatusFilter = QStringLiteral("all");
    QString debtorSearchText;
    QString expenseCategoryFilter = QStringLiteral("Todas");
};

class TrackingScreen : public app::ui::TrackingTabHost {
    Q_OBJECT
public:
    explicit TrackingScreen(state::AppScope& scope, QWidget* parent = nullptr);

    TrackingFilters& filters() { return filters_; }
    bool wideLayout() const { return wide_; }
    QToolButton* refreshButton() const { return refresh_; }
    // Reloads every list of the module and the open shift.
    void refreshTrackingData();

signals:
    void layoutChanged(bool wide);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    state::AppScope& scope_;
    TrackingFilters filters_;
    bool wide_ = true;
    QToolButton* refresh_ = nullptr;
};

// The screen that holds a tab, or null for a tab shown on its own.
TrackingScreen* trackingScreenOf(QWidget* widget);

// The common frame of the module's own tabs: rebuilt, on the next turn of the
// event loop, when a list it reads, the permissions or the layout change.
class TrackingTab : public QWidget {
    Q_OBJECT
public:
    TrackingTab(state::AppScope& scope, QWidget* parent);

    bool wide() const;
    TrackingFilters& filters();
    // Whether the user may write here; asked again by every write.
    bool mayManage() const;
    // Builds the content now.
    void rebuildNow();

protected:
    virtual void build(QVBoxLayout* column) = 0;
    void watch(QObject* provider);
    void scheduleRebuild();
    // After a write: the screen's refresh, or the module's providers.
    void refreshAll();
    bool allowed(const QStringList& codes);
    // Asks with the red confirmation, then removes; "tracking.manage" is asked
    // again, and a failed write shows its error and changes nothing.
    void confirmDeletion(const QString& name, const QString& title, const QString& text,
                         std::function<void()> remove, std::function<void()> after);
    void resizeEvent(QResizeEvent* event) override;
    // The floating button at the lower right, if the tab has one.
    QWidget* fab_ = nullptr;
    state::AppScope& scope_;

private:
    void placeFab();
    QWidget* content_ = nullptr;
    QVBoxLayout* outer_ = nullptr;
    TrackingFilters ownFilters_;
    bool pending_ = false;
    bool lastWide_ = true;
};

class AgendaTab : public TrackingTab {
    Q_OBJECT
public:
    AgendaTab(state::AppScope& scope, QWidget* parent);

protected:
    void build(QVBoxLayout* column) override;
};

class ExpensesTab : public TrackingTab {
    Q_OBJECT
public:
    ExpensesTab(state::AppScope& scope, QWidget* parent);
    void openExpenseDialog();
    void confirmDeleteExpense(const data::OperatingExpense& expense);

protected:
    void build(QVBoxLayout* column) override;
};

class CardCouponsTab : public TrackingTab {
    Q_OBJECT
public:
    CardCouponsTab(state::AppScope& scope, QWidget* parent);
    void settleCoupon(int64_t couponId, bool fromWideCard);
    void confirmDeleteCoupon(const QString& brand, double gross, int64_t couponId);

protected:
    void build(QVBoxLayout* column) override;
};

struct ChequeSummary {
    double inPortfolioAmount = 0;
    int inPortfolioCount = 0;
    double depositedAmount = 0;
    int depositedCount = 0;
    double clearedAmount = 0;
    int clearedCount = 0;
    double bouncedAmount = 0;
    int bouncedCount = 0;
    double transferredAmount = 0;
    int transferredCount = 0;
};
ChequeSummary computeChequeSummary(const std::vector<data::CheckRecord>& cheques);
// "Impuesto (1.2%): -$12.00 | Neto: $988.00", or empty without a tax.
QString chequeTaxLine(const data::CheckRecord& cheque);

class ChequesTab : public TrackingTab {
    Q_OBJECT
public:
    ChequesTab(state::AppScope& scope, QWidget* parent);
    void showNewChequeDialog();
    void changeChequeStatus(const data::CheckRecord& cheque, data::CheckStatus status);
    void confirmDeleteCheque(const data::CheckRecord& cheque);
    QWidget* newChequeButton() const { return fab_; }

protected:
    void build(QVBoxLayout* column) override;
};

class SupplierPayablesTab : public TrackingTab {
    Q_OBJECT
public:
    SupplierPayablesTab(state::AppScope& scope, QWidget* parent);
    void showSupplierPaymentDialog(const data::Supplier& supplier);

protected:
    void build(QVBoxLayout* column) override;
};

// The reminder's number: the phone's digits only.
QString reminderNumber(const QString& phone);
// "Hola <name>! Le escribimos ... $987.50. ..."
QString reminderMessage(const data::Client& client);
// Whether a client passes the debtors' search (case and accents ignored).
bool debtorMatches(const data::Client& client, const QString& search);

class ClientReceivablesTab : public TrackingTab {
    Q_OBJECT
public:
    ClientReceivablesTab(state::AppScope& scope, QWidget* parent);
    void showClientCollectionDialog(const data::Client& client);
    void sendBalanceReminder(const data::Client& client);

protected:
    void build(QVBoxLayout* column) override;

private:
    void fillList();
    QLineEdit* search_ = nullptr;
    QVBoxLayout* list_ = nullptr;
};

}  // namespace bk::clients::ui
