/*
 * Parses dotted decimal version text into four qint64 components and compares versions by them.
 * parse() reads the digits of each piece in place and refuses malformed text or overflow.
 * isUpdate() and permitsAutomatic() both parse their two texts and answer false when either one
 * fails to parse.
 */
#include "AppsCore/Version.h"

#include <limits>

namespace {

constexpr qsizetype maximumPieces = 4;
constexpr qint64 largestComponent = std::numeric_limits<qint64>::max();

bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Appends one decimal digit to `value`; false when the result would not fit.
bool appendDigit(qint64& value, int digit) {
    // Refuses a digit that would exceed the qint64 maximum. At 922337203685477580, the digit 7
    // fits, giving the maximum, but the digit 8 does not.
    if (value > (largestComponent - digit) / 10)
        return false;
    value = value * 10 + digit;
    return true;
}

} // namespace

std::optional<Version> Version::parse(QStringView text) {
    Parts parts{};
    qsizetype piece = 0;
    bool pieceHasDigits = false;
    for (const QChar c : text) {
        if (c == u'.') {
            // An empty piece, as in "1..2", and a fifth piece, as in "1.2.3.4.5", are both
            // refused.
            if (!pieceHasDigits || ++piece == maximumPieces)
                return std::nullopt;
            pieceHasDigits = false;
            continue;
        }
        if (!isAsciiDigit(c) || !appendDigit(parts[piece], c.unicode() - u'0'))
            return std::nullopt;
        pieceHasDigits = true;
    }
    // Empty text and a trailing dot, as in "1.", are refused.
    if (!pieceHasDigits)
        return std::nullopt;
    return Version(parts);
}

bool Version::isUpdate(QStringView available, QStringView installed) {
    const auto offered = parse(available);
    const auto current = parse(installed);
    // Missing components are padded with zeros, so "1.2" equals "1.2.0" and is not an update.
    return offered && current && *current < *offered;
}

bool Version::permitsAutomatic(QStringView available, QStringView installed) {
    const auto offered = parse(available);
    const auto current = parse(installed);
    // For example, "2.0" over "1.9" counts as an update but not as an automatic one.
    return offered && current && *current < *offered && current->major() == offered->major();
}
