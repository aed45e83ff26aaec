// Release feeds: the body a feed URL returns, decoded and validated as Release::fetch does.
// Input: the response body.

#include "AppsCore/DecodingError.h"
#include "AppsCore/Release.h"
#include "AppsCore/Version.h"
#include "FuzzInput.h"
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"

#include <QJsonDocument>

namespace {

// A release that passed validation: what the installer is then given must hold.
void checkValid(const Release& release) {
    Fuzz::require(Version::parse(release.version).has_value());
    Fuzz::require(KelvoSelfUpdater::isTrustedReleaseURL(release.url));
    Fuzz::require(KelvoSelfUpdater::isWellFormedSha256(release.sha256));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Release release;
    try {
        release = Release::decode(Fuzz::bytes(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    try {
        release.validate();
    } catch (const Kelvo::CaseError<KelvoManagedInstallError>& error) {
        Fuzz::require(error.code() == KelvoManagedInstallError::invalidRelease);
        return 0;
    }
    checkValid(release);
    // The release as the model caches it must read back as the same, still valid release.
    const QByteArray cached = QJsonDocument(release.toJson()).toJson(QJsonDocument::Compact);
    try {
        const Release again = Release::decode(cached);
        Fuzz::require(again == release);
        again.validate();
    } catch (const std::exception&) {
        Fuzz::require(false);
    }
    return 0;
}
