/*
 * Builds a dialog in which a receipt's page format, client name, client document and notes can be
 * changed before printing or sharing. The form is filled from the dialog's own copy of the
 * receipt; each edit is written back into that copy, which then goes to the preview pane for a new
 * rendering. The print and share buttons pass a copy of its current state to coroutines that build
 * the PDF first and then hand it on. The free function at the end is the way in from the receipt
 * dialog: it makes the document, closes that dialog and opens the editor.
 */
#include "documents/ui/receipt_editor_screen.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorofuture.h>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "documents/receipt_document_pdf.h"
#include "documents/sale_document_service.h"
#include "documents/ui/dialog_support.h"
#include "documents/ui/receipt_preview_pane.h"
#include "platform/core/numbers.h"

namespace bk::documents::ui {

namespace {

const QColor kShareGreen(0x2E, 0x7D, 0x32);

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = app::ui::plainLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; background: transparent;"));
    return label;
}

// One compact row of the read-only item list.
QWidget* itemEntry(const ReceiptDocumentLine& line) {
    // Created without a parent: the constructor's setItemWidget call hands the row over to the
    // list, which then owns it.
    auto* entry = new QWidget;
    entry->setObjectName(QStringLiteral("bkReceiptEditorItem"));
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = new app::ui::ElidedLabel(line.description);
    name->setStyleSheet(QStringLiteral("font-size: 13px; background: transparent;"));
    auto* quantity = app::ui::plainLabel(QStringLiteral("Cant: ") + formatQuantity(line.quantity));
    quantity->setStyleSheet(QStringLiteral("font-size: 11px; color: #757575; background: transparent;"));
    texts->addWidget(name);
    texts->addWidget(quantity);
    // The texts take the spare width (stretch 1) and the amount keeps its own (stretch 0), so a
    // long description gives way before the price does.
    row->addLayout(texts, 1);
    auto* amount = app::ui::plainLabel(formatMoney(line.subtotal));
    amount->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 500; background: transparent;"));
    row->addWidget(amount, 0, Qt::AlignRight | Qt::AlignVCenter);
    return entry;
}

// Both parameters are taken by value because the coroutine outlives the click that started it. The
// QPointer turns null if the editor is deleted while the PDF is being built, so it is read after
// the first co_await and not before.
QCoro::Task<void> printReceipt(QPointer<QWidget> anchor, ReceiptDocument document) {
    QFuture<pdf::Document> job = buildReceiptDocumentPdf(document);
    pdf::Document page = co_await job;
    QCoro::Task<void> printing = printDocument(anchor.data(), QStringLiteral("Document"), std::move(page));
    co_await printing;
}

// Follows the same pattern as printReceipt, but turns the built page into PDF data and takes the
// file name from the same document copy, so name and contents match even if the form is edited
// meanwhile.
QCoro::Task<void> shareReceipt(QPointer<QWidget> anchor, ReceiptDocument document) {
    QFuture<pdf::Document> job = buildReceiptDocumentPdf(document);
    const pdf::Document page = co_await job;
    QCoro::Task<void> sharing = sharePdf(anchor.data(), pdf::toPdf(page), receiptShareFileName(document));
    co_await sharing;
}

}  // namespace

// Order matters here: document_ is set first because the widgets take their starting values from
// it, and rebuild() comes last because it needs preview_.
ReceiptEditorScreen::ReceiptEditorScreen(ReceiptDocument document, QWidget* parent)
    : QDialog(parent), document_(std::move(document)) {
    setObjectName(QStringLiteral("bkReceiptEditor"));
    // The dialog deletes itself when closed or rejected, so a caller must not hold a plain pointer
    // to it past that point.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kReceiptEditorTitle);
    // Decided once, from the parent. It picks the height factor (0.92 or 0.8) and, further down,
    // which of the two body layouts is built; a later resize does not switch between them.
    const bool compact = app::isCompactScreen(parent);
    resize(app::responsiveDialogWidth(parent, 1000), app::scaledPanelHeight(parent, compact ? 0.92 : 0.8));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header bar in the theme's main colour, white contents.
    const QColor primary = app::ui::appliedTheme().scheme.primary;
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("bkReceiptEditorHeader"));
    // The object name in the selector keeps the background on this frame, so the child widgets do
    // not inherit the rule.
    header->setStyleSheet(QStringLiteral("QFrame#bkReceiptEditorHeader { background: %1; }").arg(primary.name()));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 10, 8, 10);
    headerRow->setSpacing(10);
    auto* icon = new QLabel(header);
    icon->setPixmap(app::ui::materialPixmap(QStringLiteral("edit_note"), Qt::white, 24));
    icon->setStyleSheet(QStringLiteral("background: transparent;"));
    headerRow->addWidget(icon);
    auto* title = new app::ui::ElidedLabel(kReceiptEditorTitle, header);
    title->setObjectName(QStringLiteral("bkReceiptEditorTitle"));
    title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: bold; background: transparent;"));
    headerRow->addWidget(title, 1);
    auto* close = new QToolButton(header);
    close->setObjectName(QStringLiteral("bkReceiptEditorClose"));
    close->setIcon(app::ui::materialIcon(QStringLiteral("close"), Qt::white, 24));
    close->setIconSize(QSize(24, 24));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Cerrar"));
    close->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 6px; }"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(close);
    outer->addWidget(header);

    // ---- form
    auto* form = new QWidget;
    // The form has no parent yet; whichever body layout is chosen below adopts it.
    form->setObjectName(QStringLiteral("bkReceiptEditorForm"));
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(16, 16, 16, 16);
    fields->setSpacing(8);

    fields->addWidget(heading(QStringLiteral("Formato de Salida"), form));
    format_ = new QComboBox(form);
    format_->setObjectName(QStringLiteral("bkReceiptEditorFormat"));
    // The enum value travels as item data, so the code depends on neither the order nor the
    // wording of the entries.
    format_->addItem(QStringLiteral("Ticket Térmico (80mm)"), int(ExportFormat::thermal80));
    format_->addItem(QStringLiteral("Ticket Térmico (58mm)"), int(ExportFormat::thermal58));
    format_->addItem(QStringLiteral("Factura Formal (A4)"), int(ExportFormat::a4Invoice));
    format_->addItem(QStringLiteral("Comprobante Digital"), int(ExportFormat::digitalVoucher));
    // If the document's format were not among the entries, findData would return -1 and the box
    // would show no selection.
    format_->setCurrentIndex(format_->findData(int(document_.format)));
    // The activated signal comes from a user's choice, not from setCurrentIndex. Picking the
    // second entry gives index 1, whose data is thermal58; that goes into document_ and a new
    // preview starts.
    connect(format_, &QComboBox::activated, this, [this](int index) {
        document_.format = ExportFormat(format_->itemData(index).toInt());
        rebuild();
    });
    fields->addWidget(format_);
    fields->addSpacing(12);

    fields->addWidget(heading(QStringLiteral("Datos del Cliente (Opcional)"), form));
    name_ = new QLineEdit(document_.clientName, form);
    name_->setObjectName(QStringLiteral("bkReceiptEditorClientName"));
    name_->setPlaceholderText(QStringLiteral("Nombre / Razón Social"));
    name_->setToolTip(QStringLiteral("Nombre / Razón Social"));
    fields->addWidget(name_);
    clientDocument_ = new QLineEdit(document_.clientDocument, form);
    clientDocument_->setObjectName(QStringLiteral("bkReceiptEditorClientDocument"));
    clientDocument_->setPlaceholderText(QStringLiteral("NIT / Documento"));
    clientDocument_->setToolTip(QStringLiteral("NIT / Documento"));
    fields->addWidget(clientDocument_);
    fields->addSpacing(12);

    fields->addWidget(heading(QStringLiteral("Ítems (Solo Lectura en Venta)"), form));
    auto* items = new QListWidget(form);
    items->setObjectName(QStringLiteral("bkReceiptEditorItems"));
    items->setFixedHeight(150);
    items->setSelectionMode(QAbstractItemView::NoSelection);
    items->setFocusPolicy(Qt::NoFocus);
    items->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid #BDBDBD; border-radius: 4px; background: white; }"));
    for (const ReceiptDocumentLine& line : document_.lines) {
        auto* item = new QListWidgetItem(items);
        // Enabled without the selectable or editable flags: the row is drawn normally instead of
        // greyed out, but cannot be picked or changed.
        item->setFlags(Qt::ItemIsEnabled);
        QWidget* entry = itemEntry(line);
        // The list takes row heights from the item and not from the embedded widget, so the
        // widget's size has to be copied over.
        item->setSizeHint(entry->sizeHint());
        items->setItemWidget(item, entry);
    }
    fields->addWidget(items);
    fields->addSpacing(12);

    fields->addWidget(heading(QStringLiteral("Políticas y Notas"), form));
    notes_ = new QPlainTextEdit(document_.policyNotes, form);
    notes_->setObjectName(QStringLiteral("bkReceiptEditorNotes"));
    notes_->setPlaceholderText(QStringLiteral("Notas / Políticas de Cambio"));
    notes_->setToolTip(QStringLiteral("Notas / Políticas de Cambio"));
    // Tab moves on to the next control instead of putting a tab character into the notes.
    notes_->setTabChangesFocus(true);
    // Room for three lines plus 20 pixels for frame and margins: a line spacing of 16 gives 16 * 3
    // + 20 = 68.
    notes_->setFixedHeight(notes_->fontMetrics().lineSpacing() * 3 + 20);
    fields->addWidget(notes_);
    fields->addStretch(1);

    // Connected once the three fields exist, since formEdited() reads them together whichever one
    // changed. It also uses preview_, created just below, so no field's text may be changed in
    // between.
    connect(name_, &QLineEdit::textChanged, this, &ReceiptEditorScreen::formEdited);
    connect(clientDocument_, &QLineEdit::textChanged, this, &ReceiptEditorScreen::formEdited);
    connect(notes_, &QPlainTextEdit::textChanged, this, &ReceiptEditorScreen::formEdited);

    // ---- preview and its actions
    preview_ = new ReceiptPreviewPane;
    auto* actions = new QWidget;
    actions->setObjectName(QStringLiteral("bkReceiptEditorActions"));
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(16, 16, 16, 16);
    actionRow->setSpacing(12);
    actionRow->addStretch(1);
    auto* print = new QPushButton(QStringLiteral("Imprimir Ahora"), actions);
    print->setObjectName(QStringLiteral("bkReceiptEditorPrint"));
    print->setIcon(app::ui::materialIcon(QStringLiteral("print"), app::ui::appliedTheme().scheme.primary, 18));
    print->setProperty(app::ui::kVariantProperty, QStringLiteral("outlined"));
    // Push buttons in a QDialog are auto-default, so without this Enter in a client field could
    // start printing. The share button needs the same setting.
    print->setAutoDefault(false);
    auto* share = new QPushButton(QStringLiteral("Compartir PDF (WhatsApp)"), actions);
    share->setObjectName(QStringLiteral("bkReceiptEditorShare"));
    share->setIcon(app::ui::materialIcon(QStringLiteral("share"), Qt::white, 18));
    share->setAutoDefault(false);
    app::ui::paintButton(share, kShareGreen);
    actionRow->addWidget(print);
    actionRow->addWidget(share);
    // The document is copied at the click, so edits made while the PDF is being built do not reach
    // that output.
    connect(print, &QPushButton::clicked, this,
            [this] { runOutput(this, printReceipt(QPointer<QWidget>(this), document_)); });
    connect(share, &QPushButton::clicked, this,
            [this] { runOutput(this, shareReceipt(QPointer<QWidget>(this), document_)); });

    auto* body = new QWidget(this);
    // Wide layout: form and preview share the width 4 to 6, roughly 400 and 600 pixels in a 1000
    // pixel dialog. The actions sit outside the form's scroll area and stay in view while the form
    // scrolls.
    if (!compact) {
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* formScroll = new QScrollArea(body);
        formScroll->setObjectName(QStringLiteral("bkReceiptEditorFormScroll"));
        formScroll->setFrameShape(QFrame::NoFrame);
        formScroll->setWidgetResizable(true);
        formScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        formScroll->setWidget(form);
        row->addWidget(formScroll, 4);
        auto* divider = new QFrame(body);
        divider->setFrameShape(QFrame::VLine);
        divider->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
        row->addWidget(divider);
        auto* right = new QVBoxLayout;
        right->setSpacing(0);
        right->addWidget(preview_, 1);
        right->addWidget(actions);
        row->addLayout(right, 6);
    } else {
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(body);
        scroll->setObjectName(QStringLiteral("bkReceiptEditorFormScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Compact layout: form, preview and actions are stacked in a single scrolling column, so
        // the buttons are reached by scrolling down.
        auto* all = new QWidget;
        auto* stack = new QVBoxLayout(all);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        stack->addWidget(form);
        stack->addSpacing(16);
        preview_->setMinimumHeight(360);
        // Replaces the pane's own minimum of 280 with an exact height; a taller page scrolls
        // inside the pane.
        preview_->setFixedHeight(360);
        stack->addWidget(preview_);
        stack->addWidget(actions);
        scroll->setWidget(all);
        column->addWidget(scroll);
    }
    outer->addWidget(body, 1);
    rebuild();
}

// Runs on each text change and copies the three fields together. Trimming applies to the document
// alone, so "Ana " is stored as "Ana" while the field keeps the space and typing can go on.
// Initial values stay untrimmed in document_ until the first edit.
void ReceiptEditorScreen::formEdited() {
    document_.clientName = name_->text().trimmed();
    document_.clientDocument = clientDocument_->text().trimmed();
    document_.policyNotes = notes_->toPlainText().trimmed();
    rebuild();
}

// Starts an asynchronous build and returns at once. Quick typing may start several; the pane drops
// results that have been overtaken.
void ReceiptEditorScreen::rebuild() { preview_->preview(document_); }

// Document and parent are taken before accept(), so the receipt dialog is not touched after it
// closes. With a null dialog there is nothing to close and the editor opens without a parent.
void toReceiptEditorInput(QDialog* receiptDialog, const data::BusinessProfile& profile, const data::Sale& sale,
                          const ReceiptDialogValues& shown) {
    ReceiptDocument document = receiptDocumentFromSale(profile, sale, shown);
    QWidget* parent = receiptDialog ? receiptDialog->parentWidget() : nullptr;
    if (receiptDialog) receiptDialog->accept();
    auto* editor = new ReceiptEditorScreen(std::move(document), parent);
    // open() returns immediately, and the editor frees itself on closing, so no pointer is kept
    // here.
    editor->open();
}

}  // namespace bk::documents::ui
