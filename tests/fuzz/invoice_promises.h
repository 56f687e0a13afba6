#pragma once

// What both invoice readers promise about a reading, and a small catalogue
// their matchers link lines to.

#include <vector>

#include "data/product.h"
#include "suppliers/reading/invoice_types.h"

namespace bk::fuzz {

std::vector<data::Product> invoiceCatalogue();
// The total is in range when there is one; a line with no doubt has numbers
// that agree as its road reads them (the text road within 1.5 or 2 %, the
// AI road within the 5 % it repairs beyond), or is out of range, which the
// hand-over refuses; the hand-over gives only lines in bounds, or a refusal
// that names a line.
enum class Road { text, ai };
void checkReadInvoice(const suppliers::reading::ParsedInvoice& invoice, const QString& input, Road road);

}  // namespace bk::fuzz
