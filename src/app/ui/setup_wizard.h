#pragma once

// The first-run wizard the start gate shows while no user exists: the
// business identity, then the first administrator. Finishing stores the
// business profile (replacing any stored one) and the administrator in one
// write transaction and logs the administrator in.

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace bk::state {
class AppScope;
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

    int currentStep() const { return step_; }
    bool isSaving() const { return saving_; }
    QString currencySymbol() const { return currency_; }

    // "Finalizar y Comenzar a Vender": validates, writes, logs in.
    QCoro::Task<void> finishSetupWizard();

private:
    void refreshTheme();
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
};

}  // namespace bk::app::ui
