/*
 * Lets the user choose what a PDF catalogue contains, then writes it on a worker and hands the
 * bytes to the print service for sharing. The controls write into options_, and refresh() carries
 * options_ back to the switches and design buttons, so options_ is the single source for both the
 * dialog and the export. The export selects products, waits for pictures if wanted, then waits for
 * the worker. The dialog may be closed during either wait, so its members are used again only
 * after a QPointer test. Worker and user interface share just a CatalogProgress, with a count
 * going one way and a cancel flag the other.
 */
#include "inventory/ui/catalogue_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "platform/pdf/print_service.h"
#include "platform/pdf/resources.h"
#include "platform/state/worker.h"
#include "app/business_profile_repository.h"

namespace bk::inventory::ui {

namespace {

const QColor kPdfRed(0xD3, 0x2F, 0x2F);

QLabel* heading(const QString& text) {
    auto* l = app::ui::plainLabel(text);
    l->setStyleSheet(QStringLiteral("font-weight:bold;"));
    return l;
}

}  // namespace

// Builds the controls, connects them to options_ and ends with refresh(), which shows the initial
// options. A null product list becomes an empty one, so *products_ can be read everywhere.
// choices_ is computed from products_, which works only while products_ is declared before it in
// the class.
CatalogOptionsDialog::CatalogOptionsDialog(state::AppScope& scope,
                                           std::shared_ptr<const std::vector<data::Product>> products,
                                           QWidget* parent)
    : QDialog(parent),
      scope_(scope),
      // The screen's own list, shared: a big catalogue is never copied here.
      products_(products ? std::move(products) : std::make_shared<const std::vector<data::Product>>()),
      choices_(catalogChoices(*products_)) {
    setObjectName(QStringLiteral("catalogOptionsDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    app::ui::DialogParts parts = app::ui::buildDialogFrame(this, QStringLiteral("Catálogo PDF Personalizable"), 480,
                                                           QStringLiteral("picture_as_pdf"), kPdfRed);
    QVBoxLayout* body = app::ui::scrollingBody(parts, QStringLiteral("catalogOptionsBody"));

    // The object name matters beyond styling: refresh() finds the price list box by it.
    auto addBox = [&](const QString& name, const QString& label, const QStringList& values) {
        body->addWidget(app::ui::plainLabel(label));
        auto* box = new QComboBox;
        box->setObjectName(name);
        box->setMinimumHeight(40);
        box->addItems(values);
        body->addWidget(box);
        return box;
    };
    auto* category = addBox(QStringLiteral("catalogCategory"), QStringLiteral("Categoría"),
                            QStringList{QStringLiteral("Todas")} + choices_.categories);
    auto* brand = addBox(QStringLiteral("catalogBrand"), QStringLiteral("Marca"),
                         QStringList{QStringLiteral("Todas")} + choices_.brands);
    auto* list = addBox(QStringLiteral("catalogPriceList"), QStringLiteral("Lista de Precios"),
                        QStringList{kRetailList} + choices_.priceLists);
    // Connected after the boxes are filled: adding the first item already changes the current
    // text, and that change must not overwrite the initial options.
    connect(category, &QComboBox::currentTextChanged, this, [this](const QString& t) { options_.category = t; });
    connect(brand, &QComboBox::currentTextChanged, this, [this](const QString& t) { options_.brand = t; });
    // Unlike category and brand, the price list is quoted in the explanation of another switch,
    // hence the refresh.
    connect(list, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        options_.priceList = t;
        refresh();
    });

    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    body->addWidget(rule);
    body->addWidget(heading(QStringLiteral("Configuración del Catálogo:")));

    struct SwitchSpec {
        const char* name;
        QString title;
        QString explanation;
        // A pointer to the member of CatalogOptions that the switch controls, so one loop can
        // build and connect all the rows.
        bool CatalogOptions::*option;
    };
    // These names are repeated in refresh(). A name changed only here would leave its switch
    // without updates, and no error would show, since refresh() skips switches it can't find.
    const SwitchSpec specs[] = {
        {"catalogIncludePrices", QStringLiteral("Incluir Precios"), QStringLiteral("Muestra los precios de venta en el catálogo"),
         &CatalogOptions::includePrices},
        {"catalogShowListName", QStringLiteral("Mostrar Nombre de Lista en Título"), {}, &CatalogOptions::showListName},
        {"catalogIncludePhotos", QStringLiteral("Incluir Fotografías"),
         QStringLiteral("Descargar imágenes de productos y variantes en el PDF"), &CatalogOptions::includePhotos},
        {"catalogShowSku", QStringLiteral("Mostrar Códigos SKU / Barras"),
         QStringLiteral("Muestra el código SKU debajo de cada producto y variante"), &CatalogOptions::showSku},
        {"catalogShowStock", QStringLiteral("Mostrar Stock Disponible"),
         QStringLiteral("Indica cantidades en stock (ocúltalo para enviar a clientes)"), &CatalogOptions::showStock},
        {"catalogSplitVariants", QStringLiteral("Desglosar Variantes (Talles / Colores)"),
         QStringLiteral("Muestra las opciones de cada producto en formato compacto"), &CatalogOptions::splitVariants},
    };
    for (const SwitchSpec& s : specs) {
        auto* row = new QWidget;
        // The names with "Row" and "Explanation" added are looked up by refresh() for the list
        // name switch, which counts on finding both.
        row->setObjectName(QString::fromLatin1(s.name) + QStringLiteral("Row"));
        auto* h = new QHBoxLayout(row);
        // The list name switch is indented because it depends on the one above it: refresh() hides
        // its row while prices are off.
        h->setContentsMargins(s.option == &CatalogOptions::showListName ? 24 : 0, 2, 0, 2);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(app::ui::plainLabel(s.title));
        auto* explain = app::ui::plainLabel(s.explanation);
        explain->setObjectName(QString::fromLatin1(s.name) + QStringLiteral("Explanation"));
        explain->setWordWrap(true);
        explain->setProperty(app::ui::kRoleProperty, QStringLiteral("muted"));
        texts->addWidget(explain);
        h->addLayout(texts, 1);
        auto* toggle = new app::ui::Toggle;
        toggle->setObjectName(QString::fromLatin1(s.name));
        toggle->setCheckable(true);
        h->addWidget(toggle);
        // Copied so that the handler doesn't refer to specs, an array that is gone once the
        // constructor returns.
        const auto option = s.option;
        connect(toggle, &QAbstractButton::toggled, this, [this, option](bool on) {
            options_.*option = on;
            refresh();
        });
        body->addWidget(row);
    }

    body->addWidget(heading(QStringLiteral("Diseño del Catálogo:")));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    const std::pair<QString, QString> designs[] = {{QStringLiteral("Grilla Visual"), QStringLiteral("grid_view")},
                                                   {QStringLiteral("Lista Compacta"), QStringLiteral("view_list")}};
    for (int i = 0; i < 2; ++i) {
        auto* b = new QPushButton(app::ui::materialIcon(designs[i].second, palette().buttonText().color(), 18),
                                  designs[i].first);
        b->setObjectName(i == 0 ? QStringLiteral("catalogDesignGrid") : QStringLiteral("catalogDesignList"));
        b->setCheckable(true);
        b->setProperty(app::ui::kVariantProperty, QStringLiteral("outlined"));
        b->setMinimumHeight(40);
        // The id is the index into designs: 0 is the grid and 1 the list, as the idClicked handler
        // below expects.
        group->addButton(b, i);
        segments->addWidget(b, 1);
    }
    group->setExclusive(true);
    // idClicked comes from clicks and not from setChecked(), so refresh() can set the buttons
    // without coming back here.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        options_.design = id == 0 ? QStringLiteral("grid") : QStringLiteral("list");
        refresh();
    });
    body->addLayout(segments);

    QPushButton* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("catalogCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    QPushButton* generate = app::ui::primaryButton(parts, QStringLiteral("Generar Catálogo"),
                                                   QStringLiteral("catalogGenerate"), QStringLiteral("download"), kPdfRed);
    connect(generate, &QPushButton::clicked, this, [this] { exportCatalogPdf(); });
    refresh();
    app::ui::fitDialogHeight(this);
}

// Works in one direction, from options_ to the controls. Code that changes options_ through
// options() has to call it for the change to be seen.
void CatalogOptionsDialog::refresh() {
    auto set = [this](const char* name, bool on) {
        if (auto* t = findChild<QAbstractButton*>(QString::fromLatin1(name))) {
            // Without the block, setChecked() would emit toggled, whose handler writes options_
            // and calls refresh() again in the middle of this one.
            const QSignalBlocker block(t);
            t->setChecked(on);
        }
    };
    set("catalogIncludePrices", options_.includePrices);
    set("catalogShowListName", options_.showListName);
    set("catalogIncludePhotos", options_.includePhotos);
    set("catalogShowSku", options_.showSku);
    set("catalogShowStock", options_.showStock);
    set("catalogSplitVariants", options_.splitVariants);
    set("catalogDesignGrid", options_.design == QLatin1String("grid"));
    set("catalogDesignList", options_.design == QLatin1String("list"));
    // Only the row is hidden. options_.showListName keeps its value, so switching prices off and
    // on again brings back the earlier choice.
    findChild<QWidget*>(QStringLiteral("catalogShowListNameRow"))->setVisible(options_.includePrices);
    findChild<QLabel*>(QStringLiteral("catalogShowListNameExplanation"))
        ->setText(QStringLiteral("Muestra \"") + options_.priceList + QStringLiteral("\" en el encabezado del catálogo"));
    findChild<QComboBox*>(QStringLiteral("catalogPriceList"))->setEnabled(options_.includePrices);
}

// Runs on the UI thread up to each co_await and resumes there with the dialog possibly deleted.
// The ways out before the file is shared are an empty selection, a deleted dialog and a cancelled
// writing.
QCoro::Task<void> CatalogOptionsDialog::exportCatalogPdf() {
    // Ignores another click while an export is waiting for pictures or for the worker.
    if (busy_) co_return;
    // The result points into *products_ and owns nothing, so it is valid only while that list is
    // held.
    const std::vector<const data::Product*> selected = selectCatalogProducts(*products_, options_);
    if (selected.empty()) {
        app::ui::showSnackBar(this, QStringLiteral("No hay productos con esos filtros."), app::ui::SnackKind::warning);
        co_return;
    }
    // Set after the check for an empty selection, so that the user can change the filters and try
    // again. On success it stays set, because the dialog closes.
    busy_ = true;
    app::ui::showSnackBar(this, QStringLiteral("Generando Catálogo PDF..."), app::ui::SnackKind::info, 1000);
    QPointer<CatalogOptionsDialog> self(this);
    QString titleName = QStringLiteral("Catálogo");
    QImage logo;
    const auto& profile = scope_.get<app::BusinessProfileProviders>().profile.value();
    if (profile.hasData()) {
        titleName = profile.data->businessName;
        const QString logoPath = profile.data->logoPath.value_or(QString());
        // A path that no longer leads to a file leaves the logo null, and the catalogue is still
        // written.
        if (!logoPath.isEmpty() && QFileInfo(logoPath).isFile()) logo = QImage(logoPath);
    }
    QHash<QString, QImage> pictures;
    if (options_.includePhotos) {
        auto loading = loadCatalogPictures(catalogPicturePaths(selected, options_));
        pictures = co_await loading;
        // Closed while the pictures were loading: the worker hasn't started, so there is nothing
        // to stop.
        if (!self) co_return;
    }
    // Thousands of products take a while to write: off the UI thread, with
    // the fonts registered here first. The worker holds the products it reads.
    pdf::documentFontFamily();
    // Shared by the worker, the progress dialog and the handler below, since any of them may be
    // the last to use it.
    auto progress = std::make_shared<CatalogProgress>();
    // Closing the dialog stops the worker too: nobody would get the file.
    connect(this, &QObject::destroyed, [progress] { progress->cancel.store(true); });
    // Captures copies and shared pointers, and nothing through this, because the worker may go on
    // after the dialog is deleted. products looks unused, but it keeps alive the list that the
    // pointers in selected lead into.
    auto write = [products = products_, selected, options = options_, pictures = std::move(pictures), titleName,
                  logo, progress] {
        (void)products;
        return pdf::toPdf(buildCatalogPdf(selected, options, pictures, titleName, logo, progress),
                          QStringLiteral("Catálogo de Productos"));
    };
    // Guarded because the progress dialog deletes itself when closed, and as a child it also goes
    // when this dialog does.
    QPointer<QProgressDialog> shown = showWritingProgress(progress, int(selected.size()));
    auto writing = state::onWorkerOwning(std::move(write));
    const QByteArray bytes = co_await writing;
    // Read before the progress dialog is closed below. A cancel that comes when the worker has
    // just finished still counts, and the finished bytes are dropped.
    const bool cancelled = progress->cancel.load();
    if (shown) {
        // Closing it would count as "Cancelar".
        QObject::disconnect(shown, &QProgressDialog::canceled, nullptr, nullptr);
        shown->close();
    }
    if (!self) co_return;
    if (cancelled) {
        // A part of a catalogue is no catalogue: nothing is saved.
        busy_ = false;
        app::ui::showSnackBar(this, kCatalogCancelledText, app::ui::SnackKind::warning);
        co_return;
    }
    const QString fileName = catalogFileName(options_.category, options_.design, QDateTime::currentMSecsSinceEpoch());
    // Taken before close(), which schedules this dialog for deletion. From there on only locals
    // are used, and the error message belongs to the parent.
    QWidget* owner = parentWidget();
    close();
    QPointer<QWidget> ownerGuard(owner);
    // The callback may run after the parent is gone, hence the guard. An empty error means there
    // is nothing to report.
    pdf::PrintService::instance().share(owner, bytes, fileName, [ownerGuard](const QString& error) {
        if (!error.isEmpty() && ownerGuard) app::ui::showSnackBar(ownerGuard, error, app::ui::SnackKind::error);
    });
}

QProgressDialog* CatalogOptionsDialog::showWritingProgress(std::shared_ptr<CatalogProgress> progress, int total) {
    // The maximum is at least 1, because QProgressDialog takes a range of 0 to 0 as a busy
    // indicator without a count.
    auto* dialog = new QProgressDialog(QStringLiteral("Generando catálogo..."), QStringLiteral("Cancelar"), 0,
                                       std::max(1, total), this);
    dialog->setObjectName(QStringLiteral("catalogProgress"));
    dialog->setWindowTitle(QStringLiteral("Catálogo PDF"));
    // Wide enough for the longest count, so it does not grow as it counts.
    dialog->setMinimumWidth(420);
    dialog->setWindowModality(Qt::WindowModal);
    // A small catalogue is done before the snack bar is gone: only a longer
    // one shows its progress, once the snack bar has said it started.
    dialog->setMinimumDuration(1000);
    // With these two left on, reaching the maximum would reset and hide the dialog although the
    // worker may still be finishing the document after the last product.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setValue(0);  // starts the clock of the minimum duration
    // Only raises the flag. The worker ends by itself, and exportCatalogPdf() then sees the flag
    // and saves nothing.
    connect(dialog, &QProgressDialog::canceled, dialog, [dialog, progress] {
        progress->cancel.store(true);
        dialog->setLabelText(QStringLiteral("Cancelando..."));
    });
    auto* timer = new QTimer(dialog);
    // The worker touches no widget: it advances a counter, and this timer reads it ten times a
    // second on the UI thread. With 25 of 140 products done, the label ends in "25 de 140
    // productos".
    connect(timer, &QTimer::timeout, dialog, [dialog, progress, total] {
        // Keeps the count from replacing the "Cancelando..." text.
        if (progress->cancel.load()) return;
        const int done = std::min(progress->productsDone.load(), total);
        dialog->setValue(std::min(dialog->maximum(), done));
        dialog->setLabelText(QStringLiteral("Generando catálogo... ") + QString::number(done) + QStringLiteral(" de ") +
                             QString::number(total) + QStringLiteral(" productos"));
    });
    timer->start(100);
    return dialog;
}

// Returns at once, with the dialog open and modal to its window. The dialog deletes itself when
// closed, so a caller that keeps the pointer needs a QPointer.
CatalogOptionsDialog* showCatalogOptionsDialog(state::AppScope& scope, QWidget* parent,
                                               std::shared_ptr<const std::vector<data::Product>> products) {
    auto* dialog = new CatalogOptionsDialog(scope, std::move(products), parent);
    dialog->open();
    return dialog;
}

}  // namespace bk::inventory::ui
