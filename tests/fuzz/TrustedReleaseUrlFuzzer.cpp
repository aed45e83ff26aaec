// The one trust test of release, archive and redirect URLs, on URLs from feeds and servers.
// Input: the URL text, read both as UTF-8 and as UTF-16 (a feed's JSON can carry either), in
// Qt's tolerant parsing (a feed's URL) and as the encoded form a server's Location sends.

#include "FuzzInput.h"
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"

#include <QUrl>

namespace {

// What a trusted URL must be, restated independently of the code under test.
bool isPlainlyTrusted(const QUrl& url) {
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty())
        return false;
    if (url.port(443) != 443)
        return false;
    return KelvoSelfUpdater::trustedReleaseHosts().contains(url.host().toLower());
}

void check(const QUrl& url) {
    if (!KelvoSelfUpdater::isTrustedReleaseURL(url))
        return;
    Fuzz::require(isPlainlyTrusted(url));
    // A trusted URL stays trusted through its own text, as a URL kept in the release cache is.
    Fuzz::require(KelvoSelfUpdater::isTrustedReleaseURL(QUrl(url.toString(QUrl::FullyEncoded))));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(QUrl(Fuzz::utf8(data, size)));
    check(QUrl(Fuzz::utf16(data, size)));
    check(QUrl::fromEncoded(Fuzz::bytes(data, size), QUrl::StrictMode));
    return 0;
}
