#pragma once

// The first-run wizard the start gate shows while no user exists: the
// business identity, then the first administrator. Finishing stores the
// business profile (replacing any stored one) and the administrator in one
// write transaction and logs the administrator in. A Google account can fill
// the administrator's name and e-mail; it creates nothing.

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace bk::state {
class AppScope;
}
namespace bk::app {
class GoogleSignInCancel;
}

namespace bk::app::ui {

class ButtonBusyIcon;

inline constexpr int kWizardStepCount = 2;
inline const QString kWizardNameMissingText = QStringLiteral("Ingresa el nombre de tu negocio.");
inline const QString kWizardAdminMissingText = QStringLiteral("Completa todos los datos del Administrador.");
inline const QString kWizardPinShortText = QStringLiteral("El PIN de caja debe tener al menos 4 dígitos.");
inline const QString kWizardErrorPrefix = QStringLiteral("Error al inicializar el sistema: ");

// The currency list, in display order.
const QStringList& wizardCurrencyChoices();

class SetupWizard : public QWidget {
    Q_OBJECT
public:
    explicit SetupWizard(state::AppScope& scope, QWidget* parent = nullptr);
    ~SetupWizard() override;

    int currentStep() const { return step_; }
    bool isSaving() const { return saving_; }
    QString currencySymbol() const { return currency_; }

    // "Finalizar y Comenzar a Vender": validates, writes, logs in.
    QCoro::Task<void> finishSetupWizard();

    // "Autocompletar Nombre y Email con Google": fills the administrator's
    // name and e-mail from a Google account; a failure is silent.
    QCoro::Task<void> autofillAdminFromGoogle();
    void cancelGoogleSignIn();
    bool isGoogleBusy() const { return googleBusy_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshTheme();
    // Enter in a step's fields: on to the next one, the last one confirms.
    void enterMovesOn(const QList<QLineEdit*>& fields, QPushButton* confirm);
    void focusStep();
    QWidget* buildBusinessStep();
    QWidget* buildAdminStep();
    void continueToAdmin();
    void goToStep(int step);
    void refreshStep();

    state::AppScope& scope_;
    int step_ = 1;
    QString currency_ = QStringLiteral("$");
    bool saving_ = false;

    QLabel* logo_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QPushButton* chips_[kWizardStepCount] = {};
    QWidget* connector_ = nullptr;
    QWidget* steps_ = nullptr;  // the card holding the step pages
    QWidget* stepPages_[kWizardStepCount] = {};

    QLineEdit* businessName_ = nullptr;
    QLineEdit* taxId_ = nullptr;
    QLabel* taxIdLabel_ = nullptr;
    QComboBox* currencyBox_ = nullptr;
    QLineEdit* adminName_ = nullptr;
    QLineEdit* adminEmail_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* pin_ = nullptr;
    QPushButton* finish_ = nullptr;
    ButtonBusyIcon* finishBusy_ = nullptr;
    QPushButton* googleButton_ = nullptr;
    QPushButton* googleCancelButton_ = nullptr;
    ButtonBusyIcon* googleBusyIcon_ = nullptr;
    bool googleBusy_ = false;
    std::shared_ptr<GoogleSignInCancel> googleCancel_;
};

}  // namespace bk::app::ui
