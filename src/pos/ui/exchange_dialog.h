#pragma once

// "Cambio / Devolución": the page over the receipts list where the cashier
// chooses how many units of each line of a stored sale come back, and
// "Generar Voucher" returns them and issues a store-credit voucher. The page
// covers the window it is opened over and closes itself (deleted) on its
// back button, Escape or the success dialog's "CERRAR".

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/sale.h"
#include "data/voucher.h"
#include "platform/core/money.h"



namespace bk::state {
class AppScope;
}

namespace bk::pos::ui {


class ExchangeDialog : public QFrame {
    Q_OBJECT
public:
    ExchangeDialog(state::AppScope& scope, data::Sale sale, QWidget* parent = nullptr);
    ~ExchangeDialog() override;

    const data::Sale& sale() const { return sale_; }
    double chosenQuantity(size_t line) const { return line < chosen_.size() ? chosen_[line] : 0; }
    void setChosenQuantity(size_t line, double quantity);
    bool isProcessing() const { return processing_; }
    const std::optional<data::Voucher>& issuedVoucher() const { return voucher_; }
    // What the last return took off the client's current-account debt.

    // The refund total of the current choice, unrounded.
    Money refundTotal() const;
    // "Generar Voucher": returns the chosen units and shows the voucher.
    QCoro::Task<void> processReturn();
    // The success dialog while it is open.
    QDialog* successDialog() const { return success_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void refresh();
    void step(size_t line, bool up);
    void showSuccessDialog();
    void printVoucher();

    state::AppScope& scope_;
    data::Sale sale_;
    std::vector<double> chosen_;
    bool processing_ = false;
    std::optional<data::Voucher> voucher_;
    Money accountCredit_;
    QPointer<QDialog> success_;
    struct Widgets;
    std::unique_ptr<Widgets> w_;
};

// Shows the exchange page of `sale` over the whole window of `parent`,
// following its size, and returns it; it deletes itself when closed.
ExchangeDialog* openExchangePage(state::AppScope& scope, QWidget* parent, data::Sale sale);
// Registers openExchangePage as the app's exchange opener.
void installExchangeOpener();

}  // namespace bk::pos::ui
