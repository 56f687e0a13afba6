#include "pos/ui/pos_screen.h"

// The sale screen's side of scanning: what a scanned code adds, the weight
// dialog it may ask, the order codes wait in meanwhile, the notice of codes
// not found, and the keys handed to the search. Telling a scan from a hand
// is app/ui/scan_burst.h's.

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/number_fields.h"
#include "app/ui/plain_text.h"
#include "app/ui/scan_burst.h"
#include "app/ui/screen_guides.h"
#include "app/ui/theme_style.h"
#include "app/ui/window_page.h"
#include "documents/ui/dialog_support.h"
#include "platform/core/numbers.h"
#include "pos/ui/pos_screen_parts.h"
#include "pos/ui/variant_picker.h"

namespace bk::pos::ui {

using namespace screen_parts;

namespace {

// What the weight dialog gave: the typed amount (none when it was cancelled)
// and the codes scanned into it meanwhile.
struct WeighedQuantity {
    std::optional<double> amount;
    QStringList scanned;
};

QCoro::Task<WeighedQuantity> askWeighedQuantity(QWidget* parent, data::Product product,
                                                std::optional<data::ProductVariant> variant, QStringList waiting) {
    auto parts = app::ui::makeDialog(parent, QStringLiteral("weightDialog"), QStringLiteral("Ingresar Peso / Cantidad"),
                                     400, QStringLiteral("scale"), scheme().primary);
    QDialog* dialog = parts.dialog;
    auto* name = new app::ui::ElidedLabel(variant ? product.name + QStringLiteral(" (") + variant->name +
                                                        QStringLiteral(")")
                                                  : product.name);
    name->setObjectName(QStringLiteral("weightProduct"));
    app::ui::setOwnStyleSheet(name, QStringLiteral("font-weight: bold;"));
    parts.body->addWidget(name);
    app::ui::FormField quantity = app::ui::makeFormField(QStringLiteral("Cantidad en ") + product.unitOfMeasure,
                                                         QStringLiteral("weightField"), dialog);
    QLineEdit* field = quantity.edit;
    field->setPlaceholderText(QStringLiteral("Ej: 1.5 o 0.250"));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    app::ui::makeQuantityField(field);
    parts.body->addWidget(quantity.container);
    QLabel* notice = app::ui::errorLine(dialog, QStringLiteral("weightScanNotice"));
    parts.body->addWidget(notice);
    auto* guard = new app::ui::ScanGuard(dialog, notice, QStringLiteral("la cantidad se escribe a mano"));
    // Codes scanned after the product, before the dialog showed, are said
    // here and rung after it like the ones scanned into it.
    guard->takeWaiting(waiting);
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("weightCancel"));
    auto* add = app::ui::primaryButton(parts, QStringLiteral("Agregar"), QStringLiteral("weightAdd"),
                                       QStringLiteral("add_shopping_cart"));
    auto value = std::make_shared<std::optional<double>>();
    auto scanned = std::make_shared<QStringList>();
    const QString fieldName = QStringLiteral("Cantidad en ") + product.unitOfMeasure;
    auto submit = [dialog, field, value, fieldName] {
        if (refuseIfNotANumber(field, fieldName, false)) return;
        const auto v = typedQuantity(field->text());
        if (!v || !(*v > 0)) return;  // stays open
        *value = *v;
        dialog->accept();
    };
    QObject::connect(add, &QPushButton::clicked, dialog, submit);
    // Enter in the field adds, as "Agregar" does.
    app::ui::confirmWithEnter(add);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The codes outlive the dialog, however it ends.
    QObject::connect(dialog, &QDialog::finished, dialog, [guard, scanned] { *scanned = guard->scanned(); });
    dialog->open();
    field->setFocus();
    const int r = co_await documents::ui::awaitDialog(dialog);
    WeighedQuantity result;
    result.scanned = *scanned;
    if (r == QDialog::Accepted) result.amount = *value;
    co_return result;
}


}  // namespace

void PosScreen::takeScans() {
    // Codes scanned anywhere over the screen come here once they are free.
    QPointer<PosScreen> self(this);
    app::ui::ScanWatch::Counter counter;
    counter.screen = this;
    counter.entry = search_;
    counter.addedTo = QStringLiteral("al ticket");
    counter.ring = [self](QStringList codes) {
        if (!self) return;
        self->focusSearch();
        self->ringScannedCodes(std::move(codes));
    };
    // Whatever the sale rings by its code: a barcode, a SKU, a variant's SKU.
    counter.knownCode = [self](const QString& code) { return self && self->index_.scan(code).has_value(); };
    app::ui::ScanWatch::instance().addCounter(std::move(counter));
}

QCoro::Task<void> PosScreen::addProductToCart(data::Product product, std::optional<data::ProductVariant> variant) {
    QPointer<PosScreen> self(this);
    auto& cart = scope_.get<sales::CartProvider>();
    bool added = false;
    QStringList scannedMeanwhile;
    // A dialog this product asks opens once the scanner's burst is over; the
    // codes that came meanwhile wait for it, are said in it and rung after it.
    do {
        if (product.hasVariants && product.variants && !product.variants->empty() && !variant) {
            const Asking asking(this);
            const std::optional<QStringList> waiting = co_await codesUntilTheKeysStop();
            if (!waiting) break;
            VariantChoice choice = co_await pickProductVariantAtSale(this, product, *waiting);
            if (!self) break;
            scannedMeanwhile = choice.scanned;
            variant = std::move(choice.variant);
            if (!variant) break;
        }
        if (product.isFractional) {
            const Asking asking(this);
            const std::optional<QStringList> waiting = co_await codesUntilTheKeysStop();
            if (!waiting) break;
            const WeighedQuantity weighed = co_await askWeighedQuantity(this, product, variant, *waiting);
            if (!self) break;
            scannedMeanwhile += weighed.scanned;
            if (!weighed.amount) break;
            const double amount = *weighed.amount;
            const std::optional<QString> sku = variant ? std::optional<QString>(variant->sku) : std::nullopt;
            const sales::CartLine* existing = nullptr;
            for (const auto& line : cart.lines())
                if (!line.isBonus && line.product.id == product.id && line.variantSku() == sku) existing = &line;
            if (existing)
                cart.setCartLineQuantity(product.id, existing->quantity + amount, sku);
            else
                cart.addCartLine(product, amount, variant);
        } else {
            cart.addCartLine(product, 1, variant);
        }
        added = true;
    } while (false);
    if (!self) co_return;
    if (added) {
        QApplication::beep();
        search_->clear();
        selected_ = LineKey{product.id, variant ? std::optional<QString>(variant->sku) : std::nullopt, false};
        refreshCart();
    }
    focusSearch();
    ringScannedCodes(scannedMeanwhile);
}

void PosScreen::ringScannedCodes(QStringList codes) {
    for (QString& code : codes) scanQueue_.push_back({std::move(code), std::nullopt});
    if (ringing_ || asking_ > 0 || scanQueue_.isEmpty()) return;
    QCoro::connect(ringQueue(), this, [] {});
}

QCoro::Task<std::optional<QStringList>> PosScreen::codesUntilTheKeysStop() {
    std::optional<QList<Waiting>> meanwhile =
        co_await app::ui::ScanWatch::instance().queuedUntilTheKeysStop(QPointer<QObject>(this), &scanQueue_);
    if (!meanwhile) co_return std::nullopt;
    // A product picked by hand meanwhile keeps its turn in the queue.
    QStringList codes;
    for (Waiting& w : *meanwhile) {
        if (w.picked) scanQueue_.push_back(std::move(w));
        else codes << w.code;
    }
    co_return codes;
}

QCoro::Task<void> PosScreen::ringQueue() {
    QPointer<PosScreen> self(this);
    // One after the other, as scanned: a code that asks something holds the
    // ones after it until it is answered.
    ringing_ = true;
    while (!scanQueue_.isEmpty()) {
        const Waiting next = scanQueue_.takeFirst();
        if (next.picked) {
            co_await addProductToCart(*next.picked);
            if (!self) co_return;
            continue;
        }
        const QString code = next.code.trimmed();
        if (code.isEmpty()) continue;
        const auto hit = index_.scan(code);
        if (!hit) {
            noteUnknownCode(code);
            continue;
        }
        const data::Product& found = index_.products()[size_t(hit->product)];
        std::optional<data::ProductVariant> chosen;
        if (hit->variant) chosen = (*found.variants)[size_t(*hit->variant)];
        co_await addProductToCart(found, chosen);
        if (!self) co_return;
    }
    ringing_ = false;
}

void PosScreen::addScannedCode(const QString& text) {
    if (!scope_.get<CatalogIndex>().current()) {
        // The catalogue is being read (first, or again after a change
        // elsewhere): the code waits for it instead of being lost.
        if (!text.trimmed().isEmpty()) pendingScans_ << text;
        search_->clear();
        return;
    }
    if (ringing_ || asking_ > 0) {
        // A product before it still asks its variant or quantity: this code
        // waits its turn.
        if (!text.trimmed().isEmpty()) scanQueue_.push_back({text, std::nullopt});
        search_->clear();
        return;
    }
    if (const auto hit = index_.scan(text)) {
        const data::Product& product = index_.products()[size_t(hit->product)];
        std::optional<data::ProductVariant> variant;
        if (hit->variant) variant = (*product.variants)[size_t(*hit->variant)];
        // Empty for the next scan, also while the product asks something.
        search_->clear();
        QCoro::connect(addProductToCart(product, variant), this, [] {});
        focusSearch();
        return;
    }
    const QString code = text.trimmed();
    if (code.isEmpty()) return;
    noteUnknownCode(code);
    // The code stays selected: the next scan replaces it.
    if (search_->text() == text) search_->selectAll();
    focusSearch();
}

void PosScreen::noteUnknownCode(const QString& code) {
    // A failed scan must not look like a good one: a sound for each, and
    // every code not found stays named until the cashier clears the notice.
    QApplication::beep();
    notFound_ << code;
    showCodeNotice();
}

void PosScreen::showCodeNotice() {
    showSearchMessage(notFound_.size() == 1
                          ? QStringLiteral("No se encontró el código ") + notFound_.front()
                          : QStringLiteral("No se encontraron los códigos ") + notFound_.join(QStringLiteral(", ")),
                      true);
}

void PosScreen::clearSearchMessage() {
    notFound_.clear();
    searchMessage_->hide();
}

void PosScreen::enterInSearch() {
    const QString text = search_->text();
    if (!scope_.get<CatalogIndex>().current()) return addScannedCode(text);
    // The suggestion the cashier moved to with the arrows; otherwise only a
    // code that names a product or variant exactly: a text found inside
    // other codes or names adds nothing.
    const QModelIndex current = suggestionView_->currentIndex();
    if (suggestionView_->isVisible() && current.isValid() && current.row() < suggestions_->rowCount()) {
        const data::Product product = index_.products()[size_t(suggestions_->productAt(current.row()))];
        if (ringing_ || asking_ > 0) {
            // A product before it still asks its variant or quantity: this
            // one waits its turn, as a code scanned now would.
            scanQueue_.push_back({QString(), product});
            search_->clear();
            return;
        }
        QCoro::connect(addProductToCart(product), this, [] {});
        return;
    }
    addScannedCode(text);
}

void PosScreen::showSearchMessage(const QString& text, bool error) {
    app::ui::setOwnStyleSheet(searchMessage_,
                              QStringLiteral("font-size: 14px; font-weight: bold; color: %1;")
                                  .arg(error ? app::ui::dangerColor().name() : scheme().onSurfaceVariant.name()));
    searchMessage_->setText(text);
    searchMessage_->show();
}

bool PosScreen::inFront() const {
    if (!isVisible() || !search_) return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    if (const auto* tour = app::ui::activeGuideTour(); tour && tour->isVisible()) return false;
    // A page shown over the window covers the screen.
    return app::ui::pageOverWindow(window()) == nullptr;
}

void PosScreen::keepSearchFocus() {
    if (inFront()) focusSearch();
}

void PosScreen::keyPressEvent(QKeyEvent* event) {
    // Keys no widget of the screen took (a button, the ticket) belong to the
    // search: a scan made while the focus stood elsewhere still rings.
    // Enter in another field (the client search) is that field's own, even
    // when it finds nothing there.
    const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                       !qobject_cast<QLineEdit*>(QApplication::focusWidget());
    const bool typed = !event->text().isEmpty() && event->text().at(0).isPrint();
    if (search_ && !forwardingKey_ && QApplication::focusWidget() != search_ && (typed || enter) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && inFront()) {
        focusSearch();
        if (QApplication::focusWidget() == search_) {
            forwardingKey_ = true;
            app::ui::ScanWatch::forwardKey(search_, *event);
            forwardingKey_ = false;
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}


}  // namespace bk::pos::ui
