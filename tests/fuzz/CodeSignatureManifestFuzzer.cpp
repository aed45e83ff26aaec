// The code-signature manifest: the stored manifest of a bundle (any signer can write one) is
// compared line by line with the manifest of the bundle's tree, and the first difference is
// named with its decoded path.
// Input: the stored manifest, a NUL byte, the tree's manifest (without a NUL, both are the
// same text).

#include "FuzzInput.h"
#include "Platform/CodeSignatureManifest.h"

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* end = data + size;
    const auto* separator = std::find(data, end, uint8_t(0));
    const std::string expected(data, separator);
    const std::string actual = separator == end ? expected : std::string(separator + 1, end);

    using namespace Platform::CodeSignature;
    const std::string difference = firstDifference(expected, actual);
    Fuzz::require(difference.empty() == (expected == actual));
    Fuzz::require(firstDifference(expected, expected).empty());
    Fuzz::require(decodedPath(expected).size() <= expected.size());
    return 0;
}
