#include "platform/store/schema.h"

namespace bk::store {

const PropertySchema* SchemaBase::property(const QString& name) const {
    for (const auto& p : props_)
        if (p.name == name) return &p;
    return nullptr;
}

int SchemaBase::propertyId(const QString& name) const {
    const PropertySchema* p = property(name);
    return p ? p->id : -1;
}

PropertyOffsets SchemaBase::defaultOffsets() const {
    PropertyOffsets o;
    uint32_t at = 2;
    for (const auto& p : props_) {
        o.positions.push_back(at);
        at += slotWidth(p.type);
    }
    o.staticSize = at;
    return o;
}

std::vector<const EmbeddedSchemaBase*> SchemaBase::embeddedSchemas() const {
    std::vector<const EmbeddedSchemaBase*> out;
    for (const auto& p : props_) {
        if (!p.embedded) continue;
        const EmbeddedSchemaBase* e = p.embedded;
        if (std::find(out.begin(), out.end(), e) != out.end()) continue;
        out.push_back(e);
        for (auto* nested : e->embeddedSchemas())
            if (std::find(out.begin(), out.end(), nested) == out.end()) out.push_back(nested);
    }
    return out;
}

const IndexSchema* RecordSchemaBase::index(const QString& name) const {
    for (const auto& i : indexes_)
        if (i.name == name) return &i;
    return nullptr;
}

}  // namespace bk::store
