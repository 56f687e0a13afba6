#pragma once

// "Seleccionar Variante": the variant of a product sold by variants, chosen
// where a line of it is made (the sale's cart, a purchase line).

#include <QStringList>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/product.h"

namespace bk::pos::ui {

// The chosen variant, or nothing when the dialog is cancelled. `waiting`:
// codes scanned after the product, before the picker showed, said in it and
// handed to the screen under it with the ones scanned into it.
QCoro::Task<std::optional<data::ProductVariant>> pickProductVariant(QWidget* parent, data::Product product,
                                                                  QStringList waiting = {});

// At the sale: the chosen variant (none when cancelled) and the codes a
// scanner read while the picker was open, which choose nothing and are
// handed back to be rung once it closes, `waiting` first.
struct VariantChoice {
    std::optional<data::ProductVariant> variant;
    QStringList scanned;
};
QCoro::Task<VariantChoice> pickProductVariantAtSale(QWidget* parent, data::Product product,
                                                    QStringList waiting = {});

}  // namespace bk::pos::ui
