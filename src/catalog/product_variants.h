#pragma once

// The variants section's rules on the form state: manual rows, the rows
// generated from the attribute axes, the stock total and the photo limit.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "catalog/product_form.h"

namespace bk::catalog {

inline const QString kReplaceVariantsText =
    QStringLiteral("Esto reemplazará la lista actual de variantes. ¿Deseas continuar?");
inline constexpr int kMaxVariantExtraPhotos = 3;

// Appends "Variante n" with the SKU "<product SKU>-Vn" (or "VAR-n").
void addManualVariant(ProductFormState& form, const QString& productSkuField);
// The SKU the editor proposes for the n-th variant: `base` (the product's
// SKU, or "VAR" when it has none) with n and a drawn part.
QString proposedVariantSku(const QString& base, const QString& n);

// Replaces the rows by every combination of the axes that have values, the
// first axis varying slowest, each with the SKU "<base>-<VALUES>-<drawn>".
// `epochMs` is the SKU base when the product SKU field is blank.
void generateVariantCombinations(ProductFormState& form, const QString& productSkuField, int64_t epochMs);

// The axis values typed as "a, b,,c": split at ",", trimmed, blanks dropped.
QStringList splitAxisValues(const QString& text);

// The sum of the rows' stock fields (unreadable counts 0).
double variantStockTotal(const ProductFormState& form);
// "<n> variantes • Stock total: <total> unidades".
QString variantFooterText(const ProductFormState& form);

// The units the stored variant of row `index` holds, which go with it when
// the row is removed and the product saved; 0 for a row made in the editor.
double storedVariantStock(const ProductFormState& form, int index);
// What removing row `index` asks while its stored variant holds `units`:
// "«Rojo» todavía tiene 3 unidades en stock. …".
QString removeVariantQuestion(const ProductFormState& form, int index, double units);

// How many of `picked` files a variant holding `held` further photos may still take.
int variantPhotosRoom(int held);

// Why the product's variants cannot be saved: more variants, attributes,
// values or characters than every counter of the shop takes from the sync
// (data/product.h); none when they fit.
std::optional<QString> variantBoundsRefusal(const data::Product& product);

}  // namespace bk::catalog
