#pragma once

#include <QUrl>

namespace bk::system {

// Only web, mail, phone and WhatsApp addresses are opened; anything else
// (file:, custom schemes, relative text) is refused.
bool isLaunchable(const QUrl& url);

// Opens the address with the desktop's default handler (no shell involved).
// Returns false when it is refused or nothing could open it.
bool openUrl(const QUrl& url);

}  // namespace bk::system
