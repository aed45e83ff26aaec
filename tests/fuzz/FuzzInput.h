#pragma once
// Small helpers shared by the fuzz targets.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Fuzz {

/// The input's bytes, copied (QByteArray::fromRawData would let a parser read past the end
/// without ASan seeing it, since no terminating zero follows libFuzzer's buffer).
inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

/// The input as UTF-8 text, the way most outside text arrives.
inline QString utf8(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

/// The input as raw UTF-16 code units, so that lone surrogates and other text that UTF-8
/// cannot carry (a JSON string's "\ud800" escape makes one) reach the parser too.
inline QString utf16(const uint8_t* data, size_t size) {
    QString text(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, size / 2 * 2);
    return text;
}

/// Ends the run as a finding when an invariant does not hold.
inline void require(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace Fuzz
