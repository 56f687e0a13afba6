/*
 * Runs a modal dialog that has a supplier invoice read from a photo or a file, lets the user
 * correct the lines found, and gives them back to the purchase being entered. The current lines,
 * the chosen file, the last reading, its error and the wide or narrow mode are the state;
 * rebuildRows draws one editor row per line, and refresh derives the page, texts and totals from
 * the rest. Row handlers write straight into the lines by index, so adding or removing a line must
 * be followed by rebuildRows and then refresh. openInvoiceReader shows the dialog and waits for
 * its result.
 */
#include "suppliers/ui/invoice_reader.h"

#include <QAction>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "app/permissions.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/number_fields.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/state/providers.h"
#include "app/business_profile_repository.h"
#include "suppliers/suppliers_repository.h"
#include "suppliers/ui/invoice_reader_parts.h"
#include "suppliers/ui/purchase_entry.h"

namespace bk::suppliers::ui {

using app::ui::appliedTheme;

namespace {

// Row backgrounds: the blue tint marks a line that has a catalogue product, the amber one a line
// still without it. The orange is for warnings: the open link icon, doubtful numbers, a total that
// does not match and the failure page.
const QColor kLinkedTint(227, 242, 253);    // blue 50
const QColor kUnlinkedTint(255, 248, 225);  // amber 50
const QColor kOrange(239, 108, 0);

using invoice_reader_parts::kBlue;
using invoice_reader_parts::label;

// An empty icon name gives a button without an icon. The button has no parent yet; it gets one
// when the layout it is put in is installed on a widget.
QPushButton* button(const QString& text, const QString& icon, const QString& name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    if (!icon.isEmpty()) b->setIcon(app::ui::materialIcon(icon, appliedTheme().scheme.onPrimary, 20));
    b->setMinimumHeight(36);
    return b;
}

QString dayText(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

}  // namespace

// Builds the whole widget tree first, then connects the profile, sizes the dialog and, if a path
// was given, starts reading it. That order matters: relayout and refresh touch the header, editor
// and footer widgets without null checks. A null product list is swapped for an empty one, so
// products_ always points to a list from here on.
InvoiceReaderScreen::InvoiceReaderScreen(state::AppScope& scope, data::Supplier supplier,
                                         reading::ProductList products, std::optional<QString> filePath,
                                         InvoiceReaderServices services, QWidget* parent)
    : QDialog(parent),
      scope_(scope),
      supplier_(std::move(supplier)),
      products_(products ? std::move(products) : std::make_shared<const std::vector<data::Product>>()),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("invoiceReader"));
    setWindowTitle(QStringLiteral("Lector de Facturas"));
    setModal(true);
    const auto& scheme = appliedTheme().scheme;
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(10);

    // Header
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(app::ui::materialPixmap(QStringLiteral("document_scanner"), scheme.primary, 32));
    head->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = label({}, QStringLiteral("font-size:18px;font-weight:bold;"));
    title_->setObjectName(QStringLiteral("invoiceReaderTitle"));
    subtitle_ = label({}, QStringLiteral("color:%1;").arg(scheme.onSurfaceVariant.name()));
    subtitle_->setObjectName(QStringLiteral("invoiceReaderSupplier"));
    subtitle_->setWordWrap(true);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    head->addLayout(titles, 1);
    aiMark_ = label(QStringLiteral("✨ IA Gemini Activa"), QStringLiteral("color:%1;font-weight:bold;").arg(kBlue.name()));
    aiMark_->setObjectName(QStringLiteral("invoiceReaderAiMark"));
    aiMark_->setCursor(Qt::PointingHandCursor);
    // A label has no clicked signal, so eventFilter catches the mouse release on this mark and
    // opens the key editor from there.
    aiMark_->installEventFilter(this);
    aiButton_ = button(QStringLiteral("Activar IA Gemini (Gratis)"), QStringLiteral("auto_awesome"),
                       QStringLiteral("invoiceReaderAiButton"));
    connect(aiButton_, &QPushButton::clicked, this, [this] { editAiKey(); });
    camera_ = button(QStringLiteral("Cámara"), QStringLiteral("photo_camera"), QStringLiteral("invoiceReaderCamera"));
    // The lambda drops the task that takeInvoicePhoto returns. A QCoro task starts running when it
    // is called and goes on after its handle is destroyed, so nobody has to keep it.
    connect(camera_, &QPushButton::clicked, this, [this] { takeInvoicePhoto(); });
    file_ = button({}, QStringLiteral("upload_file"), QStringLiteral("invoiceReaderFile"));
    connect(file_, &QPushButton::clicked, this, &InvoiceReaderScreen::pickInvoiceFile);
    rules_ = button(QStringLiteral("Reglas IA"), QStringLiteral("rule"), QStringLiteral("invoiceReaderRules"));
    rules_->setToolTip(QStringLiteral("Instrucciones para IA de este Proveedor"));
    connect(rules_, &QPushButton::clicked, this, [this] { editAiRules(); });
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("invoiceReaderClose"));
    close->setIcon(app::ui::materialIcon(QStringLiteral("close"), scheme.onSurfaceVariant, 22));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    head->addWidget(aiMark_);
    head->addWidget(aiButton_);
    head->addWidget(rules_);
    head->addWidget(close, 0, Qt::AlignTop);
    root->addLayout(head);
    auto* headButtons = new QHBoxLayout;
    headButtons->addWidget(camera_);
    headButtons->addWidget(file_);
    headButtons->addStretch();
    root->addLayout(headButtons);

    // Body
    body_ = new QStackedWidget;
    // The order in which pages are added is a contract with refresh, which picks them by number: 0
    // choose a file, 1 reading, 2 failure, 3 editor. A page inserted in between would shift the
    // later numbers.
    body_->setObjectName(QStringLiteral("invoiceReaderBody"));
    {
        auto* pick = new QWidget;
        pick->setObjectName(QStringLiteral("invoiceReaderPick"));
        auto* v = new QVBoxLayout(pick);
        v->addStretch();
        auto* i = new QLabel;
        i->setPixmap(app::ui::materialPixmap(QStringLiteral("receipt_long"), scheme.primary, 64));
        v->addWidget(i, 0, Qt::AlignCenter);
        auto* t = label(QStringLiteral("Escanear Factura o Remito"), QStringLiteral("font-size:18px;font-weight:bold;"));
        v->addWidget(t, 0, Qt::AlignCenter);
        auto* d = label(QStringLiteral("Toma una foto de la factura con tu teléfono o carga un archivo (PDF/Imagen) "
                                       "para extraer productos y costos automáticamente."),
                        QStringLiteral("color:%1;").arg(scheme.onSurfaceVariant.name()));
        d->setWordWrap(true);
        d->setAlignment(Qt::AlignCenter);
        v->addWidget(d);
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* photo = button(QStringLiteral("Tomar Foto con Cámara"), QStringLiteral("photo_camera"),
                             QStringLiteral("invoiceReaderTakePhoto"));
        connect(photo, &QPushButton::clicked, this, [this] { takeInvoicePhoto(); });
        auto* load = button(QStringLiteral("Cargar Imagen o PDF"), QStringLiteral("upload_file"),
                            QStringLiteral("invoiceReaderLoadFile"));
        connect(load, &QPushButton::clicked, this, &InvoiceReaderScreen::pickInvoiceFile);
        row->addWidget(photo);
        row->addWidget(load);
        row->addStretch();
        v->addLayout(row);
        v->addStretch();
        body_->addWidget(pick);
    }
    {
        auto* busy = new QWidget;
        busy->setObjectName(QStringLiteral("invoiceReaderReading"));
        auto* v = new QVBoxLayout(busy);
        v->addStretch();
        v->addWidget(new app::ui::ProgressRing, 0, Qt::AlignCenter);
        v->addWidget(label(QStringLiteral("Analizando factura con motor OCR nativo..."),
                           QStringLiteral("font-size:16px;font-weight:bold;")),
                     0, Qt::AlignCenter);
        v->addWidget(label(QStringLiteral("Extrayendo número de comprobante, fechas y tabla de productos."),
                           QStringLiteral("color:%1;").arg(scheme.onSurfaceVariant.name())),
                     0, Qt::AlignCenter);
        v->addStretch();
        body_->addWidget(busy);
    }
    {
        auto* fail = new QWidget;
        fail->setObjectName(QStringLiteral("invoiceReaderFailure"));
        auto* v = new QVBoxLayout(fail);
        v->addStretch();
        auto* i = new QLabel;
        i->setPixmap(app::ui::materialPixmap(QStringLiteral("warning"), kOrange, 56));
        v->addWidget(i, 0, Qt::AlignCenter);
        v->addWidget(label(QStringLiteral("No se pudieron extraer los ítems automáticamente"),
                           QStringLiteral("font-size:16px;font-weight:bold;")),
                     0, Qt::AlignCenter);
        failure_ = label({}, QStringLiteral("color:%1;").arg(scheme.error.name()));
        failure_->setObjectName(QStringLiteral("invoiceReaderError"));
        failure_->setWordWrap(true);
        failure_->setAlignment(Qt::AlignCenter);
        v->addWidget(failure_);
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* retry = button(QStringLiteral("Intentar de Nuevo"), QStringLiteral("refresh"),
                             QStringLiteral("invoiceReaderRetry"));
        // Reads the same file again, since filePath_ is kept after a failure.
        connect(retry, &QPushButton::clicked, this, [this] { scanInvoiceFile(); });
        auto* manual = button(QStringLiteral("Cargar Manualmente"), QStringLiteral("edit_note"),
                              QStringLiteral("invoiceReaderManual"));
        connect(manual, &QPushButton::clicked, this, [this] {
            // The error has to go before the line is added. refresh tests error_ ahead of the
            // editor page, so with the error still set the new line would stay hidden behind the
            // failure page.
            error_.reset();
            addManualInvoiceLine();
        });
        row->addWidget(retry);
        row->addWidget(manual);
        row->addStretch();
        v->addLayout(row);
        v->addStretch();
        body_->addWidget(fail);
    }
    // Becomes page 3. It also creates the number field, date, badge, column titles and row layout
    // that refresh and rebuildRows use later in this constructor.
    body_->addWidget(buildEditor());
    root->addWidget(body_, 1);

    // Footer
    footer_ = new QWidget;
    footer_->setObjectName(QStringLiteral("invoiceReaderFooter"));
    auto* f = new QHBoxLayout(footer_);
    f->setContentsMargins(0, 0, 0, 0);
    manual_ = button({}, QStringLiteral("add"), QStringLiteral("invoiceReaderAddLine"));
    connect(manual_, &QPushButton::clicked, this, &InvoiceReaderScreen::addManualInvoiceLine);
    count_ = label({}, QStringLiteral("color:%1;").arg(scheme.onSurfaceVariant.name()));
    count_->setObjectName(QStringLiteral("invoiceReaderCount"));
    sum_ = label({}, QStringLiteral("font-size:18px;font-weight:bold;color:%1;").arg(scheme.primary.name()));
    sum_->setObjectName(QStringLiteral("invoiceReaderSum"));
    load_ = new QPushButton;
    load_->setObjectName(QStringLiteral("invoiceReaderHandOver"));
    load_->setMinimumHeight(40);
    app::ui::paintButton(load_, scheme.primary, scheme.onPrimary);
    connect(load_, &QPushButton::clicked, this, &InvoiceReaderScreen::handOverInvoiceLines);
    f->addWidget(manual_);
    f->addWidget(count_);
    f->addStretch();
    f->addWidget(sum_);
    f->addWidget(load_);
    root->addWidget(footer_);

    auto& profiles = scope_.get<app::BusinessProfileProviders>();
    // refresh reads the stored key from this provider, so a profile that changes while the dialog
    // is open switches between the AI mark and the activation button.
    connect(&profiles.profile, &state::Provider::changed, this, &InvoiceReaderScreen::refresh);
    profiles.profile.value();
    // The dialog's size is a share of the parent's window, so that window's resize events are
    // watched in eventFilter.
    if (parent && parent->window()) parent->window()->installEventFilter(this);
    // Settles wide or narrow mode before a reading can start to build rows, because rebuildRows
    // lays each row out by that mode.
    relayout();
    if (filePath) startReading(*filePath);
    refresh();
}

InvoiceReaderScreen::~InvoiceReaderScreen() = default;

// Builds the editor page and fills the member pointers for the parts that change later. The
// returned widget has no parent; adding it to the stacked widget gives it one. The rows area
// starts empty and is filled by rebuildRows alone.
QWidget* InvoiceReaderScreen::buildEditor() {
    const auto& scheme = appliedTheme().scheme;
    auto* editor = new QWidget;
    editor->setObjectName(QStringLiteral("invoiceReaderEditor"));
    auto* v = new QVBoxLayout(editor);
    v->setContentsMargins(0, 0, 0, 0);
    auto* doc = new QFrame;
    doc->setObjectName(QStringLiteral("invoiceReaderDocument"));
    app::ui::setOwnStyleSheet(doc, QStringLiteral("background:%1;border-radius:10px;")
                                       .arg(scheme.surfaceVariant.name()));
    auto* d = new QGridLayout(doc);
    invoiceNumber_ = new QLineEdit;
    invoiceNumber_->setObjectName(QStringLiteral("invoiceReaderNumber"));
    invoiceNumber_->setPlaceholderText(QStringLiteral("Nº Factura / Remito"));
    invoiceNumber_->setMinimumHeight(38);
    date_ = label({});
    date_->setObjectName(QStringLiteral("invoiceReaderDate"));
    totalBadge_ = label({});
    totalBadge_->setObjectName(QStringLiteral("invoiceReaderTotalBadge"));
    d->addWidget(invoiceNumber_, 0, 0, 1, 2);
    d->addWidget(date_, 0, 2);
    d->addWidget(totalBadge_, 0, 3);
    v->addWidget(doc);

    columnTitles_ = new QWidget;
    auto* t = new QGridLayout(columnTitles_);
    t->setContentsMargins(8, 4, 8, 4);
    const QStringList names = {QStringLiteral("Producto / Descripción"), QStringLiteral("Cantidad"),
                               QStringLiteral("Costo Unit."), QStringLiteral("Subtotal"),
                               QStringLiteral("P. Venta Sug."), QString()};
    // These stretches and the minimum width of column 5 are repeated in the wide branch of
    // rebuildRows; change both together or the titles stop lining up with the fields. The
    // stretches add up to 11, so the name column gets about 4/11 of the width shared out, and the
    // last one, with 0, keeps just enough for the delete button.
    const int stretch[] = {4, 1, 2, 2, 2, 0};
    for (int i = 0; i < names.size(); ++i) {
        t->addWidget(label(names[i], QStringLiteral("font-weight:bold;font-size:12px;")), 0, i);
        t->setColumnStretch(i, stretch[i]);
    }
    t->setColumnMinimumWidth(5, 32);
    v->addWidget(columnTitles_);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("invoiceReaderRows"));
    // Lets the host widget follow the width of the scroll area, so rows fill it and grow or shrink
    // with the dialog.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget;
    rows_ = new QVBoxLayout(host);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    scroll->setWidget(host);
    v->addWidget(scroll, 1);
    return editor;
}

// Serves two watched objects. A release on the AI mark is consumed by returning true, while a
// resize of the parent's window only triggers relayout and is then passed on, so that window still
// handles it as usual.
bool InvoiceReaderScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == aiMark_ && event->type() == QEvent::MouseButtonRelease) {
        editAiKey();
        return true;
    }
    if (parentWidget() && watched == parentWidget()->window() && event->type() == QEvent::Resize) relayout();
    return QDialog::eventFilter(watched, event);
}

// Measures again just before showing, as the parent's window may have had another size when the
// dialog was constructed.
void InvoiceReaderScreen::showEvent(QShowEvent* event) {
    relayout();
    QDialog::showEvent(event);
}

// Picks the mode from the size of the parent's window, or from 1000 x 700 without a parent, and
// sizes the dialog to fit. Both limits must be met for wide mode. A 1920 x 1080 window in wide
// mode gives min(1000, 1872) = 1000 by int(950.4) = 950; a 360 x 640 one in narrow mode gives 344
// by int(601.6) = 601.
void InvoiceReaderScreen::relayout() {
    const QWidget* win = parentWidget() ? parentWidget()->window() : nullptr;
    const QSize avail = win ? win->size() : QSize(1000, 700);
    const bool wide = avail.width() >= kReaderWideMinWidth && avail.height() >= kReaderWideMinHeight;
    const bool changed = wide != wide_;
    wide_ = wide;
    const int w = wide ? std::min(1000, avail.width() - 48) : avail.width() - 16;
    const int h = int(avail.height() * (wide ? 0.88 : 0.94));
    // The floor of 320 x 300 wins over the window's size, so in a very small window the dialog can
    // be larger than the window itself.
    resize(std::max(320, w), std::max(300, h));
    // Rows are built anew only when the mode flips. Doing it on each resize event would replace
    // the field being typed in and lose its focus and cursor.
    if (changed) rebuildRows();
    refresh();
}

// Gives no value while the profile has no data. A key that is there may still be blank, which is
// why refresh trims it before counting it as present.
std::optional<QString> InvoiceReaderScreen::storedKey() const {
    const auto& v = scope_.get<app::BusinessProfileProviders>().profile.value();
    if (!v.hasData()) return std::nullopt;
    return v.data->geminiApiKey;
}

// Brings the fixed widgets in line with the current state and changes none of that state, so it
// can be called repeatedly. It does not create or remove rows; when the number of lines has
// changed, rebuildRows must come first, because refreshTotals at the end pairs rows with lines by
// index.
void InvoiceReaderScreen::refresh() {
    const auto& scheme = appliedTheme().scheme;
    title_->setText(wide_ ? QStringLiteral("Lector Inteligente de Facturas y Comprobantes")
                          : QStringLiteral("Lector de Facturas (OCR)"));
    QString supplierLine = QStringLiteral("Proveedor: ") + supplier_.name;
    if (wide_) supplierLine += QStringLiteral(" | Soporta Imágenes y PDF");
    subtitle_->setText(supplierLine);
    // Caps the wrapped supplier line at two lines of text plus 4 pixels: with a line spacing of 16
    // that is 36. A very long name is cut off instead of pushing the page down.
    subtitle_->setMaximumHeight(subtitle_->fontMetrics().lineSpacing() * 2 + 4);
    const auto key = storedKey();
    const bool hasKey = key && !key->trimmed().isEmpty();
    aiMark_->setVisible(wide_ && hasKey);
    aiButton_->setVisible(wide_ && !hasKey);
    rules_->setVisible(wide_);
    file_->setText(filePath_ ? QStringLiteral("Cambiar Archivo")
                             : (wide_ ? QStringLiteral("Seleccionar Factura") : QStringLiteral("Cargar Archivo / PDF")));
    camera_->setEnabled(!reading_);
    file_->setEnabled(!reading_);

    // The order of these tests decides the page. The start page needs no file, no lines and no
    // error, so a manual line without a file opens the editor, and deleting that last line leads
    // back to the start. During a reading the file is set, so the second test applies.
    if (!filePath_ && lines_.empty() && !error_)
        body_->setCurrentIndex(0);
    else if (reading_)
        body_->setCurrentIndex(1);
    else if (error_) {
        failure_->setText(*error_);
        body_->setCurrentIndex(2);
    } else
        body_->setCurrentIndex(3);

    if (parsed_ && parsed_->date)
        date_->setText((wide_ ? QStringLiteral("📅 Fecha: ") : QStringLiteral("📅 ")) + dayText(*parsed_->date));
    date_->setVisible(parsed_ && parsed_->date);
    // A missing total, zero or a negative one shows no badge. The comparison uses the reading as
    // it was stored in parsed_, not lines_, so editing rows does not change the mark.
    const bool showTotal = parsed_ && parsed_->total && *parsed_->total > 0;
    if (showTotal) {
        const bool matches = parsed_->totalMatches();
        const QColor c = matches ? app::ui::successColor() : kOrange;
        totalBadge_->setText((matches ? QStringLiteral("✔ ") : QStringLiteral("⚠ ")) +
                             (wide_ ? QStringLiteral("Total en Factura: ") : QStringLiteral("Total: ")) +
                             formatMoney(*parsed_->total));
        totalBadge_->setProperty("matches", matches);
        app::ui::setOwnStyleSheet(totalBadge_, QStringLiteral("color:white;background:%1;border-radius:8px;"
                                                              "padding:4px 10px;font-weight:bold;")
                                                   .arg(c.name()));
    }
    totalBadge_->setVisible(showTotal);
    columnTitles_->setVisible(wide_);
    // Depends on the page chosen above, so this line must stay after it. With no lines there is
    // nothing to add up or hand over and the footer is hidden.
    footer_->setVisible(!lines_.empty() && !reading_ && body_->currentIndex() == 3);
    manual_->setText(wide_ ? QStringLiteral("Agregar Fila Manual") : QStringLiteral("Fila Manual"));
    refreshTotals();
    (void)scheme;
}

// Split from refresh so that typing a quantity or a cost updates only the figures and leaves the
// row's fields and the cursor alone. The sum uses each line's stored subtotal, which is the one
// read from the invoice until quantity or cost is edited: subtotals of 1500 and 250.5 give 1750.5.
void InvoiceReaderScreen::refreshTotals() {
    double sum = 0;
    for (const auto& l : lines_) sum += l.subtotal;
    const int n = int(lines_.size());
    count_->setText((wide_ ? QStringLiteral("Ítems validados: ") : QStringLiteral("Ítems: ")) + QString::number(n));
    sum_->setText((wide_ ? QStringLiteral("TOTAL CALCULADO:\n") : QStringLiteral("TOTAL: ")) + formatMoney(sum));
    load_->setText(wide_ ? QStringLiteral("CARGAR A LA COMPRA")
                         : QStringLiteral("PASAR ÍTEMS A LA COMPRA (%1)").arg(n));
    // Bounded by both sizes, as the two lists can differ in length between a change of the lines
    // and the next rebuildRows.
    for (size_t i = 0; i < rowWidgets_.size() && i < lines_.size(); ++i)
        rowWidgets_[i].subtotal->setText(formatMoney(lines_[i].subtotal));
}

// Throws away all rows and builds one per entry of lines_, in the same order. Handlers capture the
// index and not a pointer to the line, because the vector may move its elements; the index is
// valid only until lines are added or removed, hence the full rebuild. Text is written from
// lines_, so whatever is to survive must already be stored there.
void InvoiceReaderScreen::rebuildRows() {
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Gone at once for lookups; deleted later, since a row's own
            // button may be what rebuilds the rows.
            w->setObjectName(QString());
            // Deferred deletion waits for the event loop; without hiding, the old row could stay
            // visible next to the new ones until then.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the layout item to the caller. Deleting it frees the item only, not the
        // widget, and the stretch at the end is an item without a widget.
        delete item;
    }
    // These are plain pointers into the rows just discarded, so they are dropped before anything
    // can write through them.
    rowWidgets_.clear();
    const auto& scheme = appliedTheme().scheme;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const auto& line = lines_[i];
        const bool linked = line.matchedProduct.has_value();
        auto* row = new QFrame;
        row->setObjectName(QStringLiteral("invoiceRow%1").arg(i));
        row->setProperty("linked", linked);
        app::ui::setOwnStyleSheet(row, QStringLiteral("background:%1;border-bottom:1px solid %2;")
                                           .arg((linked ? kLinkedTint : kUnlinkedTint).name(),
                                                scheme.outlineVariant.name()));
        auto* g = new QGridLayout(row);
        g->setContentsMargins(8, 6, 8, 6);
        g->setHorizontalSpacing(6);

        auto* nameBox = new QVBoxLayout;
        nameBox->setSpacing(2);
        auto* name = new QLineEdit(line.name);
        name->setObjectName(QStringLiteral("invoiceRowName"));
        name->setMinimumHeight(34);
        // Shows the start of a long name; the cursor would otherwise sit at the end and scroll the
        // beginning out of view.
        name->setCursorPosition(0);
        auto* link = name->addAction(app::ui::materialIcon(linked ? QStringLiteral("link") : QStringLiteral("link_off"),
                                                           linked ? kBlue : kOrange, 20),
                                     QLineEdit::TrailingPosition);
        link->setObjectName(QStringLiteral("invoiceRowLink"));
        QString linkedTo;
        // The tooltip names the linked product, with the variant in brackets if one is known. A
        // product sold by variants but linked without one asks the user to choose it.
        if (linked) {
            linkedTo = QStringLiteral("Vinculado a: ") + line.matchedProduct->name;
            if (line.matchedVariant)
                linkedTo += QStringLiteral(" (") + line.matchedVariant->name + QLatin1Char(')');
            else if (line.matchedProduct->sellsByVariants())
                linkedTo += QStringLiteral(". Elegí la variante.");
        }
        link->setToolTip(app::ui::plainToolTip(linked ? linkedTo : QStringLiteral("Vincular a producto del catálogo")));
        connect(link, &QAction::triggered, this, [this, i] { linkLineToProduct(i); });
        // textEdited fires for the user's typing and not for setText, so filling fields from code
        // does not run these handlers. The index check covers a row that outlives its line, since
        // old rows are deleted later.
        connect(name, &QLineEdit::textEdited, this, [this, i](const QString& t) {
            if (i < lines_.size()) lines_[i].name = t;
        });
        nameBox->addWidget(name);
        auto* note = label({});
        note->setObjectName(QStringLiteral("invoiceRowCostNote"));
        nameBox->addWidget(note);
        // Numbers that do not agree wait for the user: fixing the quantity or
        // the cost takes them as typed; "Confirmar" takes them as read.
        auto* doubt = new QWidget;
        doubt->setObjectName(QStringLiteral("invoiceRowDoubt"));
        auto* doubtRow = new QHBoxLayout(doubt);
        doubtRow->setContentsMargins(0, 0, 0, 0);
        auto* doubtText = label(line.doubt, QStringLiteral("font-size:11px;font-weight:bold;color:%1;").arg(kOrange.name()));
        doubtText->setObjectName(QStringLiteral("invoiceRowDoubtText"));
        doubtText->setWordWrap(true);
        auto* confirm = new QPushButton(QStringLiteral("Confirmar"));
        confirm->setObjectName(QStringLiteral("invoiceRowConfirm"));
        doubtRow->addWidget(doubtText, 1);
        doubtRow->addWidget(confirm);
        doubt->setVisible(!line.doubt.isEmpty());
        // Clears the doubt in the line as well as on screen. Hiding the widget alone would let the
        // next rebuildRows show it again.
        connect(confirm, &QPushButton::clicked, this, [this, i, doubt] {
            if (i >= lines_.size()) return;
            lines_[i].doubt.clear();
            doubt->hide();
        });
        nameBox->addWidget(doubt);

        auto* qty = new QLineEdit(typedQuantityText(line.quantity));
        qty->setObjectName(QStringLiteral("invoiceRowQuantity"));
        qty->setAlignment(Qt::AlignCenter);
        qty->setMinimumHeight(34);
        qty->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        auto* cost = new QLineEdit(typedAmountText(line.unitCost));
        app::ui::makeMoneyField(cost);
        cost->setObjectName(QStringLiteral("invoiceRowCost"));
        cost->setMinimumHeight(34);
        app::ui::addLeadingIcon(cost, QStringLiteral("attach_money"));
        auto* sub = label(formatMoney(line.subtotal), QStringLiteral("font-weight:bold;"));
        sub->setObjectName(QStringLiteral("invoiceRowSubtotal"));
        // A line without a suggested price is shown as if it were 0; the line itself keeps no
        // value until the price or the cost is edited.
        auto* suggested = new QLineEdit(typedAmountText(line.suggestedSalePrice.value_or(0)));
        app::ui::makeMoneyField(suggested);
        suggested->setObjectName(QStringLiteral("invoiceRowSuggested"));
        suggested->setMinimumHeight(34);
        app::ui::addLeadingIcon(suggested, QStringLiteral("sell"));
        auto* del = new QToolButton;
        del->setObjectName(QStringLiteral("invoiceRowDelete"));
        del->setToolTip(QStringLiteral("Eliminar fila"));
        del->setIcon(app::ui::materialIcon(QStringLiteral("delete"), scheme.error, 20));
        // Erasing shifts the later lines down by one: after removing index 0 of three, the old
        // index 1 becomes 0. The rows must be rebuilt at once, or their handlers would edit the
        // wrong line.
        connect(del, &QToolButton::clicked, this, [this, i] {
            if (i >= lines_.size()) return;
            lines_.erase(lines_.begin() + std::ptrdiff_t(i));
            rebuildRows();
            refresh();
        });

        auto updateNote = [this, i, note] {
            if (i >= lines_.size()) return;
            const auto& l = lines_[i];
            note->hide();
            if (!l.matchedProduct) return;
            // A product without a cost price is passed as 0. Whether there is anything to compare
            // is left to costChangePercent; with no value from it the note stays hidden.
            const auto percent = costChangePercent(l.matchedProduct->costPrice.value_or(0), l.unitCost);
            if (!percent) return;
            const double change = *percent;
            // arg replaces %1 with the figure, to one decimal; the bare % at the end has no digit
            // after it and remains as the percent sign.
            note->setText(change > 0 ? QStringLiteral("↗ Costo subió +%1%").arg(fixedText(change, 1))
                                     : QStringLiteral("↘ Costo bajó %1%").arg(fixedText(change, 1)));
            note->setStyleSheet(QStringLiteral("font-size:11px;font-weight:bold;color:%1;")
                                    .arg((change > 0 ? app::ui::dangerColor() : app::ui::successColor()).name()));
            note->show();
        };
        updateNote();
        connect(qty, &QLineEdit::textEdited, this, [this, i](const QString& t) {
            if (i >= lines_.size()) return;
            auto& l = lines_[i];
            // Units, read with the quantity reader ("1.5" or "1,5"); what cannot
            // be read, or below 0, counts as one unit.
            const auto v = typedQuantity(t);
            // Zero is accepted and gives a subtotal of 0. At a unit cost of 200, a quantity read
            // as 1.5 gives 300, while text that cannot be read falls back to 1 and gives 200.
            l.quantity = v && *v >= 0 ? *v : 1;
            l.subtotal = l.unitCost * l.quantity;
            l.doubt.clear();
            if (i < rowWidgets_.size()) rowWidgets_[i].doubt->hide();
            refreshTotals();
        });
        // A new cost carries through the whole line: subtotal, sale price, cost note and footer
        // total, in that order, since the note and the total read the values just stored.
        connect(cost, &QLineEdit::textEdited, this, [this, i, suggested, updateNote](const QString& t) {
            if (i >= lines_.size()) return;
            auto& l = lines_[i];
            // Blank or unreadable text counts as a cost of 0, unlike the quantity, which falls
            // back to 1.
            const auto v = t.trimmed().isEmpty() ? std::nullopt : tryParseAmount(t);
            l.unitCost = v.value_or(0);
            l.subtotal = l.quantity * l.unitCost;
            l.doubt.clear();
            if (i < rowWidgets_.size()) rowWidgets_[i].doubt->hide();
            // With a linked product the price is worked out to keep its margin; without one, or
            // when that gives no value, it is the cost times the default markup. Either way it
            // replaces a sale price typed before, so the cost has to be edited first.
            std::optional<double> kept;
            if (l.matchedProduct) kept = priceKeepingMargin(*l.matchedProduct, l.unitCost);
            l.suggestedSalePrice = kept ? *kept : l.unitCost * kDefaultMarkup;
            suggested->setText(typedAmountText(*l.suggestedSalePrice));
            updateNote();
            refreshTotals();
        });
        connect(suggested, &QLineEdit::textEdited, this, [this, i](const QString& t) {
            if (i >= lines_.size()) return;
            const auto v = t.trimmed().isEmpty() ? std::nullopt : tryParseAmount(t);
            // An emptied or unreadable price is stored as 0, not as a missing value.
            lines_[i].suggestedSalePrice = v.value_or(0);
        });

        // Both modes place the same widgets. Wide mode uses one grid row under the column titles;
        // narrow mode puts name and delete button above the figures, and tooltips name the fields
        // because the titles are hidden.
        if (wide_) {
            g->addLayout(nameBox, 0, 0);
            g->addWidget(qty, 0, 1, Qt::AlignTop);
            g->addWidget(cost, 0, 2, Qt::AlignTop);
            g->addWidget(sub, 0, 3, Qt::AlignTop | Qt::AlignLeft);
            g->addWidget(suggested, 0, 4, Qt::AlignTop);
            g->addWidget(del, 0, 5, Qt::AlignTop);
            const int stretch[] = {4, 1, 2, 2, 2, 0};
            for (int c = 0; c < 6; ++c) g->setColumnStretch(c, stretch[c]);
            g->setColumnMinimumWidth(5, 32);
        } else {
            g->addLayout(nameBox, 0, 0, 1, 4);
            g->addWidget(del, 0, 4, Qt::AlignTop);
            g->addWidget(qty, 1, 0);
            g->addWidget(cost, 1, 1);
            g->addWidget(sub, 1, 2);
            g->addWidget(suggested, 1, 3, 1, 2);
            qty->setToolTip(QStringLiteral("Cantidad"));
            cost->setToolTip(QStringLiteral("Costo Unit."));
            suggested->setToolTip(QStringLiteral("P. Venta Sug."));
        }
        rows_->addWidget(row);
        // One entry per line, in the order of lines_, so index i means the same in both lists. The
        // braces fill the fields by position: subtotal, suggested price, note, doubt.
        rowWidgets_.push_back({sub, suggested, note, doubt});
    }
    // Takes up the free height so that a few rows stay together at the top.
    rows_->addStretch();
}

// Common entry for a picked file, a photo and a path given at opening. The path is stored first
// because scanInvoiceFile works from filePath_, as does a retry.
void InvoiceReaderScreen::startReading(QString path) {
    filePath_ = std::move(path);
    scanInvoiceFile();
}

// Discards the former reading and all lines, manual ones included, shows the busy page and waits
// for the reader. Each call takes a new run number: if run 1 ends after run 2 has begun, 1 no
// longer equals readingRun_ and its result is ignored, leaving the busy state for run 2 to end.
// Without a file it does nothing.
QCoro::Task<void> InvoiceReaderScreen::scanInvoiceFile() {
    if (!filePath_) co_return;
    const int run = ++readingRun_;
    reading_ = true;
    error_.reset();
    parsed_.reset();
    lines_.clear();
    rebuildRows();
    refresh();
    // The dialog can be destroyed while the reader works. The pointer then turns null, and it must
    // be tested after the wait before any member is touched.
    QPointer<InvoiceReaderScreen> self(this);
    auto reading = co_await services_.read(*filePath_, supplier_, products_, storedKey());
    // A later reading replaced this one: its result is dropped.
    if (!self || run != self->readingRun_) co_return;
    reading_ = false;
    if (reading.ok()) {
        parsed_ = reading.invoice;
        // A copy for editing; parsed_ keeps the lines as they were read.
        lines_ = parsed_->lines;
        // A number is filled in only if one was read, so a number the user has typed is not
        // replaced by a blank.
        if (parsed_->invoiceNumber && !parsed_->invoiceNumber->trimmed().isEmpty())
            invoiceNumber_->setText(*parsed_->invoiceNumber);
    } else {
        error_ = reading.errorMessage.value_or(QStringLiteral("No se pudo leer el comprobante."));
    }
    rebuildRows();
    refresh();
}

// Does nothing during a reading or when no picker is provided. An empty path means no file was
// chosen, and the current file and lines stay as they are.
void InvoiceReaderScreen::pickInvoiceFile() {
    if (reading_ || !services_.pickFile) return;
    const QString path = services_.pickFile(this);
    if (path.isEmpty()) return;
    startReading(path);
}

// Has the camera write into the dialog's own photo directory and then reads the picture like any
// file. The time in milliseconds in the name keeps one shot from overwriting an earlier one. A
// result with neither error nor path changes nothing.
QCoro::Task<void> InvoiceReaderScreen::takeInvoicePhoto() {
    if (reading_ || !services_.camera) co_return;
    QPointer<InvoiceReaderScreen> self(this);
    const QString target = photos_.filePath(
        QStringLiteral("factura-%1.jpg").arg(QDateTime::currentMSecsSinceEpoch()));
    PhotoResult photo;
    // An unusable directory is reported through the same error field as a camera failure, so one
    // message path below serves both.
    if (!photos_.isValid())
        photo.error = photos_.errorString();
    else
        photo = co_await services_.camera->takePhoto(this, target);
    // Checked before anything else after the wait, as the snack bar needs the dialog as well.
    if (!self) co_return;
    if (photo.error) {
        app::ui::showSnackBar(this, QStringLiteral("No se pudo acceder a la cámara: ") + *photo.error,
                              app::ui::SnackKind::error, 4000);
        co_return;
    }
    if (photo.path) startReading(*photo.path);
}

// Appends one unit at cost 0 with no linked product, so the row gets the amber tint and a subtotal
// of 0 until a cost is typed. It works with or without a file.
void InvoiceReaderScreen::addManualInvoiceLine() {
    reading::InvoiceLine line;
    line.description = QStringLiteral("Fila manual");
    line.name = QStringLiteral("Nuevo Ítem");
    line.quantity = 1;
    line.unitCost = 0;
    line.subtotal = 0;
    line.suggestedSalePrice = 0;
    lines_.push_back(line);
    rebuildRows();
    refresh();
}

// Turns the edited lines, the number field and the file path into the result and closes the
// dialog. On an error the message is shown and the dialog stays open with its lines intact, so the
// user can correct them and try again. Photos are kept on disk only when the file handed over lies
// in the photo directory.
void InvoiceReaderScreen::handOverInvoiceLines() {
    if (lines_.empty()) return;
    auto out = handOverLines(lines_, invoiceNumber_->text(), filePath_.value_or(QString()), supplier_,
                             SystemClock::instance().now());
    if (out.error) {
        app::ui::showSnackBar(this, *out.error, app::ui::SnackKind::error, 4000);
        return;
    }
    if (!out.result) return;
    // A photo handed over stays: the purchase keeps it as its attachment.
    if (filePath_ && photos_.isValid() && filePath_->startsWith(photos_.path())) photos_.setAutoRemove(false);
    // Must be stored before accept, which ends the dialog and emits finished; openInvoiceReader
    // reads the result after that signal.
    result_ = std::move(out.result);
    accept();
}

// Opens the reader over the parent's window and resumes once it has finished or is gone. A dialog
// destroyed in the meantime gives no value; otherwise the caller gets what the dialog holds as its
// result.
QCoro::Task<std::optional<ScannedInvoiceResult>> openInvoiceReader(state::AppScope& scope, QWidget* parent,
                                                                   data::Supplier supplier,
                                                                   reading::ProductList products,
                                                                   std::optional<QString> filePath) {
    // Guarded because the dialog deletes itself on closing and may also go with its parent, either
    // of which can happen before this coroutine goes on.
    QPointer<InvoiceReaderScreen> reader(new InvoiceReaderScreen(scope, std::move(supplier), std::move(products),
                                                                 std::move(filePath), systemReaderServices(), parent));
    reader->setAttribute(Qt::WA_DeleteOnClose);
    // Narrows the modality set in the constructor: the parent's window is blocked, while other
    // windows of the application stay usable.
    reader->setWindowModality(Qt::WindowModal);
    // open returns at once, unlike exec, so no nested event loop runs; the waiting is done by the
    // co_await that follows.
    reader->open();
    co_await signalOrGone(reader.data(), &QDialog::finished);
    if (!reader) co_return std::nullopt;
    co_return reader->result();
}

}  // namespace bk::suppliers::ui
