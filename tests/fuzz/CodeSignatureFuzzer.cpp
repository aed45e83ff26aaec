// The code-signature reader: a stored signature (CMS, DER) over a stored manifest, its
// embedded certificate chain checked against the anchor, and the team read from the signer.
// Input: the manifest's length (2 bytes, little endian), the manifest, then the signature.
// Seeds: real signatures by the tests' PKI (team, other team, ad-hoc, rogue root, two OUs,
// missing usages); the anchor is that PKI's root.

#include "CodeSignatureFuzzAnchor.h"
#include "FuzzInput.h"
#include "Platform/CodeSignature.h"

#include "KelvoBuildConfig.h"

#include <optional>
#include <string>

namespace {

// Whether the requirement holds, or why not; only the reader's own failure may be thrown.
std::optional<std::string> refusal(const QByteArray& manifest, const QByteArray& signature) {
    try {
        Platform::CodeSignature::checkSignature(manifest, signature, QString::fromUtf8(KelvoBuildConfig::teamID));
        return std::nullopt;
    } catch (const Platform::CodeSignature::Failure& failure) {
        return std::string(failure.what());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Platform::CodeSignature::setTrustAnchorsForTesting(QByteArray(codeSignatureFuzzAnchor));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t length = std::min<size_t>(data[0] | size_t(data[1]) << 8, size - 2);
    const QByteArray manifest = Fuzz::bytes(data + 2, length);
    const QByteArray signature = Fuzz::bytes(data + 2 + length, size - 2 - length);
    const auto first = refusal(manifest, signature);
    Fuzz::require(refusal(manifest, signature) == first);
    // A signature over these bytes says nothing about others.
    if (!first)
        Fuzz::require(refusal(manifest + 'x', signature).has_value());
    return 0;
}
