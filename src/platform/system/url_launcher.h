#pragma once

#include <QUrl>
#include <functional>

namespace bk::system {

// Only web, mail, phone and WhatsApp addresses are opened; anything else
// (file:, custom schemes, relative text) is refused.
bool isLaunchable(const QUrl& url);

// Opens the address with the desktop's default handler (no shell involved).
// Returns false when it is refused or nothing could open it.
bool openUrl(const QUrl& url);

// What the screens call for an outside address (the WhatsApp click-to-chat
// link, a help page): refused unless launchable, then opened by the opener
// tests may put in place of the desktop's.
using UrlOpener = std::function<bool(const QUrl&)>;
bool openExternalUrl(const QUrl& url);
// Replaces the opener; an empty one puts back the desktop's.
void setUrlOpener(UrlOpener opener);

}  // namespace bk::system
