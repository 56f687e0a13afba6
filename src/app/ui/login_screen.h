#pragma once

// The home of the application and the start gate: it restores the last
// session when the shop allows it and then shows, in its own place, the main
// shell while a user is logged in, the setup wizard while no user exists, or
// the log-in form (e-mail and password, or cashier PIN, with Google sign-in,
// recovery by code and the reset below). It follows the current user, so
// logging in or out switches the screen at once.
//
// The gate fails closed: when the users cannot be counted or the stored
// session cannot be read, it shows the error with "Reintentar" and never the
// setup wizard, which would replace the business profile and create an
// administrator without any check.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QButtonGroup;
class QTimer;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace bk {
class Clock;
}
namespace bk::state {
class AppScope;
}
namespace bk::app {
class GoogleSignInCancel;
class Session;
}

namespace bk::app::ui {

class ButtonBusyIcon;
class MainShell;
class SetupWizard;

inline const QString kPinEmptyText = QStringLiteral("Ingresa tu PIN de acceso");
inline const QString kCredentialsEmptyText = QStringLiteral("Ingresa tu email y contraseña");
inline const QString kCredentialsWrongText = QStringLiteral("Email o contraseña incorrectos");
inline const QString kGateErrorPrefix = QStringLiteral("No se pudo leer la base de datos: ");
inline const QString kLoginErrorPrefix = QStringLiteral("No se pudo iniciar sesión: ");

// Restores the session of the last user when `require_login_on_start` is
// false: that user becomes the current user when it still exists and is
// active; otherwise `session_user_id` is removed. Gives the error text when
// the stored session could not be read (the current user is then none).
std::optional<QString> restoreSession(Session& session);

class LoginScreen : public QWidget {
    Q_OBJECT
public:
    enum class Page { restoring, error, loading, form, wizard, shell };
    enum class Tab { password, pin };

    explicit LoginScreen(state::AppScope& scope, QWidget* parent = nullptr);
    ~LoginScreen() override;

    Page page() const { return page_; }
    MainShell* shell() const;
    SetupWizard* wizard() const;
    Tab tab() const { return tab_; }
    void selectTab(Tab tab);

    // The two form actions ("Desbloquear Terminal" and "Iniciar Sesión").
    QCoro::Task<void> loginWithPin();
    QCoro::Task<void> loginWithPassword();

    // "Continuar con Google": logs in the registered user of the Google
    // account. While it runs the button waits and "Cancelar" ends it.
    QCoro::Task<void> loginWithGoogle();
    void cancelGoogleSignIn();
    bool isGoogleRunning() const { return googleRunning_; }

    // Where the waits after wrong attempts read the time; tests hold it still.
    void setClock(const Clock& clock);

private:
    void refreshTheme();
    void runRestore();
    void retry();
    void rebuild();
    void showPage(Page page);
    QWidget* buildForm();
    QWidget* buildErrorPage();
    void refreshTabs();
    void addAlternatives();
    void setGoogleRunning(bool running);
    // Shows the wait of each form under its button and counts it down.
    void refreshWaits();

    state::AppScope& scope_;
    Session& session_;

    bool restoring_ = true;
    std::optional<QString> restoreError_;
    Page page_ = Page::restoring;
    Tab tab_ = Tab::pin;

    QStackedWidget* stack_ = nullptr;
    QWidget* progressPage_ = nullptr;
    QWidget* errorPage_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* formPage_ = nullptr;
    QPointer<MainShell> shell_;
    QPointer<SetupWizard> wizard_;

    QPushButton* emailTab_ = nullptr;
    QPushButton* pinTab_ = nullptr;
    QWidget* tabPages_[2] = {};  // e-mail form, PIN form
    QLineEdit* email_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* pin_ = nullptr;
    QLabel* pinWait_ = nullptr;
    QLabel* passwordWait_ = nullptr;
    QTimer* waitTimer_ = nullptr;
    const Clock* clock_ = nullptr;
    QLabel* logo_ = nullptr;
    // Further ways in (Google sign-in, recovery) go below the forms.
    QVBoxLayout* alternatives_ = nullptr;
    QPushButton* googleButton_ = nullptr;
    QPushButton* googleCancelButton_ = nullptr;
    ButtonBusyIcon* googleBusy_ = nullptr;
    bool googleRunning_ = false;
    std::shared_ptr<GoogleSignInCancel> googleCancel_;
};

}  // namespace bk::app::ui
