#pragma once

// "Confirmar Pago": the total to collect, receipt type, payment method and
// its fields, vouchers, shipping and the exchange ticket; "CONFIRMAR Y
// COBRAR" runs the checkout, which stores the sale through the sales service.

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/ui/dialog_frame.h"
#include "data/business_profile.h"
#include "data/client.h"
#include "data/sale.h"
#include "sales/cart.h"
#include "sales/service/checkout_state.h"
#include "sales/promotions.h"

class QLabel;
class QLineEdit;
class QComboBox;
class QCheckBox;
class QPushButton;
class QWidget;
class QFrame;

namespace bk::state {
class AppScope;
}

namespace bk::pos::ui {

// What the sale screen does after a successful sale and after the dialog.
struct PaymentHooks {
    std::function<void()> focusSearch;
    std::function<void()> clearClient;
    // The sale's client as stored again, after its form was opened from a refusal.
    std::function<void(const data::Client&)> selectClient;
    // Codes scanned while the dialog or the receipt after it was open: rung
    // into the sale on the screen once the dialog closes, however it closes
    // (after a stored sale, into the next one).
    std::function<void(QStringList)> ringScanned;
};

class PaymentDialog : public QDialog {
    Q_OBJECT
public:
    PaymentDialog(state::AppScope& scope, sales::PaymentState state, PaymentHooks hooks, QWidget* parent);

    const sales::PaymentState& state() const { return state_; }
    sales::PaymentState& state() { return state_; }
    void refresh();
    void applyVoucherCode();
    // Stores the sale; every outcome is shown to the user. A press while one
    // runs does nothing.
    QCoro::Task<void> checkoutSale(QString receiptType);
    // Escape does nothing while a checkout runs, like "Cancelar".
    void reject() override;
    // A means of payment, as its button or its key (F1 to F6) chooses it.
    void chooseMethod(const QString& method);
    // Whether Enter may confirm: cash received covers what is left to pay.
    bool amountComplete() const;
    void focusFirstField();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    // The ticket changed while the payment shows: its lines and total again.
    void followTicket();
    // `clientId`: the stored client whose data the refusal is about, offered to open.
    // `agencyFailed`: the agency refused the invoice or could not be reached.
    QCoro::Task<void> showCheckoutError(QString receiptType, QString message, std::optional<int64_t> clientId,
                                        bool agencyFailed);

    state::AppScope& scope_;
    sales::PaymentState state_;
    PaymentHooks hooks_;
    struct Widgets;
    std::shared_ptr<Widgets> w_;
    app::ui::DialogParts frame_;
};

// "COBRAR": makes sure a shift is open or accepted as closed, prepares the
// payment state and opens the dialog. The dialog when opened, else null.
// What a stored sale changes in the shared lists: stock, the client's
// balance, the payment records and the shift's figures.
void refreshAfterSale(state::AppScope& scope, const data::Sale& sale);

QCoro::Task<QPointer<PaymentDialog>> openPaymentDialog(state::AppScope& scope, QWidget* screen,
                                                        std::optional<data::Client> client, PaymentHooks hooks);

}  // namespace bk::pos::ui
