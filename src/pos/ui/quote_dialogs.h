#pragma once

// The sale screen's quotes: "Guardar Presupuesto" saves the cart and hands
// its PDF to the share service; "Presupuestos" lists the saved quotes, prints
// them again and loads a pending one back into the cart.

#include <QDialog>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/client.h"
#include "data/quote.h"

class QScrollArea;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}

namespace bk::pos::ui {

// What the dialogs need of the sale screen.
struct QuoteScreenHooks {
    std::function<std::optional<data::Client>()> selectedClient;
    std::function<void()> clearClient;
    std::function<void()> focusSearch;
    // Rings codes a scanner read into a dialog once it closed.
    std::function<void(QStringList)> ringScanned;
};

// Does nothing when the cart is empty.
void openSaveQuoteDialog(state::AppScope& scope, QWidget* parent, QuoteScreenHooks hooks);
void openQuotesDialog(state::AppScope& scope, QWidget* parent, QuoteScreenHooks hooks);

// "Convertir a Venta": the quote's lines into the cart, the quote marked
// converted, then `dialog` (if any) closed.
QCoro::Task<void> loadQuoteIntoCart(state::AppScope& scope, QWidget* anchor, data::Quote quote,
                                    QuoteScreenHooks hooks, QDialog* dialog = nullptr);

// Hands the quote's PDF to the share service as "Presupuesto_<id>_<ms>.pdf".
QCoro::Task<void> shareQuotePdf(QWidget* parent, data::Quote quote);

// The list dialog; rebuilds its cards whenever the quotes change.
class QuotesDialog : public QDialog {
    Q_OBJECT
public:
    QuotesDialog(state::AppScope& scope, QWidget* parent, QuoteScreenHooks hooks);

    // Cards built so far: the first batch, then more as the list scrolls.
    int builtCards() const;

private:
    void rebuild();
    void rebuildCards();
    void buildMoreIfNeeded();
    void appendCards(const std::vector<data::Quote>& quotes);
    QWidget* quoteCard(const data::Quote& quote);

    state::AppScope& scope_;
    QuoteScreenHooks hooks_;
    QVBoxLayout* body_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    int built_ = 0;
    bool rebuilding_ = false;
    bool rebuildAgain_ = false;
};

}  // namespace bk::pos::ui
