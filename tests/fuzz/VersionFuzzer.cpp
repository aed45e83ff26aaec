// Version texts from release feeds and Info.plist files: the parser and the two update rules.
// Input: an available version, a newline, an installed version (without a newline, both are
// the same text). Each half is read both as UTF-8 and as UTF-16.

#include "AppsCore/Version.h"
#include "FuzzInput.h"

#include <QStringList>

#include <algorithm>

namespace {

bool isVersionText(const QString& text) {
    const auto pieces = text.split(QLatin1Char('.'));
    if (pieces.size() < 1 || pieces.size() > 4)
        return false;
    return std::all_of(pieces.begin(), pieces.end(), [](const QString& piece) {
        return !piece.isEmpty() &&
               std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    });
}

void checkPair(const QString& available, const QString& installed) {
    const auto newer = Version::parse(available);
    const auto older = Version::parse(installed);
    Fuzz::require(!newer || isVersionText(available));
    Fuzz::require(!older || isVersionText(installed));

    const bool update = Version::isUpdate(available, installed);
    Fuzz::require(update == (newer && older && *newer > *older));
    const bool automatic = Version::permitsAutomatic(available, installed);
    Fuzz::require(automatic == (update && newer->major() == older->major()));
    Fuzz::require(!Version::isUpdate(available, available));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* end = data + size;
    const auto* newline = std::find(data, end, uint8_t('\n'));
    const auto* second = newline == end ? data : newline + 1;
    const size_t firstSize = static_cast<size_t>(newline - data);
    const size_t secondSize = static_cast<size_t>(end - second);
    checkPair(Fuzz::utf8(data, firstSize), Fuzz::utf8(second, secondSize));
    checkPair(Fuzz::utf16(data, firstSize), Fuzz::utf16(second, secondSize));
    return 0;
}
