/*
 * Makes random UUIDs as lower-case text with hyphens, without braces.
 */
#include "platform/core/ids.h"

#include <QUuid>

namespace bk {

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

}  // namespace bk
