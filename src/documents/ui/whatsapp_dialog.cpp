// Sending a receipt as a WhatsApp message: the recipient's number, the
// editable message, and the click-to-chat link.

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "documents/sale_document_service.h"
#include "documents/ui/dialog_support.h"
#include "documents/ui/material_colors.h"
#include "platform/system/url_launcher.h"
#include "documents/whatsapp_receipt.h"

namespace bk::documents {

namespace {

// Width in pixels shared by the content column and the wrapping of the buttons, so the two stay
// flush.
constexpr int kContentWidth = 480;
// Result code of "Compartir PDF", beside Accepted and Rejected.
constexpr int kSharePdf = 2;

// Makes one of the dialog's buttons, owned by the parent. With an empty icon name no icon is set
// and the colour goes unused, as for "Cerrar".
QPushButton* actionButton(QWidget* parent, const QString& name, const QString& text, const QString& iconName,
                          const QColor& iconColor) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter in the
    // number field would then click one of them.
    b->setAutoDefault(false);
    if (!iconName.isEmpty()) b->setIcon(app::ui::materialIcon(iconName, iconColor, 18));
    return b;
}

}  // namespace

// Builds the dialog, opens it and suspends until it ends. Copying and opening the chat happen in
// the button handlers while the dialog is up; the PDF is shared here afterwards. The number,
// profile and sale are taken by value because the coroutine still needs its arguments after the
// caller has moved on.
QCoro::Task<void> SaleDocumentService::shareReceiptOnWhatsApp(QWidget* parent, std::optional<QString> number,
                                                              data::BusinessProfile profile, data::Sale sale,
                                                              bool gift) {
    const bool creditNote = isCreditNote(sale);
    const QColor green = ui::shade(ui::kMaterialGreen, 500);

    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("bkWhatsAppDialog"));
    // The dialog frees itself and its child widgets once closed, so after the wait below only the
    // result code may be used, not this pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString titleText = creditNote ? QStringLiteral("Compartir Nota de Crédito por WhatsApp")
                                         : QStringLiteral("Compartir Comprobante por WhatsApp");
    dialog->setWindowTitle(titleText);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* icon = new QLabel(dialog);
    icon->setPixmap(app::ui::materialPixmap(QStringLiteral("share"), green, 24));
    auto* title = app::ui::plainLabel(titleText, dialog);
    title->setObjectName(QStringLiteral("bkWhatsAppTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 16px;"));
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);
    layout->addSpacing(16);

    auto* content = new QWidget(dialog);
    content->setFixedWidth(kContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* numberLabel = new QLabel(QStringLiteral("Número de WhatsApp (ej: 5491122334455)"), content);
    numberLabel->setStyleSheet(QStringLiteral("font-size: 12px;"));
    // A missing number gives an empty field. The text is not checked here: whatsAppLink drops
    // everything but the digits when the link is made.
    auto* numberField = new QLineEdit(number.value_or(QString()), content);
    numberField->setObjectName(QStringLiteral("bkWhatsAppNumber"));
    // A hint to on-screen keyboards, not a validator: pasted spaces, plus signs or letters can
    // still end up in the field.
    numberField->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    numberField->addAction(app::ui::materialIcon(QStringLiteral("phone"), green, 18), QLineEdit::LeadingPosition);
    numberField->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #9E9E9E; border-radius: 4px; padding: 6px; }"
                                              "QLineEdit:focus { border: 2px solid %1; }")
                                   .arg(green.name()));
    numberLabel->setBuddy(numberField);
    auto* numberHint = new QLabel(QStringLiteral("Código de país + área + número"), content);
    numberHint->setStyleSheet(QStringLiteral("font-size: 11px; color: #757575;"));
    column->addWidget(numberLabel);
    column->addSpacing(4);
    column->addWidget(numberField);
    column->addSpacing(2);
    column->addWidget(numberHint);
    column->addSpacing(12);

    auto* previewLabel = new QLabel(QStringLiteral("Vista previa del mensaje:"), content);
    previewLabel->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: bold;"));
    column->addWidget(previewLabel);
    column->addSpacing(6);

    auto* messageBox = new QFrame(content);
    messageBox->setObjectName(QStringLiteral("bkWhatsAppMessageBox"));
    // The rule names this one frame because QPlainTextEdit is a QFrame too: a bare QFrame selector
    // would also match the editor inside and draw a second box.
    messageBox->setStyleSheet(QStringLiteral("QFrame#bkWhatsAppMessageBox { background: %1; border: 1px solid %2; "
                                             "border-radius: 8px; }")
                                  .arg(ui::shade(ui::kMaterialGreen, 50).name(), ui::shade400(ui::kMaterialGreen).name()));
    messageBox->setMaximumHeight(200);
    auto* messageLayout = new QVBoxLayout(messageBox);
    messageLayout->setContentsMargins(10, 10, 10, 10);
    // The built receipt is just the starting text. Copying and opening the chat both read the
    // editor at the moment of the click, so the user's edits are what gets sent.
    auto* message = new QPlainTextEdit(buildWhatsAppReceiptText(gift, profile, sale), messageBox);
    message->setObjectName(QStringLiteral("bkWhatsAppMessage"));
    message->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    message->setFont(mono);
    // A font in a style sheet takes precedence over setFont, so the family and the 11-pixel size
    // are repeated here to agree with it.
    message->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: #212121; border: none; "
                                          "font-family: \"%1\"; font-size: 11px; }")
                               .arg(mono.family()));
    messageLayout->addWidget(message);
    column->addWidget(messageBox);
    layout->addWidget(content);
    layout->addSpacing(16);

    const QColor primary = app::ui::appliedTheme().scheme.primary;
    auto* close = actionButton(dialog, QStringLiteral("bkWhatsAppClose"), QStringLiteral("Cerrar"), {}, primary);
    close->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
    auto* copy = actionButton(dialog, QStringLiteral("bkWhatsAppCopy"), QStringLiteral("Copiar Texto"),
                              QStringLiteral("content_copy"), primary);
    copy->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
    auto* pdf = actionButton(dialog, QStringLiteral("bkWhatsAppPdf"), QStringLiteral("Compartir PDF"),
                             QStringLiteral("picture_as_pdf"), primary);
    pdf->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
    auto* open = actionButton(dialog, QStringLiteral("bkWhatsAppOpen"), QStringLiteral("Abrir en WhatsApp"),
                              QStringLiteral("chat"), Qt::white);
    open->setStyleSheet(QStringLiteral("QPushButton { background: #25D366; color: white; border: none; }"));
    layout->addLayout(ui::wrappedButtons({close, copy, pdf, open}, kContentWidth));

    // Ends with Rejected, as Escape does, and the code after the wait then does nothing more.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    // The dialog is the context object of this connection, so the handler goes away with it and
    // the captured widgets, its children, cannot be used after they are freed.
    QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, message] {
        QGuiApplication::clipboard()->setText(message->toPlainText());
        if (dialog->isVisible())
            app::ui::showSnackBar(dialog, QStringLiteral("Mensaje copiado al portapapeles."), app::ui::SnackKind::success);
    });
    // Closes the dialog with its own code and leaves the sharing to the coroutine, which goes on
    // once the dialog has ended.
    QObject::connect(pdf, &QPushButton::clicked, dialog, [dialog] { dialog->done(kSharePdf); });
    QObject::connect(open, &QPushButton::clicked, dialog, [dialog, numberField, message] {
        const QString text = message->toPlainText();
        // The link arrives percent-encoded, so it is parsed as encoded text and not encoded a
        // second time. Strict mode gives an invalid address for malformed input instead of
        // repairing it.
        const QUrl link = QUrl::fromEncoded(whatsAppLink(numberField->text(), text).toUtf8(), QUrl::StrictMode);
        // Without a handler for the link the message is left on the clipboard.
        if (!system::openExternalUrl(link)) QGuiApplication::clipboard()->setText(text);
        if (dialog->isVisible()) {
            app::ui::showSnackBar(dialog, QStringLiteral("Abriendo WhatsApp..."), app::ui::SnackKind::success);
            dialog->accept();
        }
    });

    // 480 of content plus the layout's left and right margins of 24 make 528; change the margins
    // and this sum together.
    dialog->setFixedWidth(kContentWidth + 48);
    // Shows the dialog window-modal and returns at once, where exec() would run a nested event
    // loop.
    dialog->open();
    // The result is 0 for closing, 1 after opening the chat and 2 for the PDF. The profile and
    // sale can be moved into the next call because nothing here reads them again.
    const int result = co_await ui::awaitDialog(dialog);
    // Always the normal document, whatever variant the message was.
    if (result == kSharePdf) co_await shareSaleDocumentPdf(std::move(profile), std::move(sale));
}

}  // namespace bk::documents
