/*
 * Shows the inventory's total sale value, cost and margin for a chosen category, brand and price
 * list, and exports the same figures as CSV or PDF. The products provider drives it: a change runs
 * refresh(), which picks the loading, message or report page and refills the filter boxes, then
 * recompute() derives the lines and totals. Choosing a filter updates filter_ and goes directly to
 * recompute(). Both exports read the stored lines_, totals_ and filter_, so they match the cards
 * on screen, and share saveExport() for the file dialog and the write.
 */
#include "inventory/ui/valuation_screen.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/window_page.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "inventory/product_repository.h"
#include "platform/core/errors.h"
#include "reports/profitability_csv.h"
#include "reports/report_pdf.h"

namespace bk::inventory::ui {

namespace {

using app::ui::kRoleProperty;

// The two labels whose text changes later. The pointers are borrowed: the widgets belong to the
// card's frame.
struct Card {
    QLabel* value;
    QLabel* line;
};

// Adds a coloured card at the end of the given layout and returns its labels still empty. Their
// object names derive from the card's, so "valuationValueCard" gives "valuationValueCardValue" and
// "valuationValueCardLine".
Card summaryCard(QVBoxLayout* into, const QString& name, const QColor& colour, const QString& icon,
                 const QString& title) {
    auto* card = new QFrame;
    card->setObjectName(name);
    // Both uses of %1 take the card's name, producing
    // "#valuationValueCard{background:#2e7d32;...}" for the first card. The id keeps the
    // background off the labels, and the second rule turns their text white.
    card->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:12px;}#%1 QLabel{color:white;}")
                            .arg(name, colour.name()));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(16);
    auto* pic = new QLabel;
    pic->setPixmap(app::ui::materialPixmap(icon, Qt::white, 40));
    row->addWidget(pic);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* head = app::ui::plainLabel(title);
    head->setStyleSheet(QStringLiteral("font-weight:bold;font-size:14px;"));
    auto* value = new QLabel;
    value->setObjectName(name + QStringLiteral("Value"));
    value->setStyleSheet(QStringLiteral("font-weight:bold;font-size:28px;"));
    auto* line = new QLabel;
    line->setObjectName(name + QStringLiteral("Line"));
    line->setStyleSheet(QStringLiteral("font-size:12px;"));
    line->setWordWrap(true);
    texts->addWidget(head);
    texts->addWidget(value);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    into->addWidget(card);
    return {value, line};
}

}  // namespace

InventoryValuationScreen::InventoryValuationScreen(state::AppScope& scope, QWidget* parent)
    : QFrame(parent), scope_(scope) {
    setObjectName(QStringLiteral("valuationScreen"));
    setProperty(kRoleProperty, QStringLiteral("page"));
    // Closing destroys the screen, whether by the back button or Escape, so code that waits must
    // hold a QPointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    // Lets the screen itself take keyboard focus, which it needs to receive Escape in
    // keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("valuationBar"));
    bar->setMinimumHeight(56);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 16, 6);
    auto* back = new QToolButton;
    back->setObjectName(QStringLiteral("valuationBack"));
    back->setToolTip(QStringLiteral("Volver"));
    back->setIconSize(QSize(24, 24));
    back->setIcon(app::ui::materialIcon(QStringLiteral("arrow_back"), app::ui::appliedTheme().scheme.onSurface, 24));
    connect(back, &QToolButton::clicked, this, &QWidget::close);
    barRow->addWidget(back);
    auto* title = new QLabel(QStringLiteral("Valoración de Inventario"));
    title->setObjectName(QStringLiteral("valuationTitle"));
    title->setStyleSheet(QStringLiteral("font-size:20px;font-weight:bold;"));
    barRow->addWidget(title, 1);
    column->addWidget(bar);

    pages_ = new QStackedWidget;
    // The order of the addWidget calls fixes the page numbers that refresh() uses: 0 is the
    // progress ring, 1 the message, 2 the report.
    pages_->addWidget(app::ui::progressPage());
    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("valuationMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    pages_->addWidget(message_);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* report = new QWidget;
    auto* body = new QVBoxLayout(report);
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(12);

    // The filter row has its own scroll area, so on a narrow window it scrolls sideways instead of
    // forcing the whole report wider.
    auto* filtersScroll = new QScrollArea;
    filtersScroll->setFrameShape(QFrame::NoFrame);
    filtersScroll->setWidgetResizable(true);
    filtersScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    filtersScroll->setFixedHeight(56);
    auto* filters = new QWidget;
    auto* filterRow = new QHBoxLayout(filters);
    filterRow->setContentsMargins(0, 0, 0, 0);
    category_ = filterBox(QStringLiteral("valuationCategory"), QStringLiteral("Categoría"));
    brand_ = filterBox(QStringLiteral("valuationBrand"), QStringLiteral("Marca"));
    priceList_ = filterBox(QStringLiteral("valuationPriceList"), QStringLiteral("Lista de Precio (Valoración)"));
    for (auto* b : {category_, brand_, priceList_}) filterRow->addWidget(b);
    filterRow->addStretch(1);
    filtersScroll->setWidget(filters);
    body->addWidget(filtersScroll);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* pdfButton = new QPushButton(app::ui::materialIcon(QStringLiteral("picture_as_pdf"), Qt::white, 20),
                                      QStringLiteral("Exportar PDF"));
    pdfButton->setObjectName(QStringLiteral("valuationExportPdf"));
    auto* csvButton = new QPushButton(app::ui::materialIcon(QStringLiteral("table_view"), Qt::white, 20),
                                      QStringLiteral("Exportar CSV"));
    csvButton->setObjectName(QStringLiteral("valuationExportCsv"));
    for (auto* b : {pdfButton, csvButton}) {
        b->setMinimumHeight(40);
        buttons->addWidget(b);
    }
    connect(pdfButton, &QPushButton::clicked, this, [this] { exportValuationPdf(); });
    connect(csvButton, &QPushButton::clicked, this, [this] { exportValuationCsv(); });
    body->addLayout(buttons);

    const Card value = summaryCard(body, QStringLiteral("valuationValueCard"), QColor(0x2e, 0x7d, 0x32),
                                   QStringLiteral("attach_money"), QStringLiteral("Valor Total (Precio de Venta)"));
    const Card cost = summaryCard(body, QStringLiteral("valuationCostCard"), QColor(0x54, 0x6e, 0x7a),
                                  QStringLiteral("inventory"), QStringLiteral("Costo Total de Inventario"));
    const Card margin = summaryCard(body, QStringLiteral("valuationMarginCard"), QColor(0x15, 0x65, 0xc0),
                                    QStringLiteral("trending_up"), QStringLiteral("Margen de Ganancia Estimado"));
    // This line is constant, so it is set once here and the label is not kept in a member as the
    // other two cards' lines are.
    margin.line->setText(QStringLiteral("Diferencia entre venta y costo"));
    value_ = value.value;
    valueLine_ = value.line;
    cost_ = cost.value;
    costLine_ = cost.line;
    margin_ = margin.value;
    body->addStretch(1);
    scroll->setWidget(report);
    pages_->addWidget(scroll);
    column->addWidget(pages_, 1);

    // Connected with the screen as receiver, so Qt drops the connection when the screen is
    // destroyed.
    connect(&scope_.get<ProductProviders>().products, &state::Provider::changed, this,
            &InventoryValuationScreen::refresh);
    // The signal reports only later changes, so the present state is read once here. It must come
    // last: refresh() uses the pages, boxes and labels created above.
    refresh();
}

// Creates an empty filter box; fillBox() supplies its entries.
QComboBox* InventoryValuationScreen::filterBox(const QString& name, const QString& label) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setPlaceholderText(label);
    app::ui::setPlainToolTip(box, label);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setMinimumHeight(40);
    box->setMaximumWidth(320);
    // activated fires only when the user picks an entry, not when code changes the index, so
    // refilling a box does not come back through here.
    connect(box, &QComboBox::activated, this, [this, box](int index) {
        // The stored value is the item's data and not its label, because the "all" entry is
        // displayed with different text.
        const QString chosen = box->itemData(index).toString();
        // The members are compared when the user chooses, by which time the constructor has
        // assigned all three. Whatever is neither category nor brand counts as the price list, so
        // a further box would need its own branch.
        if (box == category_) filter_.category = chosen;
        else if (box == brand_) filter_.brand = chosen;
        else filter_.priceList = chosen;
        recompute();
    });
    return box;
}

void InventoryValuationScreen::fillBox(QComboBox* box, const QStringList& values, const QString& current,
                                       const QString& label) {
    // Clearing and refilling changes the current index several times; listeners to the box's
    // signals should not see those steps.
    const QSignalBlocker block(box);
    box->clear();
    // The "all" choice is shown with the filter's name, for instance "Categoría: Todas", so the
    // box still says what it filters, while its data stays kAllChoice for comparisons.
    for (const QString& v : values) box->addItem(v == kAllChoice ? label + QStringLiteral(": Todas") : v, v);
    box->setCurrentIndex(std::max(0, box->findData(current)));
}

// The tests run from loading to error to empty; only after the first two is value.data read. Each
// early return leaves the boxes, lines_ and totals_ as they were.
void InventoryValuationScreen::refresh() {
    const auto& value = scope_.get<ProductProviders>().products.value();
    if (value.isLoading()) {
        pages_->setCurrentIndex(0);
        return;
    }
    if (value.hasError()) {
        message_->setText(QStringLiteral("Error: ") + value.error);
        pages_->setCurrentIndex(1);
        return;
    }
    if (value.data->empty()) {
        message_->setText(QStringLiteral("No hay productos en el inventario."));
        pages_->setCurrentIndex(1);
        return;
    }
    // The choices are rebuilt from the current products on each change, so a newly used category
    // or brand appears without reopening the screen.
    const ValuationChoices choices = valuationChoices(*value.data);
    fillBox(category_, choices.categories, filter_.category, QStringLiteral("Categoría"));
    fillBox(brand_, choices.brands, filter_.brand, QStringLiteral("Marca"));
    fillBox(priceList_, choices.priceLists, filter_.priceList, QStringLiteral("Lista de Precio (Valoración)"));
    pages_->setCurrentIndex(2);
    recompute();
}

void InventoryValuationScreen::recompute() {
    // The list as loaded now; while it is read again, the last one.
    auto& providers = scope_.get<ProductProviders>();
    const auto& value = providers.products.value();
    // Only fetched when the provider has no data at the moment. It stays in a local because the
    // products reference below may point into it.
    const auto snapshot = value.hasData() ? nullptr : providers.productsSnapshot();
    // A static empty list gives the reference something lasting to bind to when there is neither
    // data nor snapshot; the totals are then computed over no products.
    static const std::vector<data::Product> none;
    const std::vector<data::Product>& products = value.hasData() ? *value.data : snapshot ? *snapshot : none;
    // Category and brand narrow the products first, then the price list decides which price values
    // each remaining one. The lines are stored because the exports need them in detail, not just
    // the totals.
    lines_ = valuationLines(selectForValuation(products, filter_), filter_.priceList);
    totals_ = valuationTotals(lines_);
    value_->setText(reports::reportMoney(totals_.value));
    valueLine_->setText(QStringLiteral("Lista aplicada: ") + filter_.priceList);
    cost_->setText(reports::reportMoney(totals_.cost));
    costLine_->setText(QStringLiteral("Suma de costos de ") + oneDecimal(totals_.units) + QStringLiteral(" unidades"));
    margin_->setText(reports::reportMoney(totals_.margin()));
}

QCoro::Task<void> InventoryValuationScreen::exportValuationCsv() {
    // The rows are built before the file dialog opens, so a reload or filter change during the
    // wait does not alter what gets written. The timestamp is therefore that of the click.
    const auto rows = valuationCsvRows(lines_, totals_, filter_, QDateTime::currentDateTime());
    co_await saveExport(QStringLiteral("Guardar Reporte CSV"), QStringLiteral("csv"),
                        QStringLiteral("valoracion_inventario.csv"), valuationCsvText(rows).toUtf8());
}

QCoro::Task<void> InventoryValuationScreen::exportValuationPdf() {
    // Rendered completely before asking for a path, for the same reason as the CSV.
    const QByteArray bytes = pdf::toPdf(valuationPdf(lines_, totals_, filter_, QDateTime::currentDateTime()),
                                        QStringLiteral("Reporte de Valoracion de Inventario"));
    co_await saveExport(QStringLiteral("Guardar Reporte PDF"), QStringLiteral("pdf"),
                        QStringLiteral("valoracion_inventario.pdf"), bytes);
}

// The arguments are taken by value so that they live in the coroutine frame through the wait, even
// if the screen and the calling code's temporaries are gone.
QCoro::Task<void> InventoryValuationScreen::saveExport(QString title, QString extension, QString name,
                                                       QByteArray bytes) {
    QPointer<InventoryValuationScreen> self(this);
    try {
        auto* dialog = reports::CsvSaveDialog::instance();
        // Thrown inside the try, so a missing dialog is reported in the same snack bar as a write
        // error.
        if (!dialog) throw AppError(QStringLiteral("No hay diálogo para guardar archivos."));
        auto asking = dialog->chooseSavePath(title, extension, name);
        const std::optional<QString> path = co_await asking;
        // No path means the user cancelled: nothing is written and no message is shown.
        if (!path) co_return;
        // QSaveFile writes to a temporary file and replaces the target only in commit(). If
        // opening, writing or committing fails, a report already stored under that name stays
        // intact.
        QSaveFile file(*path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw AppError(QStringLiteral("No se pudo guardar el archivo: ") + file.errorString());
        // The file is written even when the screen was closed during the wait; only the message
        // needs the screen.
        if (self) app::ui::showSnackBar(self, QStringLiteral("Guardado en ") + *path, app::ui::SnackKind::info, 4000);
    } catch (const std::exception& e) {
        if (self) app::ui::showSnackBar(self, errorText(e), app::ui::SnackKind::error);
    }
}

bool InventoryValuationScreen::eventFilter(QObject* watched, QEvent* event) {
    // When installed on the parent, keeps the screen covering it entirely as it is resized. With
    // no parent the comparison fails first, so parentWidget() is not dereferenced. The event is
    // passed on, so the parent still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QFrame::eventFilter(watched, event);
}

void InventoryValuationScreen::keyPressEvent(QKeyEvent* event) {
    // Escape does the same as the back button; other keys go to the base class.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

InventoryValuationScreen* openInventoryValuationScreen(state::AppScope& scope, QWidget* from) {
    // The page is parented to the top-level window and not to the widget that opened it, so it can
    // cover the whole window. A null `from` gives a page without a parent.
    QWidget* host = from ? from->window() : nullptr;
    auto* page = new InventoryValuationScreen(scope, host);
    app::ui::showOverWindow(page, from);
    // The page deletes itself when closed, so the caller must not delete it, and should hold the
    // pointer in a QPointer if it is kept.
    return page;
}

}  // namespace bk::inventory::ui
