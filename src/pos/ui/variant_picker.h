#pragma once

// "Seleccionar Variante": the variant of a product sold by variants, chosen
// where a line of it is made (the sale's cart, a purchase line).

#include <QStringList>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/product.h"

namespace bk::pos::ui {

// The chosen variant, or nothing when the dialog is cancelled.
QCoro::Task<std::optional<data::ProductVariant>> pickProductVariant(QWidget* parent, data::Product product);

// At the sale: the chosen variant (none when cancelled) and the codes a
// scanner read while the picker was open, which choose nothing and are
// handed back to be rung once it closes.
struct VariantChoice {
    std::optional<data::ProductVariant> variant;
    QStringList scanned;
};
QCoro::Task<VariantChoice> pickProductVariantAtSale(QWidget* parent, data::Product product);

}  // namespace bk::pos::ui
