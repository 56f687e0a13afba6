#pragma once

// The 64-bit XXH3 hash of a name's UTF-8 bytes, as schema and index ids are
// derived, to check the constants against.

#include <xxhash.h>

#include <QString>
#include <cstdint>

namespace bk::test {

inline int64_t xxh3(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    return int64_t(XXH3_64bits(utf8.constData(), size_t(utf8.size())));
}

}  // namespace bk::test
