/*
 * Describes how a warehouse record is stored: its named properties and two hash indexes, held in
 * one schema object that is built on first use and then shared by all callers.
 */
#include "data/warehouse.h"

namespace bk::data {

using store::IndexSchema;
using store::prop;

const store::RecordSchema<Warehouse>& Warehouse::schema() {
    static const store::RecordSchema<Warehouse> s("Warehouse", -3690698026630064764LL, {
        prop("address", &Warehouse::address),
        prop("companyId", &Warehouse::companyId),
        prop("description", &Warehouse::description),
        prop("isMain", &Warehouse::isMain),
        prop("name", &Warehouse::name),
    }, {
        IndexSchema::hash("name", 879695947855722453LL, true),
        IndexSchema::hash("companyId", 482756417767355356LL, false),
    });
    return s;
}

}  // namespace bk::data
