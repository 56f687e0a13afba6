/*
 * Refuses addresses that fail the launchable test and hands the others to the replacement opener,
 * or else to the system.
 */
#include "documents/url_launcher.h"

#include "platform/system/url_launcher.h"

namespace bk::documents {

namespace {
UrlOpener& opener() {
    static UrlOpener current;
    return current;
}
}  // namespace

bool openExternalUrl(const QUrl& url) {
    // Tested ahead of the replacement, which therefore sees launchable addresses only.
    if (!system::isLaunchable(url)) return false;
    if (opener()) return opener()(url);
    return system::openUrl(url);
}

void setUrlOpener(UrlOpener replacement) { opener() = std::move(replacement); }

}  // namespace bk::documents
