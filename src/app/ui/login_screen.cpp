/*
 * Acts as the gate of the application: one stack shows progress, an error, the log-in form, the
 * setup wizard or the main shell. The constructor builds the fixed pages and starts the restore of
 * a remembered session; after that rebuild() derives the page from the restore state,
 * session_.currentUser and session_.usersExist, and showPage() carries it out. The log-in methods
 * do not switch pages themselves. They hand the user to the session, and the change signal of
 * currentUser leads back to rebuild(). Shell and wizard are created on entry and dropped on
 * leaving.
 */
#include "app/ui/login_screen.h"

#include <QButtonGroup>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/google_sign_in.h"
#include "app/credentials.h"
#include "app/login_throttle.h"
#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/app_logo.h"
#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/google_badge.h"
#include "app/ui/icons.h"
#include "app/ui/main_shell.h"
#include "app/ui/progress_ring.h"
#include "app/ui/recovery_dialog.h"
#include "app/ui/reset_dialog.h"
#include "app/ui/root_app.h"
#include "app/ui/setup_wizard.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/user_repository.h"
#include "data/database_service.h"
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/system/log_categories.h"

namespace bk::app::ui {

namespace {

constexpr int kCardMaxWidth = 440;
constexpr int kLogoSize = 72;
const QString kGoogleLabel = QStringLiteral("Continuar con Google");

QString key(const char* name) { return QString::fromLatin1(name); }

// Nobody is let in through it whether or not the removal reaches the disk;
// the next start simply checks it again.
void forgetSession(prefs::Preferences& prefs) {
    // A failed removal is only logged: if it escaped, restoreSession() would report it and the
    // user would get the error page instead of the log-in form.
    try {
        prefs.remove(key(prefs::keys::sessionUserId));
    } catch (const std::exception& e) {
        qCWarning(lcApp).noquote() << "session:" << errorText(e);
    }
}

// Holds one pixmap for the checked button and one for the unchecked, since they sit on different
// backgrounds. The colours are fixed at drawing time, so refreshTabs() asks for new icons after a
// theme change.
QIcon segmentIcon(const QString& name) {
    const ColorScheme& s = appliedTheme().scheme;
    QIcon icon;
    icon.addPixmap(materialPixmap(name, s.onPrimary, 18), QIcon::Normal, QIcon::On);
    icon.addPixmap(materialPixmap(name, s.onSurfaceVariant, 18), QIcon::Normal, QIcon::Off);
    return icon;
}

}  // namespace

// The return value carries only an error text. An empty optional means that the check ran through,
// whether or not somebody was let in; the outcome is in session.currentUser. Each early return
// before the last set() therefore leads to the log-in form, provided currentUser was empty before.
std::optional<QString> restoreSession(Session& session) {
    try {
        auto& prefs = prefs::Preferences::instance();
        // The default is true, so an installation that never stored this preference asks for a
        // log-in.
        if (prefs.getBool(key(prefs::keys::requireLoginOnStart), true)) {
            session.currentUser.set(std::nullopt);
            return std::nullopt;
        }
        if (!prefs.contains(key(prefs::keys::sessionUserId))) return std::nullopt;
        const std::optional<int64_t> id = Session::rememberedUser();
        if (!id) {
            // Not written by this installation: nobody comes back through it.
            forgetSession(prefs);
            return std::nullopt;
        }
        store::Database& db = data::database();
        const std::optional<data::User> user = data::users(db).get(*id);
        if (!user || !user->isActive) {
            // A deleted or deactivated user never comes back by itself.
            forgetSession(prefs);
            return std::nullopt;
        }
        // Who can change users, settings or the whole database always types
        // their credentials.
        if (isAdministrator(*user)) return std::nullopt;
        RoleRepository roles(db);
        // Asks for the permissions the user ends up with and not for the name of a role, so a
        // non-administrator is held back too if any one of these three codes was granted.
        const QSet<QString> codes = resolvePermissions(roles, *user);
        for (const char* code : {"users.manage", "backup.manage", "settings.manage"})
            if (codes.contains(QLatin1String(code))) return std::nullopt;
        session.currentUser.set(*user);
        return std::nullopt;
    } catch (const std::exception& e) {
        // Clears the user before reporting, so an error does not leave somebody half restored
        // behind the error page.
        session.currentUser.set(std::nullopt);
        return errorText(e);
    }
}

// The order matters. stack_ must exist before the page builders, which use it as parent, and all
// three pages before the signals are connected, because rebuild() writes to errorText_ and
// switches between them. runRestore() comes last as it calls rebuild() at once.
LoginScreen::LoginScreen(state::AppScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope), session_(scope.get<Session>()), clock_(&SystemClock::instance()) {
    setObjectName(QStringLiteral("bkLoginScreen"));
    waitTimer_ = new QTimer(this);
    waitTimer_->setInterval(1000);
    connect(waitTimer_, &QTimer::timeout, this, &LoginScreen::refreshWaits);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    column->addWidget(stack_);

    progressPage_ = progressPage(stack_);
    progressPage_->setObjectName(QStringLiteral("bkGateProgress"));
    stack_->addWidget(progressPage_);
    errorPage_ = buildErrorPage();
    stack_->addWidget(errorPage_);
    formPage_ = buildForm();
    stack_->addWidget(formPage_);
    stack_->setCurrentWidget(progressPage_);

    followTheme(scope_, this, [this] { refreshTheme(); });
    connect(&session_.currentUser, &state::Provider::changed, this, &LoginScreen::rebuild);
    connect(&session_.usersExist, &state::Provider::changed, this, &LoginScreen::rebuild);

    runRestore();
}

// A sign-in still waiting for Google is told to stop; its coroutine then finds its QPointer empty
// and touches nothing. The shell is shut down here, while this object is still whole, and deleted
// afterwards with the other children.
LoginScreen::~LoginScreen() {
    if (googleCancel_) googleCancel_->cancel();
    if (shell_) shell_->shutdown();
}

MainShell* LoginScreen::shell() const { return shell_; }

SetupWizard* LoginScreen::wizard() const { return wizard_; }

void LoginScreen::runRestore() {
    // Stays set until the restore is finished. restoreSession() changes currentUser, which can
    // call rebuild() in the middle of it; the flag keeps the progress page up until the result,
    // including any error, is known.
    restoring_ = true;
    restoreError_.reset();
    rebuild();
    // After the first frame, so the window shows the progress indicator first.
    QTimer::singleShot(0, this, [this] {
        restoreError_ = restoreSession(session_);
        restoring_ = false;
        rebuild();
    });
}

// Drops the cached answer on whether users exist, so it is asked again. The restore is repeated
// only if it was the part that failed; otherwise the page is simply chosen anew.
void LoginScreen::retry() {
    session_.usersExist.invalidate();
    if (restoreError_) runRestore();
    else rebuild();
}

// The first condition that holds wins: a running restore, then its error, then a logged-in user.
// Only without a user does it matter whether any exist, so a failure of that query does not
// disturb somebody already working in the shell. It can be called at any time, as it changes
// nothing but the page and the error text.
void LoginScreen::rebuild() {
    if (restoring_) return showPage(Page::restoring);
    if (restoreError_) {
        errorText_->setText(kGateErrorPrefix + *restoreError_);
        return showPage(Page::error);
    }
    if (session_.currentUser.value()) return showPage(Page::shell);
    const auto& exists = session_.usersExist.value();
    if (exists.isLoading()) return showPage(Page::loading);
    if (exists.hasError()) {
        errorText_->setText(kGateErrorPrefix + exists.error);
        return showPage(Page::error);
    }
    // The value is neither loading nor failed here, so data is filled. With no user at all there
    // is nobody to log in, and the wizard opens instead.
    showPage(*exists.data ? Page::form : Page::wizard);
}

// Drops the shell or wizard being left before the new page is put up. Calling it again with the
// same page is allowed: an existing shell or wizard is kept, along with whatever state it holds.
void LoginScreen::showPage(Page page) {
    const Page previous = page_;
    page_ = page;
    if (page != Page::shell && shell_) {
        // The shell may be running the slot that logged out: stop its jobs
        // now, delete it when control is back in the event loop.
        shell_->shutdown();
        stack_->removeWidget(shell_);
        shell_->hide();
        shell_->deleteLater();
        // Cleared at once although the object lives a little longer, so the next log-in builds a
        // new shell instead of reusing this one.
        shell_ = nullptr;
    }
    if (page != Page::wizard && wizard_) {
        stack_->removeWidget(wizard_);
        wizard_->hide();
        // Deferred like the shell's deletion, since one of the wizard's own handlers may have led
        // here.
        wizard_->deleteLater();
        wizard_ = nullptr;
    }
    switch (page) {
        case Page::restoring:
        case Page::loading: stack_->setCurrentWidget(progressPage_); break;
        case Page::error: stack_->setCurrentWidget(errorPage_); break;
        case Page::form:
            stack_->setCurrentWidget(formPage_);
            // Only on arrival from another page; a rebuild while the form is already up must not
            // pull the cursor out of the field in use.
            if (previous != Page::form) (tab_ == Tab::pin ? pin_ : email_)->setFocus();
            // Needs page_ to be set already, because the countdown timer only starts while the
            // form is the current page.
            refreshWaits();
            break;
        case Page::wizard:
            if (!wizard_) {
                wizard_ = new SetupWizard(scope_, stack_);
                stack_->addWidget(wizard_);
            }
            stack_->setCurrentWidget(wizard_);
            break;
        case Page::shell:
            // Whatever was typed into the hidden tab must not wait there for
            // the next person at the counter.
            password_->clear();
            pin_->clear();
            if (!shell_) {
                shell_ = new MainShell(scope_, stack_);
                stack_->addWidget(shell_);
            }
            stack_->setCurrentWidget(shell_);
            break;
    }
}

QWidget* LoginScreen::buildErrorPage() {
    auto* page = new QWidget(stack_);
    page->setObjectName(QStringLiteral("bkGateError"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(48, 24, 48, 24);
    column->setSpacing(16);
    column->addStretch(1);
    auto* icon = new QLabel(page);
    setThemedIcon(icon, QStringLiteral("error_outline"), QStringLiteral("error"), 48);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    errorText_ = new QLabel(page);
    errorText_->setObjectName(QStringLiteral("bkGateErrorText"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    // The text includes messages of exceptions; as plain text, any angle brackets in them are
    // shown and not read as markup.
    errorText_->setTextFormat(Qt::PlainText);
    column->addWidget(errorText_);
    auto* retryButton = new QPushButton(QStringLiteral("Reintentar"), page);
    setThemedIcon(retryButton, QStringLiteral("refresh"), QStringLiteral("onPrimary"));
    retryButton->setObjectName(QStringLiteral("bkGateRetry"));
    connect(retryButton, &QPushButton::clicked, this, &LoginScreen::retry);
    column->addWidget(retryButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Both tab forms are built once and live as long as the screen; changing tabs only shows one and
// hides the other. The members set here (email_, password_, pin_, the wait lines and tabPages_)
// are used without null checks elsewhere, so this must have run before a page is chosen.
QWidget* LoginScreen::buildForm() {
    auto* scroll = new QScrollArea(stack_);
    scroll->setObjectName(QStringLiteral("bkLoginForm"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* card = addCentredCard(scroll, QStringLiteral("bkLogin"), kCardMaxWidth);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(32, 32, 32, 28);
    column->setSpacing(14);

    logo_ = new QLabel(card);
    logo_->setFixedSize(kLogoSize, kLogoSize);
    logo_->setPixmap(appLogoPixmap(kLogoSize, kLogoSize / 2));
    column->addWidget(logo_, 0, Qt::AlignHCenter);

    auto* title = new QLabel(QString::fromUtf8(kAppTitle), card);
    title->setObjectName(QStringLiteral("bkLoginTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: bold;"));
    column->addWidget(title);
    auto* lead = new QLabel(QStringLiteral("Ingresa tus credenciales o PIN para iniciar el turno."), card);
    lead->setAlignment(Qt::AlignCenter);
    lead->setWordWrap(true);
    lead->setProperty(kRoleProperty, QStringLiteral("muted"));
    lead->setStyleSheet(QStringLiteral("font-size: 14px;"));
    column->addWidget(lead);
    column->addSpacing(4);

    // The two-segment tab selector.
    auto* segments = new QFrame(card);
    segments->setObjectName(QStringLiteral("bkLoginSegments"));
    // The colours are palette() references and not fixed values, so these rules need no rebuilding
    // for a light or dark palette.
    segments->setStyleSheet(QStringLiteral(
        "QFrame#bkLoginSegments { border: 1px solid palette(dark); border-radius: 21px; background: transparent; }"
        "QFrame#bkLoginSegments QPushButton { background: transparent; color: palette(text); border-radius: 18px;"
        " padding: 8px 10px; font-weight: 500; }"
        "QFrame#bkLoginSegments QPushButton:hover:!checked { background: palette(midlight); }"
        "QFrame#bkLoginSegments QPushButton:checked { background: palette(highlight);"
        " color: palette(highlighted-text); }"));
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(2, 2, 2, 2);
    segmentRow->setSpacing(2);
    emailTab_ = new QPushButton(QStringLiteral("Email && Clave"), segments);  // "&&": a plain ampersand
    emailTab_->setObjectName(QStringLiteral("bkLoginTabEmail"));
    pinTab_ = new QPushButton(QStringLiteral("PIN de Caja"), segments);
    pinTab_->setObjectName(QStringLiteral("bkLoginTabPin"));
    // A button group is exclusive by default: checking one segment releases the other, and a click
    // on the checked one leaves it checked.
    auto* group = new QButtonGroup(segments);
    for (QPushButton* b : {emailTab_, pinTab_}) {
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        group->addButton(b);
        segmentRow->addWidget(b, 1);
    }
    connect(emailTab_, &QPushButton::clicked, this, [this] { selectTab(Tab::password); });
    connect(pinTab_, &QPushButton::clicked, this, [this] { selectTab(Tab::pin); });
    column->addWidget(segments);
    column->addSpacing(4);

    // E-mail and password.
    auto* emailPage = new QWidget(card);
    auto* emailColumn = new QVBoxLayout(emailPage);
    emailColumn->setContentsMargins(0, 0, 0, 0);
    emailColumn->setSpacing(12);
    FormField emailField = makeFormField(QStringLiteral("Correo Electrónico"), QStringLiteral("bkLoginEmail"), emailPage);
    email_ = emailField.edit;
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    addLeadingIcon(email_, QStringLiteral("email"));
    FormField passwordField = makeFormField(QStringLiteral("Contraseña"), QStringLiteral("bkLoginPassword"), emailPage);
    password_ = passwordField.edit;
    addLeadingIcon(password_, QStringLiteral("lock"));
    addVisibilityToggle(password_, QStringLiteral("bkLoginPasswordEye"));
    auto* loginButton = new QPushButton(QStringLiteral("Iniciar Sesión"), emailPage);
    setThemedIcon(loginButton, QStringLiteral("login"), QStringLiteral("onPrimary"));
    loginButton->setObjectName(QStringLiteral("bkLoginPasswordButton"));
    loginButton->setMinimumHeight(44);
    emailColumn->addWidget(emailField.container);
    emailColumn->addWidget(passwordField.container);
    emailColumn->addSpacing(4);
    emailColumn->addWidget(loginButton);
    passwordWait_ = errorLine(emailPage, QStringLiteral("bkLoginPasswordWait"));
    emailColumn->addWidget(passwordWait_);
    emailColumn->addStretch(1);
    connect(loginButton, &QPushButton::clicked, this, [this] { loginWithPassword(); });
    // Enter submits from the e-mail field as well; with the password still empty that ends in the
    // warning about missing credentials.
    connect(email_, &QLineEdit::returnPressed, this, [this] { loginWithPassword(); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { loginWithPassword(); });
    tabPages_[0] = emailPage;

    // Cashier PIN.
    auto* pinPage = new QWidget(card);
    auto* pinColumn = new QVBoxLayout(pinPage);
    pinColumn->setContentsMargins(0, 0, 0, 0);
    pinColumn->setSpacing(12);
    FormField pinField = makeFormField(QStringLiteral("Ingresa tu PIN de Caja"), QStringLiteral("bkLoginPin"), pinPage,
                                       QStringLiteral("Código numérico de 4 a 6 dígitos asignado por el Admin"));
    pin_ = pinField.edit;
    pin_->setPlaceholderText(QStringLiteral("••••"));
    pin_->setMaxLength(6);
    // Digits only, at most six. The pattern also accepts the empty text, so the field can be
    // cleared and typed into one digit at a time.
    pin_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), pin_));
    pin_->setInputMethodHints(Qt::ImhDigitsOnly);
    pin_->setAlignment(Qt::AlignCenter);
    pin_->setMinimumHeight(52);
    QFont pinFont = pin_->font();
    pinFont.setPixelSize(28);
    pinFont.setBold(true);
    pinFont.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    pin_->setFont(pinFont);
    // 8226 is the decimal code of the bullet character, the sign used in the placeholder, so
    // hidden digits look the same as the hint.
    pin_->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    addVisibilityToggle(pin_, QStringLiteral("bkLoginPinEye"));
    // As wide as the eye button on the other side, so the digits sit in the middle.
    pin_->setTextMargins(32, 0, 0, 0);
    pinField.helper->setAlignment(Qt::AlignCenter);
    pinField.label->setAlignment(Qt::AlignCenter);
    auto* unlockButton = new QPushButton(QStringLiteral("Desbloquear Terminal"), pinPage);
    setThemedIcon(unlockButton, QStringLiteral("arrow_forward"), QStringLiteral("onPrimary"));
    unlockButton->setObjectName(QStringLiteral("bkLoginPinButton"));
    unlockButton->setMinimumHeight(44);
    pinColumn->addWidget(pinField.container);
    pinColumn->addSpacing(4);
    pinColumn->addWidget(unlockButton);
    pinWait_ = errorLine(pinPage, QStringLiteral("bkLoginPinWait"));
    pinColumn->addWidget(pinWait_);
    pinColumn->addStretch(1);
    connect(unlockButton, &QPushButton::clicked, this, [this] { loginWithPin(); });
    connect(pin_, &QLineEdit::returnPressed, this, [this] { loginWithPin(); });
    tabPages_[1] = pinPage;
    // Only the selected tab's form is shown, so the card takes its height.
    column->addWidget(emailPage);
    column->addWidget(pinPage);

    alternatives_ = new QVBoxLayout;
    alternatives_->setSpacing(8);
    column->addLayout(alternatives_);
    addAlternatives();


    // Has to come after both pages and both segment buttons exist, as it hides one page and checks
    // one button; until then neither reflects tab_.
    refreshTabs();
    return scroll;
}

// Adds the other ways in below the tabs. It takes the card from the parent of the first tab page
// and fills alternatives_, so buildForm() must have set both before calling it.
void LoginScreen::addAlternatives() {
    QWidget* card = tabPages_[0]->parentWidget();

    auto* divider = new QWidget(card);
    auto* dividerRow = new QHBoxLayout(divider);
    dividerRow->setContentsMargins(0, 8, 0, 4);
    dividerRow->setSpacing(10);
    // Makes a new line on each call, because the divider needs two of them, one on either side of
    // the words. Their equal stretch keeps the words centred.
    auto line = [divider] {
        auto* l = new QFrame(divider);
        l->setFixedHeight(1);
        l->setStyleSheet(QStringLiteral("background: palette(mid); border: none;"));
        return l;
    };
    auto* words = new QLabel(QStringLiteral("O inicia con tu cuenta"), divider);
    words->setProperty(kRoleProperty, QStringLiteral("muted"));
    words->setStyleSheet(QStringLiteral("font-size: 13px;"));
    dividerRow->addWidget(line(), 1, Qt::AlignVCenter);
    dividerRow->addWidget(words);
    dividerRow->addWidget(line(), 1, Qt::AlignVCenter);
    alternatives_->addWidget(divider);

    googleButton_ = makeGoogleButton(kGoogleLabel, QStringLiteral("bkLoginGoogle"), card);
    googleBusy_ = new ButtonBusyIcon(googleButton_);
    connect(googleButton_, &QPushButton::clicked, this, [this] { loginWithGoogle(); });
    alternatives_->addWidget(googleButton_);
    googleCancelButton_ = new QPushButton(QStringLiteral("Cancelar"), card);
    googleCancelButton_->setObjectName(QStringLiteral("bkLoginGoogleCancel"));
    googleCancelButton_->setProperty(kVariantProperty, QStringLiteral("text"));
    // Appears only while a Google sign-in is running; setGoogleRunning() shows and hides it.
    googleCancelButton_->hide();
    connect(googleCancelButton_, &QPushButton::clicked, this, &LoginScreen::cancelGoogleSignIn);
    alternatives_->addWidget(googleCancelButton_, 0, Qt::AlignHCenter);

    // These two wrap on a narrow window instead of widening the card.
    auto* recover = new WrappingButton(QStringLiteral("¿Olvidaste la clave? Recuperar con código"), card);
    recover->setObjectName(QStringLiteral("bkLoginRecover"));
    recover->setProperty(kVariantProperty, QStringLiteral("text"));
    setThemedIcon(recover, QStringLiteral("help_outline"), QStringLiteral("onSurfaceVariant"));
    connect(recover, &QPushButton::clicked, this, [this] { openRecoveryDialog(this, scope_); });
    alternatives_->addWidget(recover);

    auto* reset = new WrappingButton(QStringLiteral("Olvidé mis accesos (Reiniciar y Asistente Inicial)"), card);
    reset->setObjectName(QStringLiteral("bkLoginReset"));
    reset->setProperty(kVariantProperty, QStringLiteral("text"));
    setThemedIcon(reset, QStringLiteral("refresh"), QStringLiteral("onSurfaceVariant"));
    connect(reset, &QPushButton::clicked, this, [this] { resetFromLogin(this, scope_); });
    alternatives_->addWidget(reset);
}

// tab_ is set first because refreshTabs() reads it, and the focus comes last, when the field's
// page is visible. What was typed in the other tab is kept until the shell opens.
void LoginScreen::selectTab(Tab tab) {
    tab_ = tab;
    refreshTabs();
    (tab_ == Tab::pin ? pin_ : email_)->setFocus();
}

// Brings buttons, icons and pages in line with tab_. It may run at any time: setChecked() does not
// emit clicked(), so selectTab() is not called again from here.
void LoginScreen::refreshTabs() {
    emailTab_->setChecked(tab_ == Tab::password);
    pinTab_->setChecked(tab_ == Tab::pin);
    emailTab_->setIcon(segmentIcon(QStringLiteral("email")));
    pinTab_->setIcon(segmentIcon(QStringLiteral("dialpad")));
    tabPages_[0]->setVisible(tab_ == Tab::password);
    tabPages_[1]->setVisible(tab_ == Tab::pin);
}

// The logo and the segment icons are set as ready pixmaps without the themed-icon properties, so
// refreshThemedIcons() passes them by and they are redrawn separately.
void LoginScreen::refreshTheme() {
    refreshThemedIcons(this);
    logo_->setPixmap(appLogoPixmap(kLogoSize, kLogoSize / 2));
    refreshTabs();
}

// The check may suspend this coroutine while the screen is destroyed, so self is taken before the
// wait and tested after it, ahead of any access to a member. The order of steps is: reject empty
// input, respect a running wait, ask the repository, then record the outcome.
QCoro::Task<void> LoginScreen::loginWithPin() {
    QPointer<LoginScreen> self(this);
    const QString pin = pin_->text().trimmed();
    if (pin.isEmpty()) {
        showSnackBar(this, kPinEmptyText, SnackKind::warning);
        co_return;
    }
    LoginThrottle throttle(LoginThrottle::Form::pin, *clock_);
    // Checked before the repository is asked, so an attempt made during the wait is neither
    // compared nor counted as another failure.
    if (const int wait = throttle.secondsLeft(); wait > 0) {
        showSnackBar(this, tooManyAttemptsText(wait), SnackKind::warning);
        pin_->selectAll();
        refreshWaits();
        co_return;
    }
    PinAuthResult result;
    try {
        result = co_await scope_.get<UserProviders>().repository().authenticatePin(pin);
    } catch (const std::exception& e) {
        // Members may be gone here too, hence the test. An exception is not recorded as a failure:
        // it says that the check could not be made, not that the PIN was wrong.
        if (self) showSnackBar(this, kLoginErrorPrefix + errorText(e), SnackKind::error);
        co_return;
    }
    if (!self) co_return;
    if (!result.user) {
        // Recorded before refreshWaits() below, so that a wait caused by this very attempt is
        // shown straight away.
        throttle.recordFailure();
        showSnackBar(this, result.message.value_or(kPinNoMatchText), SnackKind::error);
        // The PIN stays, selected, so the next one typed replaces it.
        pin_->setFocus();
        pin_->selectAll();
        refreshWaits();
        co_return;
    }
    throttle.recordSuccess();
    pin_->clear();
    // Comes last, after the field is emptied: the change of user makes rebuild() replace the form
    // with the shell.
    session_.setSessionUser(*result.user);
}

// Follows the same steps as loginWithPin(), with its own throttle form, so a wait on one tab does
// not block the other. The e-mail is trimmed and stays in its field after a log-in; only the
// password is cleared.
QCoro::Task<void> LoginScreen::loginWithPassword() {
    QPointer<LoginScreen> self(this);
    const QString email = email_->text().trimmed();
    const QString password = password_->text();  // compared as typed
    if (email.isEmpty() || password.isEmpty()) {
        showSnackBar(this, kCredentialsEmptyText, SnackKind::warning);
        co_return;
    }
    LoginThrottle throttle(LoginThrottle::Form::password, *clock_);
    if (const int wait = throttle.secondsLeft(); wait > 0) {
        showSnackBar(this, tooManyAttemptsText(wait), SnackKind::warning);
        refreshWaits();
        co_return;
    }
    std::optional<data::User> user;
    try {
        user = co_await scope_.get<UserProviders>().repository().authenticatePassword(email, password);
    } catch (const std::exception& e) {
        if (self) showSnackBar(this, kLoginErrorPrefix + errorText(e), SnackKind::error);
        co_return;
    }
    if (!self) co_return;
    if (!user) {
        throttle.recordFailure();
        // The empty result does not tell an unknown e-mail from a wrong password, so one text
        // covers both.
        showSnackBar(this, kCredentialsWrongText, SnackKind::error);
        refreshWaits();
        co_return;
    }
    throttle.recordSuccess();
    password_->clear();
    session_.setSessionUser(*user);
}

// Only the address is kept, so the clock must outlive the screen or be replaced before it goes.
// The waits are worked out again at once, since another clock can change how much is left.
void LoginScreen::setClock(const Clock& clock) {
    clock_ = &clock;
    refreshWaits();
}

// Shows the seconds left on each form and runs the timer only while there is something to count.
// Every reading makes a new LoginThrottle, so the attempts must be kept outside that object.
void LoginScreen::refreshWaits() {
    const int pinWait = LoginThrottle(LoginThrottle::Form::pin, *clock_).secondsLeft();
    const int passwordWait = LoginThrottle(LoginThrottle::Form::password, *clock_).secondsLeft();
    // An empty text stands for no wait, so the line is cleared by the same call that fills it.
    setError(pinWait_, pinWait > 0 ? tooManyAttemptsText(pinWait) : QString());
    setError(passwordWait_, passwordWait > 0 ? tooManyAttemptsText(passwordWait) : QString());
    // Either wait is enough, as the user can change tabs while it runs. With 5 seconds left on the
    // PIN and 0 on the password the timer ticks on until both are 0. After leaving the form, the
    // next tick finds another page and stops it.
    const bool waiting = (pinWait > 0 || passwordWait > 0) && page_ == Page::form;
    // Not restarted while active, since start() would begin the one-second interval again and
    // delay the next tick.
    if (waiting && !waitTimer_->isActive()) waitTimer_->start();
    if (!waiting) waitTimer_->stop();
}

// Keeps the flag, the button's look and the cancel button together. The flag is also what turns
// away a second sign-in, so each start needs its matching call with false.
void LoginScreen::setGoogleRunning(bool running) {
    googleRunning_ = running;
    if (running) {
        // A small progress circle in place of the label.
        googleButton_->setText({});
        googleBusy_->start();
    } else {
        googleBusy_->stop();
        googleButton_->setText(kGoogleLabel);
    }
    googleCancelButton_->setVisible(running);
}

// Only passes on the request. The button returns to normal when signIn() comes back and
// loginWithGoogle() clears the state.
void LoginScreen::cancelGoogleSignIn() {
    if (googleCancel_) googleCancel_->cancel();
}

QCoro::Task<void> LoginScreen::loginWithGoogle() {
    // The button stays clickable during a sign-in; further clicks end here.
    if (googleRunning_) co_return;
    QPointer<LoginScreen> self(this);
    auto& service = scope_.get<GoogleSignInService>();
    // A new token for each attempt, so an earlier cancel does not affect this one. It is shared
    // with the service: the cancel button and the destructor reach the running sign-in through it.
    googleCancel_ = std::make_shared<GoogleSignInCancel>();
    setGoogleRunning(true);
    const GoogleSignInResult result = co_await service.signIn(googleCancel_);
    // Tested before the token and the button are touched, as the screen may have been closed while
    // the browser was open.
    if (!self) co_return;
    googleCancel_.reset();
    setGoogleRunning(false);
    // A success without a usable e-mail is treated like an aborted sign-in, because the user is
    // looked up from this result. An address of blanks only counts as missing.
    if (!result.success || !result.email || result.email->trimmed().isEmpty()) {
        showSnackBar(this, result.message.value_or(kGoogleAbortedText), SnackKind::warning);
        co_return;
    }
    try {
        // Finding the account can fail even though Google accepted the sign-in. The exception
        // becomes a message, no user is set, and the form stays.
        const data::User user = googleLoginUser(data::database(), result);
        session_.setSessionUser(user);
    } catch (const std::exception& e) {
        showSnackBar(this, kGoogleLoginErrorPrefix + errorText(e), SnackKind::error);
    }
}

}  // namespace bk::app::ui
