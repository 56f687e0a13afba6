#pragma once

// Opens outside addresses (the WhatsApp click-to-chat link) with the
// desktop's default handler: only web, mail, phone and WhatsApp addresses,
// never through a shell. Tests replace the opener.

#include <QUrl>
#include <functional>

namespace bk::documents {

using UrlOpener = std::function<bool(const QUrl&)>;

// False when the address is refused or nothing could open it.
bool openExternalUrl(const QUrl& url);
// Replaces the opener; an empty one puts back the desktop's.
void setUrlOpener(UrlOpener opener);

}  // namespace bk::documents
