/*
 * Builds the variant dialog, waits for it without blocking, and returns the choice along with the
 * codes a scanner read meanwhile. Both public entry points run the same coroutine and differ in
 * the `atSale` flag, which decides whether scanned codes come back to the caller or go to the
 * screen under the dialog. Card clicks and the dialog's finish write into shared holders, which
 * the coroutine reads once its wait ends.
 */
#include "pos/ui/variant_picker.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/ui/await_dialog.h"
#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/plain_text.h"
#include "app/ui/theme_style.h"
#include "platform/core/numbers.h"
#include "pos/ui/product_search.h"
#include "app/ui/scan_burst.h"

namespace bk::pos::ui {

namespace {

const app::ColorScheme& scheme() { return app::ui::appliedTheme().scheme; }

QString money(double v) { return formatMoney(v); }

// Product and codes are taken by value because the coroutine's frame must own them while it is
// suspended; references could dangle by then.
QCoro::Task<VariantChoice> pickVariant(QWidget* parent, data::Product product, bool atSale, QStringList waiting) {
    auto parts = app::ui::makeDialog(parent, QStringLiteral("variantDialog"), QStringLiteral("Seleccionar Variante"),
                                     480, QStringLiteral("style"), scheme().primary);
    QDialog* dialog = parts.dialog;
    auto* name = new app::ui::ElidedLabel(product.name);
    name->setObjectName(QStringLiteral("variantProduct"));
    app::ui::setOwnStyleSheet(name, QStringLiteral("font-size: 14px;"));
    parts.body->addWidget(name);
    // Shared between the card handlers and the coroutine, so it stays valid whichever goes first.
    // It stays empty unless a card is clicked.
    auto chosen = std::make_shared<std::optional<data::ProductVariant>>();
    // A product without a variant list is treated like one with an empty list: the dialog still
    // opens, with a message and the cancel button.
    const auto variants = product.variants.value_or(std::vector<data::ProductVariant>());
    if (variants.empty()) {
        auto* none = new QLabel(QStringLiteral("No hay variantes disponibles para este producto."));
        none->setWordWrap(true);
        parts.body->addWidget(none);
    } else {
        QVBoxLayout* col = app::ui::scrollingBody(parts, QStringLiteral("variantList"));
        col->setSpacing(8);
        for (size_t i = 0; i < variants.size(); ++i) {
            const auto& v = variants[i];
            // Stock sets the colours and nothing else: a variant at zero or below can still be
            // chosen.
            const bool inStock = v.stock > 0;
            const QColor tone = inStock ? app::ui::successColor() : app::ui::dangerColor();
            auto* card = new QPushButton;
            card->setObjectName(QStringLiteral("variantCard_%1").arg(i));
            card->setCursor(Qt::PointingHandCursor);
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(14, 8, 14, 8);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* variantName = new app::ui::ElidedLabel(v.name);
            app::ui::setOwnStyleSheet(variantName, QStringLiteral("font-weight: bold; background: transparent;"));
            auto* sku = new app::ui::ElidedLabel(QStringLiteral("SKU: ") + v.sku);
            sku->setProperty(app::ui::kRoleProperty, QStringLiteral("muted"));
            texts->addWidget(variantName);
            texts->addWidget(sku);
            row->addLayout(texts, 1);
            // A variant without a price of its own shows the product's; a price of 0 counts as its
            // own.
            auto* price = app::ui::plainLabel(money(v.price.value_or(product.price)));
            app::ui::setOwnStyleSheet(price, QStringLiteral("font-weight: bold; background: transparent;"));
            row->addWidget(price);
            auto* stock = app::ui::filledTag(QStringLiteral("Stock: ") + stockText(v.stock), tone);
            row->addWidget(stock);
            // Clicks must pass through the labels to the button. This runs after the last label is
            // added, since it reaches just the children already there.
            for (QWidget* w : card->findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The app's button rule gives buttons a small min-height, which
            // would win over the widget's own minimum: the card states its
            // own, tall enough for its two lines.
            const int height = std::max(64, row->sizeHint().height());
            // A style sheet's min-height leaves out the border, 1 px above and below: a card 64
            // high asks for 62.
            app::ui::setOwnStyleSheet(card, QStringLiteral("SELF { background: palette(base); color: palette(text);"
                                                           " border: 1px solid %1; border-radius: 12px; padding: 0;"
                                                           " min-height: %2px; }"
                                                           "SELF:hover { background: palette(alternate-base); }"
                                                           "SELF:focus { border: 2px solid %3; }")
                                                .arg(inStock ? tone.name() : scheme().outlineVariant.name())
                                                .arg(height - 2)
                                                .arg(scheme().primary.name()));
            // The handler keeps its own copy of the variant and stores it before accepting,
            // because closing the dialog lets the coroutine read the choice.
            QObject::connect(card, &QPushButton::clicked, dialog, [dialog, chosen, v] {
                *chosen = v;
                dialog->accept();
            });
            col->addWidget(card);
        }
        // Takes up the spare height, so a short list stays at the top.
        col->addStretch();
    }
    // A scanner's Enter would press the focused card: the next item's code
    // must not choose a variant.
    auto scanned = std::make_shared<QStringList>();
    QLabel* notice = app::ui::errorLine(dialog, QStringLiteral("variantScanNotice"));
    parts.body->addWidget(notice);
    auto* guard = new app::ui::ScanGuard(dialog, notice, QStringLiteral("la variante se elige a mano"));
    // The finish signal follows both a choice and a cancel, so the sale gets the codes either way.
    // Off the sale `scanned` stays empty.
    if (atSale) {
        // The codes outlive the dialog, however it ends: the sale rings them.
        QObject::connect(dialog, &QDialog::finished, dialog, [guard, scanned] { *scanned = guard->scanned(); });
    } else {
        // Elsewhere (the purchase) the screen under the picker takes them.
        guard->handOverOnClose();
    }
    guard->takeWaiting(waiting);
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("variantCancel"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    if (!variants.empty()) app::ui::fitDialogHeight(dialog);
    // Returns at once; the wait is the co_await below.
    dialog->open();
    // By keyboard: Tab goes through the variants, Enter takes the focused one.
    if (auto* first = dialog->findChild<QPushButton*>(QStringLiteral("variantCard_0"))) first->setFocus();
    co_await app::ui::awaitDialog(dialog);
    // After a cancel the variant is empty, but the codes may not be.
    co_return VariantChoice{*chosen, *scanned};
}

}  // namespace

QCoro::Task<std::optional<data::ProductVariant>> pickProductVariant(QWidget* parent, data::Product product,
                                                                  QStringList waiting) {
    const VariantChoice choice = co_await pickVariant(parent, std::move(product), false, std::move(waiting));
    co_return choice.variant;
}

// Not a coroutine itself: it hands on the task, whose frame already owns the moved arguments.
QCoro::Task<VariantChoice> pickProductVariantAtSale(QWidget* parent, data::Product product, QStringList waiting) {
    return pickVariant(parent, std::move(product), true, std::move(waiting));
}

}  // namespace bk::pos::ui
