/*
 * Asks for an administrator's credentials and, once the dialog is accepted, starts the reset with
 * them. The dialog's finished signal leads to a handler that reads both fields and passes them to
 * the coroutine, which awaits the recovery service and shows the outcome. The dialog may be gone
 * before the reset ends, so notices go to the screen beneath it, and the scope must outlive both.
 */
#include "app/ui/reset_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/admin_recovery.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "platform/core/errors.h"
#include "platform/state/providers.h"

namespace bk::app::ui {

namespace {
constexpr int kWantedWidth = 440;
const QColor kDangerRed(0xD3, 0x2F, 0x2F);
const QString kTitle = QStringLiteral("Restablecer Sistema");
}  // namespace

QDialog* resetFromLogin(QWidget* screen, state::AppScope& scope) {
    auto* dialog = new QDialog(screen);
    dialog->setObjectName(QStringLiteral("bkResetDialog"));
    // Closing only schedules the deletion, so the fields can still be read while finished is being
    // handled.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(kTitle);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFixedWidth(responsiveDialogWidth(screen, kWantedWidth));

    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(14);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* icon = new QLabel(dialog);
    icon->setPixmap(materialPixmap(QStringLiteral("warning"), kDangerRed, 26));
    auto* title = new QLabel(kTitle, dialog);
    title->setObjectName(QStringLiteral("bkResetTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto* text = plainLabel(QStringLiteral("Esta acción borrará TODA la base de datos local (ventas, inventario, "
                                           "clientes y usuarios).\n\nPara continuar ingresá las credenciales de un "
                                           "Administrador."),
                            dialog);
    text->setObjectName(QStringLiteral("bkResetText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    column->addWidget(text);

    FormField email = makeFormField(QStringLiteral("Email de Administrador"), QStringLiteral("bkResetEmail"), dialog);
    email.edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    addLeadingIcon(email.edit, QStringLiteral("email"));
    FormField password = makeFormField(QStringLiteral("Contraseña"), QStringLiteral("bkResetPassword"), dialog);
    password.edit->setEchoMode(QLineEdit::Password);
    addLeadingIcon(password.edit, QStringLiteral("lock"));
    column->addWidget(email.container);
    column->addWidget(password.container);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), dialog);
    cancel->setObjectName(QStringLiteral("bkResetCancel"));
    cancel->setProperty(kVariantProperty, QStringLiteral("text"));
    auto* confirm = new QPushButton(QStringLiteral("Restablecer"), dialog);
    confirm->setObjectName(QStringLiteral("bkResetConfirm"));
    // The hover colour is worked out from the base one: darker(115) divides its brightness by
    // 1.15, so 211 (0xD3) becomes about 183.
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }"
                                          "QPushButton:hover { background: %2; }")
                               .arg(kDangerRed.name(), kDangerRed.darker(115).name()));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);

    QLineEdit* emailEdit = email.edit;
    QLineEdit* passwordEdit = password.edit;
    QPointer<QWidget> owner(screen);
    // Only "Restablecer" goes on; the dialog and its inputs go in every case.
    state::AppScope* scopePtr = &scope;
    // "Cancelar", Escape and the window's close button all end as Rejected and stop at the first
    // check. The email loses its surrounding spaces; the password goes exactly as typed, since a
    // space may belong to it. The returned task is dropped: a QCoro task starts at once and runs
    // on without its handle.
    QObject::connect(dialog, &QDialog::finished, dialog, [scopePtr, owner, emailEdit, passwordEdit](int result) {
        if (result != QDialog::Accepted || !owner) return;
        runResetFromLogin(owner, *scopePtr, emailEdit->text().trimmed(), passwordEdit->text());
    });
    // Returns at once, so the answer arrives only through the finished handler.
    dialog->open();
    return dialog;
}

// The strings come by value because the coroutine outlives the caller's temporaries: a reference
// to them would dangle after the first wait.
QCoro::Task<void> runResetFromLogin(QWidget* screen, state::AppScope& scope, QString email, QString password) {
    QPointer<QWidget> owner(screen);
    auto& service = scope.get<AdminRecoveryService>();
    try {
        const bool done = co_await service.resetFromLogin(std::move(email), std::move(password));
        // The screen may have been destroyed during the wait; the service has answered by then, so
        // only the notice is dropped.
        if (!owner) co_return;
        if (done) showSnackBar(owner, kResetDoneText, SnackKind::success);
        else showSnackBar(owner, kResetRefusedText, SnackKind::error);
    } catch (const std::exception& e) {
        // A refusal comes back as false, a failure as an exception. This path can follow a wait
        // too, so the screen is checked again.
        if (owner) showSnackBar(owner, kResetErrorPrefix + errorText(e), SnackKind::error);
    }
}

}  // namespace bk::app::ui
