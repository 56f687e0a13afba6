#pragma once

// What a client's page and its list of sales share: the colours of the sale
// kinds and how a moment reads.

#include <QColor>
#include <QString>

#include "platform/core/instant.h"

namespace bk::clients::ui::profile_parts {

inline const QColor kRed(0xe5, 0x39, 0x35);
inline const QColor kGreen(0x2e, 0x7d, 0x32);
inline const QColor kBlue(0x1e, 0x88, 0xe5);
inline const QColor kGrey(0x75, 0x75, 0x75);

inline QString dateTime(Instant t) { return t.toLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm")); }

}  // namespace bk::clients::ui::profile_parts
