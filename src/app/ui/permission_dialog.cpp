/*
 * Builds the notice on the heap as a lock and title row, a body and one closing button, then
 * returns it already open. The caller does not wait for the user: control comes back at once and
 * the dialog frees itself after closing, so the returned pointer must not be used past that
 * moment.
 */
#include "app/ui/permission_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/plain_text.h"
#include "app/ui/theme_style.h"

namespace bk::app::ui {

namespace {
constexpr int kWantedWidth = 420;
const QColor kLockRed(0xF4, 0x43, 0x36);
}  // namespace

QDialog* showPermissionDenied(QWidget* parent, const QString& bodyText) {
    const QString title = QString::fromUtf8(kPermissionDeniedTitle);
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("bkPermissionDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setFixedWidth(responsiveDialogWidth(parent, kWantedWidth));

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* lock = new QLabel(dialog);
    lock->setObjectName(QStringLiteral("bkPermissionLock"));
    lock->setPixmap(materialPixmap(QStringLiteral("lock"), kLockRed, 26));
    QLabel* titleLabel = plainLabel(title, dialog);
    titleLabel->setObjectName(QStringLiteral("bkPermissionTitle"));
    titleLabel->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    titleRow->addWidget(lock);
    // The stretch of 1 gives the title all the spare width, so the lock stays at its own size on
    // the left.
    titleRow->addWidget(titleLabel, 1);
    layout->addLayout(titleRow);

    auto* body = plainLabel(bodyText, dialog);
    body->setObjectName(QStringLiteral("bkPermissionBody"));
    body->setTextFormat(Qt::PlainText);
    // The dialog's width is fixed, so a long body has to wrap and make the dialog taller.
    body->setWordWrap(true);
    layout->addWidget(body);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("Entendido"), dialog);
    ok->setProperty(kVariantProperty, QStringLiteral("text"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // Unlike exec(), open() starts no nested event loop, so the code after the call runs while the
    // notice is still showing.
    dialog->open();
    return dialog;
}

}  // namespace bk::app::ui
