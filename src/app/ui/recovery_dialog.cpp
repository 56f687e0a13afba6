/*
 * Leads the user through a recovery in two steps, both decided by AdminRecoveryService. The first
 * checks the code against the account key and keeps the administrators it returned together with
 * the accepted code; the second sends that code with the chosen administrator and the new
 * credentials. showStep switches the page, and the button row follows by signal. Refusals and
 * exceptions both end in setError and leave the step as it is. The function that opens the dialog
 * reads isDone() when it finishes, to tell a recovery from a cancel.
 */
#include "app/ui/recovery_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/admin_recovery.h"
#include "app/ui/form_field.h"
#include "app/ui/layout.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "platform/core/errors.h"
#include "platform/state/providers.h"

namespace bk::app::ui {

namespace {

constexpr int kWantedWidth = 440;
const QString kStep1Title = QStringLiteral("Recuperar clave");
const QString kStep2Title = QStringLiteral("Nueva clave de administrador");

QPushButton* textButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setProperty(kVariantProperty, QStringLiteral("text"));
    return button;
}

// Both buttons pass from the dialog to the row, so they show and hide with it when the stack of
// rows changes.
QWidget* buttonRow(QWidget* parent, QPushButton* cancel, QPushButton* main) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->addStretch(1);
    cancel->setParent(row);
    main->setParent(row);
    layout->addWidget(cancel);
    layout->addWidget(main);
    return row;
}

}  // namespace

RecoveryDialog::RecoveryDialog(state::AppScope& scope, QString accountKey, QWidget* parent)
    : QDialog(parent), scope_(scope), accountKey_(std::move(accountKey)) {
    setObjectName(QStringLiteral("bkRecoveryDialog"));
    setWindowTitle(kStep1Title);
    setFixedWidth(responsiveDialogWidth(parent, kWantedWidth));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(14);
    title_ = new QLabel(kStep1Title, this);
    title_->setObjectName(QStringLiteral("bkRecoveryTitle"));
    title_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    column->addWidget(title_);

    pages_ = new QStackedWidget(this);
    // The order fixes the indexes: showStep shows page step - 1. Both builders also fill the field
    // pointers that the connections below and showStep use, so they have to run first.
    pages_->addWidget(buildCodeStep());
    pages_->addWidget(buildCredentialsStep());
    column->addWidget(pages_);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("bkRecoveryError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 13px;"));
    error_->hide();
    column->addWidget(error_);

    auto* cancel1 = textButton(QStringLiteral("Cancelar"), QStringLiteral("bkRecoveryCancel"), this);
    validate_ = new QPushButton(QStringLiteral("Validar código"), this);
    validate_->setObjectName(QStringLiteral("bkRecoveryValidate"));
    validate_->setDefault(true);
    auto* cancel2 = textButton(QStringLiteral("Cancelar"), QStringLiteral("bkRecoveryCancel2"), this);
    save_ = new QPushButton(QStringLiteral("Guardar clave"), this);
    save_->setObjectName(QStringLiteral("bkRecoverySave"));
    auto* buttons = new QStackedWidget(this);
    // The rows are added in the same order as the pages, because the page's index is passed on
    // directly as the row's index.
    buttons->addWidget(buttonRow(buttons, cancel1, validate_));
    buttons->addWidget(buttonRow(buttons, cancel2, save_));
    // A fixed height keeps the button row from taking space that belongs to the pages.
    buttons->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(buttons);
    connect(pages_, &QStackedWidget::currentChanged, buttons, &QStackedWidget::setCurrentIndex);

    connect(cancel1, &QPushButton::clicked, this, &QDialog::reject);
    connect(cancel2, &QPushButton::clicked, this, &QDialog::reject);
    connect(validate_, &QPushButton::clicked, this, &RecoveryDialog::validateRecoveryCode);
    connect(code_, &QLineEdit::returnPressed, this, &RecoveryDialog::validateRecoveryCode);
    // The task returned is dropped. The coroutine starts at once and runs on without it, so nobody
    // would receive an exception from it; it turns those of the service into error text itself.
    connect(save_, &QPushButton::clicked, this, [this] { recoverAdministrator(); });

    showStep(1);
}

QWidget* RecoveryDialog::buildCodeStep() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* text = plainLabel(QStringLiteral("Pega el código que te generó el panel de administración. Válido 24 horas "
                                           "y de un solo uso."),
                            page);
    text->setObjectName(QStringLiteral("bkRecoveryText"));
    text->setWordWrap(true);
    column->addWidget(text);
    FormField code = makeFormField(QStringLiteral("Código de recuperación (RST-...)"), QStringLiteral("bkRecoveryCode"), page);
    code_ = code.edit;
    addLeadingIcon(code_, QStringLiteral("vpn_key"));
    column->addWidget(code.container);
    return page;
}

QWidget* RecoveryDialog::buildCredentialsStep() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Both ways to show the administrator are built here, a label for one and a drop-down for
    // several; showStep picks which is visible once the list is known.
    singleAdmin_ = new QLabel(page);
    singleAdmin_->setObjectName(QStringLiteral("bkRecoveryAdminName"));
    singleAdmin_->setTextFormat(Qt::PlainText);
    singleAdmin_->setStyleSheet(QStringLiteral("font-weight: bold;"));
    column->addWidget(singleAdmin_);
    chooseLabel_ = new QLabel(QStringLiteral("Administrador a recuperar:"), page);
    chooseLabel_->setStyleSheet(QStringLiteral("font-weight: bold;"));
    column->addWidget(chooseLabel_);
    adminChoice_ = new QComboBox(page);
    adminChoice_->setObjectName(QStringLiteral("bkRecoveryAdminChoice"));
    adminChoice_->setMinimumHeight(40);
    chooseLabel_->setBuddy(adminChoice_);
    column->addWidget(adminChoice_);

    FormField password = makeFormField(QStringLiteral("Nueva clave"), QStringLiteral("bkRecoveryPassword"), page);
    password_ = password.edit;
    password_->setEchoMode(QLineEdit::Password);
    addLeadingIcon(password_, QStringLiteral("lock"));
    FormField repeated = makeFormField(QStringLiteral("Repetir clave"), QStringLiteral("bkRecoveryRepeat"), page);
    repeated_ = repeated.edit;
    repeated_->setEchoMode(QLineEdit::Password);
    addLeadingIcon(repeated_, QStringLiteral("lock"));
    FormField pin = makeFormField(QStringLiteral("Nuevo PIN de caja (4 a 6 dígitos)"), QStringLiteral("bkRecoveryPin"), page);
    pin_ = pin.edit;
    pin_->setMaxLength(6);
    // The pattern limits typing to digits and has to accept unfinished input, so it cannot ask for
    // four: "123" passes here and goes to the service as it is.
    pin_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), pin_));
    pin_->setInputMethodHints(Qt::ImhDigitsOnly);
    addLeadingIcon(pin_, QStringLiteral("dialpad"));
    for (const FormField& f : {password, repeated, pin}) column->addWidget(f.container);
    return page;
}

QString RecoveryDialog::errorLine() const { return error_->text(); }

// An empty text clears and hides the line. The size is adjusted each time because the wrapped line
// changes the height the dialog needs.
void RecoveryDialog::setError(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
    adjustSize();
}

// Step 2 reads admins_, so the list must be filled before this is called with 2.
void RecoveryDialog::showStep(int step) {
    step_ = step;
    const QString title = step == 1 ? kStep1Title : kStep2Title;
    title_->setText(title);
    setWindowTitle(title);
    pages_->setCurrentIndex(step - 1);
    // The stacked pages take the height of the shown one.
    for (int i = 0; i < pages_->count(); ++i)
        pages_->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == step - 1 ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // The default button moves with the step, so Enter acts on the button that is visible.
    save_->setDefault(step == 2);
    validate_->setDefault(step == 1);
    if (step == 2) {
        const bool several = admins_.size() > 1;
        singleAdmin_->setVisible(!several);
        chooseLabel_->setVisible(several);
        adminChoice_->setVisible(several);
        // The drop-down is filled even when it stays hidden, because recoverAdministrator takes
        // the choice from its index. One administrator gives index 0 behind the name label, two
        // show the drop-down with the first chosen, and none gives index -1.
        adminChoice_->clear();
        for (const data::User& admin : admins_) adminChoice_->addItem(admin.name, QVariant::fromValue<qint64>(admin.id));
        adminChoice_->setCurrentIndex(admins_.empty() ? -1 : 0);
        if (!admins_.empty()) singleAdmin_->setText(QStringLiteral("Usuario: ") + admins_.front().name);
        password_->setFocus();
    } else {
        code_->setFocus();
    }
    adjustSize();
}

void RecoveryDialog::validateRecoveryCode() {
    // A call after the move to step 2 is ignored, so it cannot replace the accepted code and its
    // administrators.
    if (step_ != 1) return;
    const QString code = code_->text().trimmed();
    RecoveryCheck check;
    try {
        check = scope_.get<AdminRecoveryService>().validateRecoveryCode(code, accountKey_);
    } catch (const std::exception& e) {
        setError(errorText(e));
        return;
    }
    if (check.error) {
        setError(*check.error);
        return;
    }
    // State is stored only after the check has passed. The trimmed code is kept apart from the
    // field, so step 2 sends exactly the text that was checked.
    admins_ = std::move(check.administrators);
    validatedCode_ = code;
    setError({});
    showStep(2);
}

QCoro::Task<void> RecoveryDialog::recoverAdministrator() {
    // saving_ stays true while the service works, so a second call during the wait does nothing;
    // the button is disabled for the same time.
    if (step_ != 2 || saving_) co_return;
    // The user can close the dialog during the wait, and it may then be deleted. This pointer
    // turns null in that case, so it has to be tested after the co_await before any member is
    // touched.
    QPointer<RecoveryDialog> self(this);
    std::optional<qint64> adminId;
    const int index = adminChoice_->currentIndex();
    // An index of -1, or one past the list, leaves the id empty, and the service is called without
    // an administrator.
    if (index >= 0 && index < static_cast<int>(admins_.size())) adminId = admins_[static_cast<size_t>(index)].id;

    auto& service = scope_.get<AdminRecoveryService>();
    saving_ = true;
    save_->setEnabled(false);
    std::optional<QString> error;
    try {
        error = co_await service.recoverAdministrator(adminId, password_->text(), repeated_->text(), pin_->text(),
                                                      validatedCode_);
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    if (!self) co_return;
    saving_ = false;
    // The button comes back before the result is looked at, so after a refusal the user can
    // correct the fields and try again.
    save_->setEnabled(true);
    if (error) {
        setError(*error);
        co_return;
    }
    // Must come before accept(), which emits finished; the handler in openRecoveryDialog reads
    // this flag to decide on the green notice.
    done_ = true;
    accept();
}

RecoveryDialog* openRecoveryDialog(QWidget* screen, state::AppScope& scope) {
    auto& service = scope.get<AdminRecoveryService>();
    // Checked before anything is built, so callers have to expect null.
    if (service.verificationKey().isEmpty()) {
        showSnackBar(screen, kRecoveryUnavailableText, SnackKind::warning);
        return nullptr;
    }
    auto* dialog = new RecoveryDialog(scope, service.accountKey(), screen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The screen may be gone by the time the dialog finishes, and then no notice is shown.
    QPointer<QWidget> owner(screen);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, owner](int) {
        if (dialog->isDone() && owner) showSnackBar(owner, kRecoveryDoneText, SnackKind::success);
    });
    dialog->open();
    return dialog;
}

}  // namespace bk::app::ui
