/*
 * Looks up properties and indexes by name, lays out record slots, and keeps the projection that
 * limits what a decode reads. Property ids double as positions in props_, and both the slot table
 * and the projection's flags are indexed by them. A ProjectionScope puts a projection in force for
 * its thread, and the typed schemas fetch their flags through projectedProperties while decoding.
 */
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
    // The end of the last slot, or 2 for a type without properties.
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
        // The nested call builds its own list, so its results are checked again here to keep a
        // shared schema from appearing twice.
        for (auto* nested : e->embeddedSchemas())
            if (std::find(out.begin(), out.end(), nested) == out.end()) out.push_back(nested);
    }
    return out;
}

Projection& Projection::only(const SchemaBase& schema, std::initializer_list<const char*> names) {
    std::vector<bool> wanted(schema.properties().size(), false);
    for (const char* name : names) {
        const int id = schema.propertyId(QString::fromLatin1(name));
        if (id < 0)
            throw DatabaseError(QStringLiteral("Unknown property ") + QString::fromLatin1(name) + QStringLiteral(" of ") +
                                schema.name());
        wanted[size_t(id)] = true;
    }
    wanted_.emplace_back(&schema, std::move(wanted));
    return *this;
}

const std::vector<bool>* Projection::wanted(const SchemaBase* schema) const {
    for (const auto& [named, wanted] : wanted_)
        if (named == schema) return &wanted;
    // Null means no restriction: readInto then decodes the whole type.
    return nullptr;
}

namespace detail {

namespace {
thread_local const Projection* currentProjection = nullptr;
}

// Saves the projection in force so that scopes can nest; they must end in reverse order on the
// thread that began them.
ProjectionScope::ProjectionScope(const Projection* projection) : previous_(currentProjection) {
    currentProjection = projection;
}

ProjectionScope::~ProjectionScope() { currentProjection = previous_; }

const std::vector<bool>* projectedProperties(const SchemaBase* schema) {
    return currentProjection ? currentProjection->wanted(schema) : nullptr;
}

}  // namespace detail

const IndexSchema* RecordSchemaBase::index(const QString& name) const {
    for (const auto& i : indexes_)
        if (i.name == name) return &i;
    return nullptr;
}

}  // namespace bk::store
