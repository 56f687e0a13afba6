// The receipt dialog: one stored sale on screen with every output of the
// sale documents.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/scan_burst.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "sales/sale_amounts.h"
#include "documents/sale_document_service.h"
#include "documents/ui/dialog_support.h"
#include "documents/ui/material_colors.h"
#include "documents/ui/receipt_editor_screen.h"
#include "platform/core/numbers.h"

namespace bk::documents {

namespace {

using ui::kMaterialGreen;
using ui::kMaterialRed;
using ui::shade;

// Shared by the scrolling content, the exchange-ticket line and the wrapping of the buttons, so
// these stay in line with each other.
constexpr int kContentWidth = 560;
const QColor kInk(0x21, 0x21, 0x21);
const QColor kWhatsAppGreen(0x25, 0xD3, 0x66);

// The credit note is tested first, so a note that is not fiscal still gets the note's title. A
// fiscal sale without a letter reads "FACTURA B" and its number, a note without one "NC-X".
// Non-fiscal receipts take their number from receiptNumberText instead.
QString receiptTitle(const data::Sale& sale, bool creditNote) {
    const QString number = QStringLiteral(" ") + heldNumberText(sale);
    if (creditNote) return QStringLiteral("NOTA DE CRÉDITO ") + sale.invoiceLetter.value_or(QStringLiteral("NC-X")) + number;
    if (!sale.isFiscal) return QStringLiteral("COMPROBANTE DE VENTA (X) ") + data::receiptNumberText(sale);
    return QStringLiteral("FACTURA ") + sale.invoiceLetter.value_or(QStringLiteral("B")) + number;
}

// Its size, weight and colour go in its font and palette, not in a style
// sheet of its own: under the program's style sheet, a widget with its own
// is polished again each time a box holding it joins another, and a
// receipt has dozens of these.
QLabel* label(QWidget* parent, const QString& text, int px, int weight = QFont::Normal, const QColor& color = kInk) {
    auto* l = app::ui::plainLabel(text, parent);
    // Names come from stored data; as plain text, a product called "<b>" is shown as written and
    // not read as markup.
    l->setTextFormat(Qt::PlainText);
    QFont font = l->font();
    font.setPixelSize(px);
    font.setWeight(QFont::Weight(weight));
    l->setFont(font);
    QPalette palette = l->palette();
    // WindowText is the palette role a QLabel draws its text with.
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

// A label that takes its share of a row whatever its text.
QLabel* cell(QWidget* parent, const QString& text, int px, Qt::Alignment align, int weight = QFont::Normal,
             const QColor& color = kInk) {
    QLabel* l = label(parent, text, px, weight, color);
    l->setAlignment(align | Qt::AlignVCenter);
    // Ignored drops the text's own width from the layout, so the stretch shares alone set the
    // columns. Each row is a separate layout, and without this a long name in one row would push
    // its columns out of line with the others.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

// Made in its place: a box with a style sheet of its own that joins another
// parent is polished again with all it holds.
QFrame* tintedBox(QWidget* parent, const QString& name, const QColor& fill, const QColor& border, int radius) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    // The rule selects by object name, so the fill and border stay off the frames and labels
    // inside the box. An invalid border colour is replaced by the fill, which keeps the 1 px edge
    // but makes it invisible.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                             .arg(name, fill.name(), border.isValid() ? border.name() : fill.name())
                             .arg(radius));
    return frame;
}

// Expects the cells in the order product, VAT rate, quantity, unit price, subtotal. With all five
// the shares add up to 13 and the product gets 4/13 of the free width; without the rate they add
// up to 11 and it gets 4/11. Rows of one table must therefore leave out the same cell.
QHBoxLayout* itemRow(const std::array<QLabel*, 5>& cells) {
    static constexpr std::array<int, 5> kShares = {4, 2, 2, 2, 3};
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    // A missing cell leaves its column out (no VAT rate on a receipt without VAT).
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i]) row->addWidget(cells[i], kShares[i]);
    return row;
}

// The name takes the spare width, which pushes the amount to the right edge.
QHBoxLayout* amountLine(QLabel* name, QLabel* value) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(name, 1);
    row->addWidget(value, 0, Qt::AlignRight);
    return row;
}

// The rate as the product carries it: "21%", "10.5%", "2.5%".
QString itemRateText(const data::SaleItem& item) { return rateText(item.vatRate.value_or(21.0)); }

// The state the output actions read; it outlives the dialog, so an output
// already started finishes its exchange-ticket copy after a close.
struct ReceiptState {
    data::BusinessProfile profile;
    data::Sale sale;
    // Set by the check box and read after the first output has finished, so ticking it while that
    // output is still running adds the copy as well.
    bool printExchangeTicket = false;
};

// Prints the document and then, if asked for, the copy without prices. The two run one after the
// other, and an exception from the first skips the copy and reaches runOutput's snack bar. askKind
// is off because the button and the check box have already settled the kind. The shared state
// keeps the sale alive after a close, while the guarded pointer then gives a null parent.
QCoro::Task<void> printWithCopy(QPointer<QWidget> dialog, std::shared_ptr<ReceiptState> state, bool roll) {
    co_await SaleDocumentService::printSaleDocument(dialog.data(), state->profile, state->sale,
                                                    {.askKind = false, .gift = false, .roll = roll});
    if (state->printExchangeTicket)
        co_await SaleDocumentService::printSaleDocument(dialog.data(), state->profile, state->sale,
                                                        {.askKind = false, .gift = true, .roll = roll});
}

// The trailing true asks for the exchange-ticket version. No dialog is passed here, so a close in
// between makes no difference to this output.
QCoro::Task<void> shareWithCopy(std::shared_ptr<ReceiptState> state) {
    co_await SaleDocumentService::shareSaleDocumentPdf(state->profile, state->sale);
    if (state->printExchangeTicket) co_await SaleDocumentService::shareSaleDocumentPdf(state->profile, state->sale, true);
}

// dialog.data() is read again for the second call, because the dialog may have closed while the
// first was awaited.
QCoro::Task<void> whatsAppWithCopy(QPointer<QWidget> dialog, std::shared_ptr<ReceiptState> state) {
    co_await SaleDocumentService::shareReceiptOnWhatsApp(dialog.data(), state->sale.clientDocument, state->profile,
                                                         state->sale);
    if (state->printExchangeTicket)
        co_await SaleDocumentService::shareReceiptOnWhatsApp(dialog.data(), state->sale.clientDocument,
                                                             state->profile, state->sale, true);
}

// Shows one sale and starts its outputs. The constructor builds everything from top to bottom,
// then sizes the scrolling part from what the rest leaves free. Buttons do not print or share by
// themselves: they start one of the coroutines above through runOutput, each holding its own
// reference to state_, so closing the dialog does not pull the data from under them.
class ReceiptDialog : public QDialog {
public:
    ReceiptDialog(QWidget* parent, data::BusinessProfile profile, data::Sale sale,
                  SaleDocumentService::Callback onExchange, SaleDocumentService::Callback onCancel,
                  SaleDocumentService::CodesCallback onScanned)
        : QDialog(parent), state_(std::make_shared<ReceiptState>()), onScanned_(std::move(onScanned)) {
        state_->profile = std::move(profile);
        state_->sale = std::move(sale);
        // The parameters have been moved from at this point, so the rest of the constructor reads
        // the sale through this reference.
        const data::Sale& s = state_->sale;
        const bool creditNote = isCreditNote(s);
        // Worked out once for both the totals box and the editor, so the two start from the same
        // figures.
        const DocumentAmounts amounts = documentAmounts(s, state_->profile.vatCondition);

        setObjectName(QStringLiteral("bkReceiptDialog"));
        // Closing deletes the dialog, so no pointer to it may be kept past that without a guard.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(receiptTitle(s, creditNote));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 16);
        layout->setSpacing(12);

        // Title row.
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        auto* icon = new QLabel;
        icon->setPixmap(app::ui::materialPixmap(
            creditNote ? QStringLiteral("remove_shopping_cart") : QStringLiteral("receipt_long"),
            creditNote ? shade(kMaterialRed, 500) : palette().color(QPalette::WindowText), 24));
        auto* title = app::ui::plainLabel(receiptTitle(s, creditNote));
        title->setObjectName(QStringLiteral("bkReceiptTitle"));
        title->setWordWrap(true);
        title->setStyleSheet(creditNote ? QStringLiteral("font-size: 16px; font-weight: bold; color: #C62828;")
                                        : QStringLiteral("font-size: 16px; font-weight: bold;"));
        titleRow->addWidget(icon);
        titleRow->addWidget(title, 1);
        auto* edit = new QToolButton;
        edit->setObjectName(QStringLiteral("bkReceiptEdit"));
        edit->setToolTip(QStringLiteral("Editar comprobante antes de imprimir"));
        edit->setIcon(app::ui::materialIcon(QStringLiteral("edit"), palette().color(QPalette::WindowText), 22));
        edit->setIconSize(QSize(22, 22));
        edit->setAutoRaise(true);
        edit->setCursor(Qt::PointingHandCursor);
        // Copied into the click handler, since amounts and the other locals are gone by the time
        // the button is pressed.
        const ReceiptDialogValues shown{creditNote, receiptTitle(s, creditNote), amounts.total, amounts.net,
                                        amounts.vat, amounts.exempt};
        connect(edit, &QToolButton::clicked, this,
                [this, shown] { ui::toReceiptEditorInput(this, state_->profile, state_->sale, shown); });
        titleRow->addWidget(edit, 0, Qt::AlignTop);
        // Adding the row to the dialog's layout makes the dialog the parent of the icon, title and
        // edit button, which were made without one.
        layout->addLayout(titleRow);

        // Content, in its scrolling part; each piece is made in its place.
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("bkReceiptScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        layout->addWidget(scroll, 1);
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("bkReceiptContent"));
        content->setFixedWidth(kContentWidth);
        scroll->setWidget(content);
        // With the content's width fixed, only its height follows the viewport; the stretch at the
        // end of the column takes up what is left over.
        scroll->setWidgetResizable(true);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        // The empty colour asks tintedBox for no visible border.
        QFrame* info = tintedBox(content, QStringLiteral("bkReceiptInfo"),
                                 creditNote ? shade(kMaterialRed, 50) : QColor(0xF5, 0xF5, 0xF5), QColor(), 8);
        column->addWidget(info);
        column->addSpacing(12);
        auto* infoColumn = new QVBoxLayout(info);
        infoColumn->setContentsMargins(12, 12, 12, 12);
        infoColumn->setSpacing(0);
        auto* dateRow = new QHBoxLayout;
        infoColumn->addLayout(dateRow);
        dateRow->addWidget(label(info, QStringLiteral("📅 Fecha: ") + saleDateText(s), 12), 1);
        // A sale paid in several ways gets one line for each entry of paymentLines, while the date
        // beside it takes the spare width.
        dateRow->addWidget(label(info, QStringLiteral("💰 ") + paymentLines(s).join(QLatin1Char('\n')), 12, QFont::DemiBold));
        infoColumn->addSpacing(6);
        infoColumn->addWidget(label(info,
            QStringLiteral("👤 Cliente: ") + s.clientName.value_or(QStringLiteral("Consumidor Final")), 13, QFont::Bold));
        if (hasText(s.clientDocument))
            infoColumn->addWidget(label(info, QStringLiteral("💳 CUIT/DNI: ") + *s.clientDocument, 12));
        if (s.clientVatCondition)
            infoColumn->addWidget(label(info, QStringLiteral("🏛️ Condición IVA: ") + *s.clientVatCondition, 12));

        // A fiscal sale that has no CAE yet shows no authorisation box, since the box states that
        // the voucher is authorised. The check also makes the dereference of s.cae below valid.
        if (s.isFiscal && hasText(s.cae)) {
            QFrame* auth = tintedBox(content, QStringLiteral("bkReceiptAuthorisation"), ui::shade(ui::kMaterialBlue, 50),
                                     ui::shade(ui::kMaterialBlue, 200), 8);
            auto* authRow = new QHBoxLayout(auth);
            authRow->setContentsMargins(12, 10, 12, 10);
            authRow->setSpacing(10);
            column->addWidget(auth);
            column->addSpacing(12);
            auto* badge = new QLabel(auth);
            badge->setPixmap(app::ui::materialPixmap(QStringLiteral("verified"), ui::shade(ui::kMaterialBlue, 700), 28));
            authRow->addWidget(badge, 0, Qt::AlignTop);
            auto* lines = new QVBoxLayout;
            authRow->addLayout(lines, 1);
            lines->setSpacing(2);
            lines->addWidget(label(auth, QStringLiteral("COMPROBANTE AUTORIZADO POR AFIP / ARCA"), 11, QFont::Bold));
            lines->addWidget(label(auth, QStringLiteral("CAE: ") + *s.cae, 13, QFont::Bold));
            if (s.caeVoidDate)
                lines->addWidget(label(auth, QStringLiteral("Vencimiento CAE: ") + documentDateText(*s.caeVoidDate), 11));
        }

        auto* itemsHeading = app::ui::plainLabel(QStringLiteral("Detalle de Ítems:"), content);
        itemsHeading->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: bold;"));
        column->addWidget(itemsHeading);
        column->addSpacing(6);
        // Decided once and handed to both boxes, so the VAT column and the VAT totals appear or
        // stay away together.
        const bool showsVat = sales::documentShowsVat(s, state_->profile.vatCondition);
        column->addWidget(itemBox(content, s, showsVat));
        column->addSpacing(14);
        column->addWidget(totalsBox(content, amounts, creditNote, showsVat));
        column->addStretch(1);

        // The exchange-ticket option stays under the scrolling part, so a
        // short window never cuts it at the fold.
        auto* exchangeBox = new QWidget(this);
        exchangeBox->setObjectName(QStringLiteral("bkExchangeTicketLine"));
        auto* exchangeLine = new QHBoxLayout(exchangeBox);
        exchangeLine->setContentsMargins(0, 0, 0, 0);
        exchangeLine->setSpacing(8);
        auto* exchange = new QCheckBox;
        exchange->setObjectName(QStringLiteral("bkExchangeTicket"));
        exchangeLine->addWidget(exchange, 0, Qt::AlignTop);
        auto* exchangeText = new QVBoxLayout;
        exchangeText->setSpacing(2);
        auto* exchangeTitle = new QLabel(QStringLiteral("Imprimir Ticket de Cambio"));
        exchangeTitle->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: bold;"));
        exchangeTitle->setBuddy(exchange);
        auto* exchangeHint = app::ui::plainLabel(QStringLiteral(
            "Al imprimir el Ticket 80mm se imprimirá automáticamente una copia sin precios para regalo."));
        exchangeHint->setWordWrap(true);
        exchangeHint->setStyleSheet(QStringLiteral("font-size: 11px; color: #757575;"));
        exchangeText->addWidget(exchangeTitle);
        exchangeText->addWidget(exchangeHint);
        exchangeLine->addLayout(exchangeText, 1);
        // Captures the shared state and not the dialog; a running output reads the very flag that
        // is written here.
        connect(exchange, &QCheckBox::stateChanged, this,
                [state = state_](int value) { state->printExchangeTicket = value == Qt::Checked; });

        // Wrapped product names make the height depend on the width, so it is asked for at the
        // real width. heightForWidth gives -1 when nothing in the layout wraps, and the plain size
        // hint serves then.
        const int wanted = content->heightForWidth(kContentWidth) > 0 ? content->heightForWidth(kContentWidth)
                                                                        : content->sizeHint().height();
        // The bar's width comes on top of the content's: with the horizontal bar off, a vertical
        // bar taking its room from the 560 px would cut off the right-hand column.
        scroll->setFixedWidth(kContentWidth + scroll->verticalScrollBar()->sizeHint().width());
        exchangeBox->setFixedWidth(kContentWidth);
        layout->addWidget(exchangeBox);

        // Actions.
        std::vector<QPushButton*> buttons;
        auto* close = button(QStringLiteral("bkReceiptClose"), QStringLiteral("Cerrar"), {});
        close->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        buttons.push_back(close);

        auto* roll = button(QStringLiteral("bkReceiptRoll"), QStringLiteral("Ticket 80mm"), QStringLiteral("print"));
        // The coroutine takes its own reference to state_ and a guarded pointer, so the job can go
        // on after the dialog is closed. The last argument picks the roll here and A4 for the next
        // button.
        connect(roll, &QPushButton::clicked, this,
                [this] { ui::runOutput(this, printWithCopy(QPointer<QWidget>(this), state_, true)); });
        buttons.push_back(roll);

        auto* a4 = button(QStringLiteral("bkReceiptA4"), QStringLiteral("Factura A4"), QStringLiteral("picture_as_pdf"));
        connect(a4, &QPushButton::clicked, this,
                [this] { ui::runOutput(this, printWithCopy(QPointer<QWidget>(this), state_, false)); });
        buttons.push_back(a4);

        auto* share = button(QStringLiteral("bkReceiptShare"), QStringLiteral("Compartir PDF"), QStringLiteral("share"));
        connect(share, &QPushButton::clicked, this, [this] { ui::runOutput(this, shareWithCopy(state_)); });
        buttons.push_back(share);

        auto* whatsApp = button(QStringLiteral("bkReceiptWhatsApp"), QStringLiteral("WhatsApp"), QStringLiteral("chat"),
                                Qt::white);
        whatsApp->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; }")
                                    .arg(kWhatsAppGreen.name()));
        connect(whatsApp, &QPushButton::clicked, this,
                [this] { ui::runOutput(this, whatsAppWithCopy(QPointer<QWidget>(this), state_)); });
        buttons.push_back(whatsApp);

        // An empty callback leaves its button out, and a credit note gets neither this one nor the
        // cancel button, since it already reverses a sale.
        if (onExchange && !creditNote) {
            const QColor orange = shade(ui::kMaterialOrange, 800);
            auto* b = button(QStringLiteral("bkReceiptExchange"), QStringLiteral("Cambio / Devolución"),
                             QStringLiteral("swap_horiz"), orange);
            b->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
            b->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(orange.name()));
            // Closes first, so that whatever the callback opens does not stand behind this modal
            // dialog. Closing only schedules the deletion, so the lambda's copy of the callback is
            // still valid for the call after accept().
            connect(b, &QPushButton::clicked, this, [this, onExchange] {
                accept();
                onExchange();
            });
            buttons.push_back(b);
        }
        if (onCancel && !creditNote) {
            const QColor red = shade(kMaterialRed, 700);
            auto* b = button(QStringLiteral("bkReceiptCancel"), QStringLiteral("Anular / NC"), QStringLiteral("cancel"), red);
            b->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
            b->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(red.name()));
            // The same order as for the exchange: close, then hand over to the caller.
            connect(b, &QPushButton::clicked, this, [this, onCancel] {
                accept();
                onCancel();
            });
            buttons.push_back(b);
        }
        // wrappedButtons counts a gap of 8 px after each button, the last one too, so a line of
        // several buttons within the limit of 576 needs at most 568 px. The layout also gives the
        // buttons their parent.
        layout->addLayout(ui::wrappedButtons(buttons, kContentWidth + 16));

        // The scrolling part takes what the window leaves after the title,
        // the option and the actions.
        scroll->setFixedHeight(0);
        // With the scrolling part at height 0 the size hint covers just the title, the option, the
        // actions and the spacing. activate() makes the layout take in that change now, so the
        // hint read next is not an earlier one.
        layout->activate();
        const int chrome = layout->totalSizeHint().height();
        const QWidget* window = parent ? parent->window() : nullptr;
        // Without a parent window, or with one that has no height yet, 768 px is assumed.
        const int windowHeight = window && window->height() > 0 ? window->height() : 768;
        // The part is as high as its content, but no higher than the window allows and never under
        // 120 px. With 300 px of other parts and content of 700, a window of 900 gives min(706,
        // 560) = 560; a window of 400 would leave 60, so it gets 120. A short receipt of 200 gets
        // 206, with no empty space below it.
        scroll->setFixedHeight(std::max(120, std::min(wanted + 6, windowHeight - 40 - chrome)));
        // The cashier scanning the next customer's items: the receipt gives
        // way and the code goes to the new sale.
        if (onScanned_) {
            // Installed only when the caller takes codes. The guard is given the dialog as its
            // parent and so goes away with it.
            auto* guard = new app::ui::ScanGuard(this, nullptr, QString());
            guard->onCode([this](const QString& code) {
                // Copied before accept(), so the call below does not depend on a member of a
                // dialog that is closing. The code travels as a list of one.
                const SaleDocumentService::CodesCallback handOver = onScanned_;
                accept();
                handOver({code});
            });
        }
    }

protected:
    // Escape closes it, and so does Enter, unless the focus stands on one of
    // its outputs, which Enter then presses: after a sale by keys the
    // counter is one key away.
    void keyPressEvent(QKeyEvent* event) override {
        // Return is the key of the main block, Enter the one of the number pad.
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // The number pad's Enter carries the keypad modifier, which is masked out so that both
        // keys act alike. With Ctrl, Shift or Alt held, the key goes on to QDialog.
        if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && (enter || event->key() == Qt::Key_Escape)) {
            // The cast gives null when the focus is on something else, such as the check box, and
            // an Enter that arrives here then closes the dialog.
            auto* focused = qobject_cast<QPushButton*>(focusWidget());
            if (enter && focused && focused->objectName() != QLatin1String("bkReceiptClose")) focused->click();
            else accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    // Makes a button without a parent; it gets one when the wrapped lines join the dialog's
    // layout. An empty icon name means no icon, and an invalid colour means the theme's colour for
    // content on the primary colour.
    QPushButton* button(const QString& name, const QString& text, const QString& iconName,
                        const QColor& iconColor = QColor()) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        // An auto-default button would press itself on Enter. Switched off, the key passes up to
        // keyPressEvent, which decides between pressing and closing.
        b->setAutoDefault(false);
        if (!iconName.isEmpty()) {
            const QColor color = iconColor.isValid() ? iconColor : app::ui::appliedTheme().scheme.onPrimary;
            b->setIcon(app::ui::materialIcon(iconName, color, 18));
        }
        return b;
    }

    // Builds the table of items: a tinted head, then a row for each item and a second row under it
    // where the item has a discount. Head and rows all go through itemRow, which keeps their
    // columns in line. A sale without items shows the head alone.
    static QWidget* itemBox(QWidget* parent, const data::Sale& s, bool showsVat) {
        QFrame* frame = tintedBox(parent, QStringLiteral("bkReceiptItems"), Qt::white, QColor(0xBD, 0xBD, 0xBD), 6);
        auto* rows = new QVBoxLayout(frame);
        rows->setContentsMargins(1, 1, 1, 1);
        rows->setSpacing(0);
        auto* head = new QWidget(frame);
        head->setObjectName(QStringLiteral("bkReceiptItemsHead"));
        head->setStyleSheet(QStringLiteral("QWidget#bkReceiptItemsHead { background: #EEEEEE; }"));
        rows->addWidget(head);
        // The null cell for the VAT rate has to match the item and discount rows below, or the
        // shares would differ between them.
        head->setLayout(itemRow({cell(head, QStringLiteral("Producto"), 11, Qt::AlignLeft, QFont::Bold),
                                 showsVat ? cell(head, QStringLiteral("IVA %"), 11, Qt::AlignHCenter, QFont::Bold) : nullptr,
                                 cell(head, QStringLiteral("Cant."), 11, Qt::AlignHCenter, QFont::Bold),
                                 cell(head, QStringLiteral("P. Unit"), 11, Qt::AlignRight, QFont::Bold),
                                 cell(head, QStringLiteral("Subtotal"), 11, Qt::AlignRight, QFont::Bold)}));
        const QColor orange = shade(ui::kMaterialOrange, 800);
        for (const data::SaleItem& item : s.items) {
            QLabel* name = cell(frame, item.productName.value_or(QStringLiteral("Ítem")), 12, Qt::AlignLeft);
            // A long name grows downwards, as its column's width is fixed by the shares; the
            // height asked for in the constructor takes this into account.
            name->setWordWrap(true);
            // The subtotal is shown without its sign, so a stored -1500 reads as 1500. A missing
            // price or subtotal counts as 0.
            rows->addLayout(itemRow({name,
                                     showsVat ? cell(frame, itemRateText(item), 11, Qt::AlignHCenter, QFont::Normal, orange)
                                              : nullptr,
                                     cell(frame, documentQuantityText(item.quantity), 12, Qt::AlignHCenter),
                                     cell(frame, documentMoney(item.unitPrice.value_or(0)), 11, Qt::AlignRight),
                                     cell(frame, documentMoney(std::abs(item.subtotal.value_or(0))), 12, Qt::AlignRight,
                                          QFont::Bold)}));
            // The line's discount under it, as the roll prints it, so the
            // lines add up to the total.
            const Money off = lineDiscount(item);
            if (off.isZero()) continue;
            const QColor grey(0x75, 0x75, 0x75);
            QLabel* amount = cell(frame, lineDiscountText(off), 11, Qt::AlignRight, QFont::Normal, grey);
            amount->setObjectName(QStringLiteral("bkReceiptLineDiscount"));
            // The empty cells hold the middle columns open, so the discount lands right under the
            // subtotal it belongs to.
            QHBoxLayout* discount =
                itemRow({cell(frame, QStringLiteral("Descuento"), 11, Qt::AlignLeft, QFont::Normal, grey),
                         showsVat ? cell(frame, QString(), 11, Qt::AlignHCenter) : nullptr,
                         cell(frame, QString(), 11, Qt::AlignHCenter), cell(frame, QString(), 11, Qt::AlignRight),
                         amount});
            // Replaces the margins set by itemRow: no space above, so the discount sits close to
            // its item.
            discount->setContentsMargins(10, 0, 10, 6);
            rows->addLayout(discount);
        }
        return frame;
    }

    // Without `showsVat` (a class C voucher, a receipt of a shop that charges
    // no VAT) only the total: such a receipt has no taxable base.
    static QWidget* totalsBox(QWidget* parent, const DocumentAmounts& a, bool creditNote, bool showsVat) {
        // Red marks money given back and green a sale; the box uses shade 50 of the chosen swatch
        // as fill and shade 200 for the border and the rule.
        const ui::MaterialSwatch& swatch = creditNote ? kMaterialRed : kMaterialGreen;
        QFrame* frame = tintedBox(parent, QStringLiteral("bkReceiptTotals"), shade(swatch, 50), shade(swatch, 200), 8);
        auto* lines = new QVBoxLayout(frame);
        lines->setContentsMargins(12, 12, 12, 12);
        lines->setSpacing(0);
        if (showsVat) {
            lines->addLayout(amountLine(label(frame, QStringLiteral("Base Imponible Neta:"), 12),
                                        label(frame, documentMoney(a.net), 12)));
            // VAT and exempt amounts get a line only above zero, whereas the net base is shown
            // whenever VAT is.
            if (a.vat > 0) {
                const QColor orange = shade(ui::kMaterialOrange, 800);
                lines->addSpacing(4);
                lines->addLayout(amountLine(label(frame, QStringLiteral("IVA Débito Fiscal:"), 12),
                                            label(frame, documentMoney(a.vat), 12, QFont::Bold, orange)));
            }
            if (a.exempt > 0) {
                const QColor grey(0x75, 0x75, 0x75);
                lines->addSpacing(4);
                lines->addLayout(amountLine(label(frame, QStringLiteral("Exento / No Gravado:"), 12, QFont::Normal, grey),
                                            label(frame, documentMoney(a.exempt), 12, QFont::Normal, grey)));
            }
            lines->addSpacing(5);
            auto* rule = new QFrame(frame);
            rule->setFixedHeight(1);
            rule->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(shade(swatch, 200).name()));
            lines->addWidget(rule);
            lines->addSpacing(6);
        }
        // The same colours as shade 900 of the red and green swatches.
        const QColor strong = creditNote ? QColor(0xB7, 0x1C, 0x1C) : QColor(0x1B, 0x5E, 0x20);
        QLabel* totalLabel = label(frame, creditNote ? QStringLiteral("TOTAL ACREDITADO / DEVUELTO:")
                                              : QStringLiteral("TOTAL DEL COMPROBANTE:"),
                                   14, QFont::Bold, strong);
        totalLabel->setObjectName(QStringLiteral("bkReceiptTotalLabel"));
        QLabel* totalValue = label(frame, documentMoney(a.total), 16, QFont::Bold, strong);
        totalValue->setObjectName(QStringLiteral("bkReceiptTotalValue"));
        lines->addLayout(amountLine(totalLabel, totalValue));
        return frame;
    }

    // Held jointly with the check box's handler and the outputs in progress; the last holder frees
    // it.
    std::shared_ptr<ReceiptState> state_;
    SaleDocumentService::CodesCallback onScanned_;
};

}  // namespace

// Opens the receipt and finishes when it is closed, whichever way that happens, as the dialog's
// result is not passed on. Outputs started from it may still be running then. The arguments are
// moved into the dialog before the first wait, so nothing the caller owns has to stay alive for
// them except the parent.
QCoro::Task<void> SaleDocumentService::showReceiptDialog(QWidget* parent, data::BusinessProfile profile,
                                                         data::Sale sale, Callback onExchange, Callback onCancel,
                                                         CodesCallback onScanned) {
    auto* dialog = new ReceiptDialog(parent, std::move(profile), std::move(sale), std::move(onExchange),
                                     std::move(onCancel), std::move(onScanned));
    dialog->open();
    co_await ui::awaitDialog(dialog);
}

}  // namespace bk::documents
