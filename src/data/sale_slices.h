#pragma once

// A stretch of time's sales read a week at a time: the reports over a year
// never hold all of its decoded sales at once, and the next week is read
// while the caller works on this one.

#include <functional>
#include <vector>

#include "data/sale.h"

namespace bk::data {

// Sales dated from `from` to `to` (both included), newest first with
// SortOrder::desc, else oldest first, ties by id; `use` gets them a week at
// a time and may move them out. Deleted sales are not left out.
void forSalesInSlices(store::Database& db, Instant from, Instant to, store::SortOrder order,
                      const store::Projection& projection, const std::function<void(std::vector<Sale>&)>& use);

}  // namespace bk::data
