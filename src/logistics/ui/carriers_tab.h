#pragma once

// "Carriers": the shop's shipping-carrier accounts on the cloud service, with
// pausing, activating and deleting here and the setup and edit sheets for
// adding and changing them. Only users who manage shipping see the controls.

#include <QDialog>
#include <QWidget>
#include <qcoro/qcorotask.h>
#include <vector>

#include "logistics/shipping_api_service.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}

namespace bk::logistics::ui {

struct CarrierLook {
    QString icon;
    QColor color;
};
// By the kind code, lower-cased; any other code gets the box.
CarrierLook carrierLook(const QString& providerName);

class CarriersTab : public QWidget {
    Q_OBJECT
public:
    explicit CarriersTab(state::AppScope& scope, QWidget* parent = nullptr);

    QStackedWidget* pages() const { return pages_; }
    QLabel* errorText() const { return errorText_; }
    QWidget* cards() const { return cards_; }
    const std::vector<ShippingCarrierAccount>& accounts() const { return accounts_; }
    bool mayManage() const;

    class CarrierSetupSheet* openSetup();
    class CarrierEditDialog* openEdit(int row);
    QCoro::Task<void> toggle(int row);
    QCoro::Task<void> askDelete(int row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QWidget* card(int row);

    state::AppScope& scope_;
    QStackedWidget* pages_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* emptyAdd_ = nullptr;
    QWidget* cards_ = nullptr;
    QVBoxLayout* cardColumn_ = nullptr;
    std::vector<ShippingCarrierAccount> accounts_;
    bool shown_ = false;
};

// A text field with its label inside, an icon and, for secrets, the eye.
class CredentialField : public QWidget {
    Q_OBJECT
public:
    enum class Keyboard { text, number, url };
    CredentialField(const QString& label, const QString& icon, bool secret, bool required,
                    Keyboard keyboard = Keyboard::text, const QString& objectName = {}, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    QLabel* error() const { return error_; }
    // The label over the field, for fields whose section already names them.
    QLabel* caption() const { return caption_; }
    QString text() const;
    // Shows "Campo requerido" for an empty required field.
    bool validate();

private:
    QLineEdit* edit_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* error_ = nullptr;
    bool required_ = false;
};

// A sheet rising from the bottom of the window, draggable by its handle
// between half and nearly the whole height.
class BottomSheet : public QDialog {
    Q_OBJECT
public:
    BottomSheet(QWidget* window, double heightShare, const QString& objectName);
    QVBoxLayout* header() const { return header_; }
    QVBoxLayout* form() const { return form_; }
    // Shows the answer of the last call (or hides the box when empty).
    void setMessage(const QString& message, bool success, bool bold = false);
    QLabel* message() const { return message_; }
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    double share_;
    QWidget* handle_ = nullptr;
    int dragStartY_ = -1;
    double dragStartShare_ = 0;
    QVBoxLayout* header_ = nullptr;
    QVBoxLayout* form_ = nullptr;
    QLabel* message_ = nullptr;
};

class CarrierSetupSheet : public BottomSheet {
    Q_OBJECT
public:
    CarrierSetupSheet(state::AppScope& scope, QWidget* window);

    QString selectedKind() const { return kind_; }
    void selectKind(const QString& code);
    CredentialField* field(const QString& key) const;  // by credential key
    QLineEdit* displayName() const { return displayName_->edit(); }
    QLineEdit* serviceType() const { return serviceType_->edit(); }
    QPushButton* saveButton() const { return save_; }
    QCoro::Task<void> saveCarrier();

private:
    state::AppScope& scope_;
    QString kind_ = QStringLiteral("andreani");
    std::vector<std::pair<QString, QPushButton*>> tiles_;
    std::vector<std::pair<QString, QWidget*>> sections_;
    std::vector<std::pair<QString, std::vector<std::pair<QString, CredentialField*>>>> fields_;
    CredentialField* displayName_ = nullptr;
    CredentialField* serviceType_ = nullptr;
    QPushButton* save_ = nullptr;
};

class CarrierEditDialog : public BottomSheet {
    Q_OBJECT
public:
    CarrierEditDialog(state::AppScope& scope, ShippingCarrierAccount account, QWidget* window);

    QLineEdit* displayName() const { return displayName_; }
    QLineEdit* serviceType() const { return serviceType_; }
    QCheckBox* active() const { return active_; }
    QCheckBox* updateCredentials() const { return updateCredentials_; }
    // The credential fields of the account's kind, by key; empty for others.
    const std::vector<std::pair<QString, QLineEdit*>>& credentialFields() const { return credentials_; }
    QPushButton* saveButton() const { return save_; }
    QCoro::Task<void> saveChanges();

private:
    bool validate();

    state::AppScope& scope_;
    ShippingCarrierAccount account_;
    QLineEdit* displayName_ = nullptr;
    QLabel* nameError_ = nullptr;
    QLineEdit* serviceType_ = nullptr;
    QCheckBox* active_ = nullptr;
    QCheckBox* updateCredentials_ = nullptr;
    QWidget* credentialBox_ = nullptr;
    std::vector<std::pair<QString, QLineEdit*>> credentials_;
    std::vector<std::pair<QLineEdit*, QLabel*>> requiredCredentials_;
    QPushButton* save_ = nullptr;
};

}  // namespace bk::logistics::ui
