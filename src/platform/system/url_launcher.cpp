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

}  // namespace bk::system
