#pragma once

// A stock location of the company. The collection exists in every database
// file, but nothing reads or writes it yet: hence no accessor and no steps.

#include <optional>

#include "platform/store/database.h"

namespace bk::data {

struct Warehouse {
    int64_t id = store::autoIncrementId;
    std::optional<QString> address;
    QString companyId;  // no creation default: every writer sets it
    std::optional<QString> description;
    bool isMain = false;
    QString name;  // no creation default: every writer sets it; unique

    static const store::RecordSchema<Warehouse>& schema();
};

}  // namespace bk::data
