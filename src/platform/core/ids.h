#pragma once

#include <QString>

namespace bk {

// A new random version-4 UUID as lower-case text without braces.
QString newId();

}  // namespace bk
