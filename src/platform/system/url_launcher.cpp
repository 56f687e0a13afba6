/*
 * Checks an outside address against a short list of schemes before passing it on, so a replacement
 * opener is offered only addresses the desktop could also get.
 */
#include "platform/system/url_launcher.h"

#include <QDesktopServices>

namespace bk::system {

bool isLaunchable(const QUrl& url) {
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "http" || scheme == "https") return !url.host().isEmpty();
    return scheme == "mailto" || scheme == "tel" || scheme == "whatsapp";
}

bool openUrl(const QUrl& url) {
    if (!isLaunchable(url)) return false;
    return QDesktopServices::openUrl(url);
}

namespace {
UrlOpener& opener() {
    static UrlOpener current;
    return current;
}
}  // namespace

bool openExternalUrl(const QUrl& url) {
    if (!isLaunchable(url)) return false;
    if (opener()) return opener()(url);
    return openUrl(url);
}

void setUrlOpener(UrlOpener replacement) { opener() = std::move(replacement); }

}  // namespace bk::system
