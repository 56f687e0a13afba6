#pragma once

// "Alertas de Reposición": every product whose stock, or a variant's, has
// reached its minimum, as a page over the window. A card opens the editor.

#include <QFrame>
#include <QStringList>
#include <vector>

#include "data/product.h"

class QLabel;
class QListView;
class QStackedWidget;
class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::inventory::ui {

class LowStockScreen : public QFrame {
    Q_OBJECT
public:
    explicit LowStockScreen(state::AppScope& scope, QWidget* parent = nullptr);

    QListView* list() const { return list_; }
    const std::vector<data::Product>& lowProducts() const { return low_; }
    // What a card shows: title, variant chip ("" without), subtitle, one text
    // per low variant, stock and minimum ("" without).
    struct CardTexts {
        QString title;
        QString variantChip;
        QString subtitle;
        QStringList variantChips;
        QString stock;
        QString minimum;
    };
    static CardTexts cardTexts(const data::Product& product);
    QLabel* banner() const { return banner_; }
    // Opens the editor on the product of a card.
    void openCard(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    state::AppScope& scope_;
    QStackedWidget* pages_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* banner_ = nullptr;
    QListView* list_ = nullptr;
    std::vector<data::Product> low_;
    bool refreshing_ = false;
};

// Shows the page over the whole window of `from`.
LowStockScreen* openLowStockScreen(state::AppScope& scope, QWidget* from);

}  // namespace bk::inventory::ui
