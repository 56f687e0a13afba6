/*
 * Turns the cart into a stored quote with a PDF, lists the stored quotes, and loads a pending one
 * back into the cart. The save dialog hands its note and total to a coroutine that stores the
 * quote, empties the cart, closes the dialog and then starts the PDF. The list dialog redraws
 * itself whenever the quotes provider announces a change, building its cards in batches, and a
 * card's convert button fills the cart and marks the quote as converted. The coroutines outlive
 * the click that starts them, so they reach widgets through QPointer after each wait, while the
 * AppScope is held by reference and must outlive them.
 */
#include "pos/ui/quote_dialogs.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/layout.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/icons.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "documents/sale_document_service.h"
#include "documents/ui/dialog_support.h"
#include "inventory/product_repository.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "sales/cart.h"
#include "pos/quote_pdf.h"
#include "pos/quotes.h"
#include "app/ui/scan_burst.h"
#include "sales/service/sales_service.h"

namespace bk::pos::ui {

namespace {

using app::ui::kRoleProperty;
using app::ui::kVariantProperty;

const QString kConvertedSnack = QStringLiteral("¡Presupuesto cargado al carrito listo para cobrar!");
const QColor kTeal(0x00, 0x96, 0x88);
const QColor kGreen(0x2e, 0x7d, 0x32);
const QColor kLightGreen(0xe8, 0xf5, 0xe9);

// A title row with a Material icon before the text.
QHBoxLayout* iconTitle(const QString& iconName, const QString& text, QWidget* parent) {
    // The layout has no parent here: the caller's addLayout takes it over, and the labels belong
    // to `parent` from the start.
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(parent);
    icon->setPixmap(app::ui::materialIcon(iconName, app::ui::appliedTheme().scheme.primary, 26).pixmap(26, 26));
    row->addWidget(icon);
    auto* label = app::ui::plainLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size:16pt;font-weight:bold;"));
    row->addWidget(label, 1);
    return row;
}

// Counts lines, not units: a quote with one line of quantity 5 gives "1".
QString itemCountText(const data::Quote& quote) { return QString::number(quote.items.size()); }

}  // namespace

// Takes the quote by value, because the coroutine can still be running after the caller's copy is
// gone; the bytes and the file name live in its frame across the wait for the same reason.
QCoro::Task<void> shareQuotePdf(QWidget* parent, data::Quote quote) {
    const QByteArray bytes = quotePdfBytes(quote);
    const QString fileName = quotePdfFileName(quote, SystemClock::instance().now());
    auto sharing = documents::sharePdf(parent, bytes, fileName);
    co_await sharing;
}

// "Guardar y PDF". Everything it needs is passed by value: the dialog may be
// gone by the time the PDF is shared.
QCoro::Task<void> saveQuoteFromDialog(state::AppScope& scope, QPointer<QDialog> dialog, QPointer<QPushButton> save,
                                      QuoteScreenHooks hooks, double total, std::optional<QString> note) {
    auto& cart = scope.get<sales::CartProvider>();
    // A copy taken before the wait, so what is stored does not follow later changes to the cart.
    const std::vector<sales::CartLine> lines = cart.lines();
    const std::optional<data::Client> client = hooks.selectedClient ? hooks.selectedClient() : std::nullopt;
    std::shared_ptr<sales::SalesService> service = scope.get<sales::SalesProviders>().salesService.value();
    // Read before the wait, since the dialog can no longer be asked for its parent once destroyed.
    // The PDF hangs on this window, not on the dialog, which is closed first.
    QPointer<QWidget> anchor = dialog ? dialog->parentWidget() : nullptr;
    data::Quote quote;
    try {
        auto saving = service->saveQuote(lines, client, note, total);
        quote = co_await saving;
    } catch (const std::exception& e) {
        // The dialog stays open and the cart as it was.
        if (save) save->setEnabled(true);
        if (dialog) app::ui::showSnackBar(dialog, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    // From here on the quote is stored. Emptying the cart any earlier would lose the sale's lines
    // when saving fails.
    scope.get<QuoteProviders>().quotes.invalidate();
    cart.resetCart();
    // accept() emits finished at once, and its handler passes scanned codes to ringScanned. With
    // the cart already reset, nothing that hook adds is wiped. Focus moves to the search only
    // after the dialog has closed.
    if (dialog) dialog->accept();
    if (hooks.clearClient) hooks.clearClient();
    if (hooks.focusSearch) hooks.focusSearch();
    // Started apart from the save and not awaited, so a problem with the PDF leaves the stored
    // quote as it is.
    if (anchor) documents::ui::runOutput(anchor, shareQuotePdf(anchor, quote));
}

// Does nothing for an empty cart. The total is worked out once, on opening, and that figure is the
// one stored with the quote.
void openSaveQuoteDialog(state::AppScope& scope, QWidget* parent, QuoteScreenHooks hooks) {
    auto& cart = scope.get<sales::CartProvider>();
    if (cart.lines().empty()) return;
    const double total = sales::cartSubtotal(cart.lines());

    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("saveQuoteDialog"));
    // The dialog deletes itself after closing, which is why the save coroutine gets QPointers
    // instead of plain pointers.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Guardar Presupuesto"));
    dialog->setMinimumWidth(app::responsiveDialogWidth(parent, 460));
    auto* v = new QVBoxLayout(dialog);
    v->setContentsMargins(24, 20, 24, 16);
    v->setSpacing(14);
    v->addLayout(iconTitle(QStringLiteral("request_quote"), QStringLiteral("Guardar Presupuesto"), dialog));
    auto* text = app::ui::plainLabel(QStringLiteral("Esta acción guardará los ítems cotizados y generará un PDF sin descontar "
                                           "stock ni alterar saldos."),
                            dialog);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("font-size:13pt;font-weight:bold;"));
    v->addWidget(text);
    auto* note = new QLineEdit(dialog);
    note->setObjectName(QStringLiteral("quoteNote"));
    note->setPlaceholderText(QStringLiteral("Observación / Nota (opcional)"));
    note->setMinimumHeight(40);
    v->addWidget(note);
    // A scanner's Enter would save the quote with the code as its note.
    QLabel* scanNotice = app::ui::errorLine(dialog, QStringLiteral("quoteScanNotice"));
    v->addWidget(scanNotice);
    auto* guard = new app::ui::ScanGuard(dialog, scanNotice, QStringLiteral("la nota se escribe a mano"));
    // finished comes for both accept and reject, so codes scanned while the dialog was open are
    // handed on whether the quote is saved or cancelled.
    QObject::connect(dialog, &QDialog::finished, dialog, [guard, hooks] {
        if (hooks.ringScanned && !guard->scanned().isEmpty()) hooks.ringScanned(guard->scanned());
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), dialog);
    cancel->setObjectName(QStringLiteral("quoteCancel"));
    cancel->setProperty(kVariantProperty, QStringLiteral("text"));
    // Without this, Cancel would take over Enter while it has the focus; this way Enter stays with
    // the default button, the save.
    cancel->setAutoDefault(false);
    auto* save = new QPushButton(app::ui::materialIcon(QStringLiteral("picture_as_pdf"), Qt::white, 20),
                                 QStringLiteral("Guardar y PDF"), dialog);
    save->setObjectName(QStringLiteral("quoteSave"));
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    v->addLayout(buttons);

    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog, hooks] {
        dialog->reject();
        if (hooks.focusSearch) hooks.focusSearch();
    });
    QObject::connect(save, &QPushButton::clicked, dialog, [&scope, dialog, note, save, hooks, total] {
        const QString typed = note->text().trimmed();
        // Disabled before the coroutine starts, so a second click cannot store the quote twice;
        // only a failed save enables it again.
        save->setEnabled(false);
        // The note is trimmed first, so one made only of spaces is stored as no note at all.
        auto saving = saveQuoteFromDialog(scope, dialog, save, hooks, total,
                                          typed.isEmpty() ? std::nullopt : std::optional<QString>(typed));
        // Dropping the task does not stop it: a QCoro task starts at once and runs on without its
        // handle. Errors from saving are caught inside it.
        Q_UNUSED(saving);
    });
    // open() returns at once, so the dialog is still up when this function ends.
    dialog->open();
    note->setFocus();
}

// Fills the cart before its first wait, then marks the quote as converted, and only then closes
// the dialog and reports. `dialog` may be null; `anchor` then provides the window for the message.
QCoro::Task<void> loadQuoteIntoCart(state::AppScope& scope, QWidget* anchor, data::Quote quote,
                                    QuoteScreenHooks hooks, QDialog* dialog) {
    QPointer<QWidget> anchorGuard(anchor);
    QPointer<QDialog> dialogGuard(dialog);
    // The products as loaded now; a quote opened before they load stands in
    // unsaved products for its items.
    const auto& loaded = scope.get<inventory::ProductProviders>().products.value();
    const std::vector<data::Product> products = loaded.hasData() ? *loaded.data : std::vector<data::Product>();
    addQuoteToCart(scope.get<sales::CartProvider>(), quote, products);

    std::shared_ptr<sales::SalesService> service = scope.get<sales::SalesProviders>().salesService.value();
    auto marking = service->markQuoteConverted(quote.id);
    co_await marking;
    scope.get<QuoteProviders>().quotes.invalidate();

    // Chosen before accept(), and it is the dialog's parent because a message shown on the closing
    // dialog would vanish with it. If both widgets are gone there is no message.
    QWidget* window = dialogGuard ? dialogGuard->parentWidget() : anchorGuard.data();
    if (dialogGuard) dialogGuard->accept();
    if (hooks.focusSearch) hooks.focusSearch();
    if (window) app::ui::showSnackBar(window, kConvertedSnack, kTeal);
}

// Builds the fixed frame first and fills the list last, since rebuild() needs body_ and scroll_ to
// be in place.
QuotesDialog::QuotesDialog(state::AppScope& scope, QWidget* parent, QuoteScreenHooks hooks)
    : QDialog(parent), scope_(scope), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("quotesDialog"));
    setWindowTitle(QStringLiteral("Presupuestos"));
    resize(app::responsiveDialogWidth(parent, 650), app::scaledPanelHeight(parent, 0.7));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 18, 20, 12);
    v->addLayout(iconTitle(QStringLiteral("folder_shared"), QStringLiteral("Presupuestos"), this));

    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setObjectName(QStringLiteral("quotesScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget(scroll);
    body_ = new QVBoxLayout(host);
    body_->setContentsMargins(0, 4, 4, 4);
    body_->setSpacing(8);
    scroll->setWidget(host);
    v->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
    close->setObjectName(QStringLiteral("quotesClose"));
    close->setProperty(kVariantProperty, QStringLiteral("text"));
    buttons->addWidget(close);
    v->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, [this] {
        reject();
        if (hooks_.focusSearch) hooks_.focusSearch();
    });

    // Cards are built as the list scrolls near its end, not all at once.
    auto* bar = scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &QuotesDialog::buildMoreIfNeeded);
    // Scrolling alone is not enough: a first batch shorter than the view has nothing to scroll.
    // Each batch that changes the range triggers another check, until more than a page lies below
    // or the quotes run out.
    connect(bar, &QScrollBar::rangeChanged, this, &QuotesDialog::buildMoreIfNeeded);

    auto& quotes = scope_.get<QuoteProviders>().quotes;
    // Connected before the first rebuild(), so a change announced while that one reads the list is
    // not missed.
    connect(&quotes, &state::Provider::changed, this, &QuotesDialog::rebuild);
    rebuild();
}

// Cards made so far, which may be fewer than the stored quotes.
int QuotesDialog::builtCards() const { return built_; }

// built_ is both the number of cards and the index of the next quote, so nothing is left to do
// once it reaches the list's size.
void QuotesDialog::buildMoreIfNeeded() {
    const auto& value = scope_.get<QuoteProviders>().quotes.value();
    if (!value.hasData() || built_ >= int(value.data->size())) return;
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // Less than a page left below the view: the next batch.
    if (bar->maximum() - bar->value() > scroll_->viewport()->height()) return;
    appendCards(*value.data);
}

// Needs body_ to hold just the cards built so far and the closing stretch. For 60 quotes,
// successive calls bring built_ to 25, 50 and 60.
void QuotesDialog::appendCards(const std::vector<data::Quote>& quotes) {
    constexpr int kBatch = 25;
    const int end = std::min(int(quotes.size()), built_ + kBatch);
    // Before the closing stretch.
    for (; built_ < end; ++built_) body_->insertWidget(body_->count() - 1, quoteCard(quotes[size_t(built_)]));
}

// A call that arrives during a rebuild only sets a flag, and the outer call then makes another
// pass. Running it nested would empty body_ and refill it under the outer pass, which would then
// add its own widgets on top.
void QuotesDialog::rebuild() {
    // Reading the list may load it at once and announce it from inside.
    if (rebuilding_) {
        rebuildAgain_ = true;
        return;
    }
    rebuilding_ = true;
    do {
        // Cleared before the pass, not after it, or a change announced during the pass would be
        // forgotten.
        rebuildAgain_ = false;
        rebuildCards();
    } while (rebuildAgain_);
    rebuilding_ = false;
}

void QuotesDialog::rebuildCards() {
    while (QLayoutItem* item = body_->takeAt(0)) {
        // Later, not now: the click being handled may come from an old card.
        if (QWidget* w = item->widget()) {
            // takeAt only removes the card from the layout; it would stay visible inside the host
            // until the deferred deletion, so it is hidden and detached now.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // The layout item is ours after takeAt, and deleting it does not delete its widget.
        // Stretches have no widget and end here directly.
        delete item;
    }
    built_ = 0;
    const auto& value = scope_.get<QuoteProviders>().quotes.value();
    auto centred = [this](const QString& text, const char* name) {
        auto* label = app::ui::plainLabel(text);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        body_->addStretch(1);
        body_->addWidget(label);
        body_->addStretch(1);
    };
    // The order matters: loading and error return first, because the code below dereferences
    // value.data.
    if (value.isLoading()) {
        auto* ring = new app::ui::ProgressRing(40);
        ring->setObjectName(QStringLiteral("quotesLoading"));
        body_->addStretch(1);
        body_->addWidget(ring, 0, Qt::AlignCenter);
        body_->addStretch(1);
        return;
    }
    if (value.hasError()) {
        centred(QStringLiteral("Error: ") + value.error, "quotesError");
        return;
    }
    if (value.data->empty()) {
        centred(QStringLiteral("No hay presupuestos guardados."), "quotesEmpty");
        return;
    }
    // Must come before appendCards, which inserts ahead of the last item: with the stretch alone,
    // the first card goes to index 0. It also keeps a short list at the top.
    body_->addStretch(1);
    appendCards(*value.data);
}

// The card is made without a parent and gets one when it is inserted into body_.
QWidget* QuotesDialog::quoteCard(const data::Quote& quote) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("quoteCard%1").arg(quote.id));
    card->setProperty(kRoleProperty, QStringLiteral("card"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);

    const bool converted = quote.isConvertedToSale;
    const QColor primary = app::ui::appliedTheme().scheme.primary;
    auto* badge = new QLabel;
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    const QColor badgeBack = converted ? kLightGreen : QColor(primary.red(), primary.green(), primary.blue(), 30);
    // HexArgb keeps the alpha: 30 becomes the leading "1e" of the colour. The plain name would
    // drop it and paint a solid disc.
    badge->setStyleSheet(QStringLiteral("background:%1;border-radius:20px;").arg(badgeBack.name(QColor::HexArgb)));
    badge->setPixmap(app::ui::materialIcon(converted ? QStringLiteral("check") : QStringLiteral("request_quote"),
                                           converted ? kGreen : primary, 22)
                         .pixmap(22, 22));
    row->addWidget(badge);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString client = quote.clientName && !quote.clientName->isEmpty() ? *quote.clientName
                                                                           : QStringLiteral("Consumidor Final");
    auto* title = app::ui::plainLabel();
    title->setObjectName(QStringLiteral("quoteTitle"));
    title->setStyleSheet(QStringLiteral("font-weight:bold;"));
    const QString titleText = QStringLiteral("Nº ") + QString::number(quote.id) + QStringLiteral(" - ") + client;
    title->setText(titleText);
    app::ui::setPlainToolTip(title, titleText);
    title->setMinimumWidth(60);
    // Ignoring the text's width keeps a long client name from widening the card; it is cut off
    // instead, and the tooltip holds it in full.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title);
    // The day is the local one: a quote made at 01:00 UTC on the 5th reads as the 4th on a machine
    // at UTC-3.
    auto* subtitle = app::ui::plainLabel(QStringLiteral("Fecha: ") + quote.date.toLocal().toString(QStringLiteral("dd/MM/yyyy")) +
                                QStringLiteral(" • ") + itemCountText(quote) + QStringLiteral(" ítems • ") +
                                formatMoney(quote.total) + QStringLiteral("\n") +
                                (converted ? QStringLiteral("Convertido a Venta") : QStringLiteral("Pendiente")));
    subtitle->setObjectName(QStringLiteral("quoteSubtitle"));
    subtitle->setProperty(kRoleProperty, QStringLiteral("muted"));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);

    auto* reprint = new QToolButton;
    reprint->setObjectName(QStringLiteral("quoteReprint"));
    reprint->setIcon(app::ui::materialIcon(QStringLiteral("picture_as_pdf"), QColor(0xc6, 0x28, 0x28), 24));
    reprint->setIconSize(QSize(24, 24));
    reprint->setToolTip(QStringLiteral("Reimprimir PDF"));
    reprint->setAutoRaise(true);
    row->addWidget(reprint);
    // Captures a copy of the quote, because the provider's list may be replaced while this card is
    // still there.
    connect(reprint, &QToolButton::clicked, this, [this, quote] { documents::ui::runOutput(this, shareQuotePdf(this, quote)); });

    // A converted quote gets no such button, so it can be reprinted from here but not loaded
    // again.
    if (!converted) {
        auto* convert = new QPushButton(app::ui::materialIcon(QStringLiteral("shopping_cart_checkout"), Qt::white, 20),
                                        QStringLiteral("Convertir a Venta"));
        convert->setObjectName(QStringLiteral("quoteConvert"));
        row->addWidget(convert);
        connect(convert, &QPushButton::clicked, this, [this, quote, convert] {
            // A second click while the first is still being handled would put the items in the
            // cart twice.
            convert->setEnabled(false);
            // Anchored to the parent window because this dialog closes along the way; `this` is
            // passed only so that it can be closed.
            documents::ui::runOutput(parentWidget(), loadQuoteIntoCart(scope_, parentWidget(), quote, hooks_, this));
        });
    }
    return card;
}

// Returns at once; the dialog stays open on its own and is deleted when closed.
void openQuotesDialog(state::AppScope& scope, QWidget* parent, QuoteScreenHooks hooks) {
    auto* dialog = new QuotesDialog(scope, parent, std::move(hooks));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace bk::pos::ui

#include "moc_quote_dialogs.cpp"
