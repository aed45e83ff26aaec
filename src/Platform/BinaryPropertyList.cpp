// The binary property-list format ("bplist00"): a header, the objects, a table of each
// object's offset, and a 32-byte trailer naming the table, its entry size, the size of an
// object reference, the number of objects and the root object. Containers hold references
// (indexes into the offset table), so any object may be named from many places, or from
// inside itself.
#include "Platform/PropertyListDecoding.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <bit>
#include <cmath>
#include <limits>

namespace Platform::PropertyList {
namespace {

constexpr quint64 headerSize = 8;
constexpr quint64 trailerSize = 32;
// Dates count seconds from 2001-01-01 00:00 UTC; beyond this the milliseconds overflow.
constexpr double largestDateSeconds = 1e15;

class BinaryDecoder {
public:
    explicit BinaryDecoder(const QByteArray& bytes) : bytes_(bytes) {}

    QVariant decode() {
        readTrailer();
        return object(rootIndex_, 0);
    }

private:
    // Big-endian unsigned integer of `size` (1 to 8) bytes; the caller checked the range.
    quint64 unsignedAt(quint64 position, quint64 size) const {
        quint64 value = 0;
        for (quint64 i = 0; i < size; ++i)
            value = (value << 8) | quint8(bytes_[qsizetype(position + i)]);
        return value;
    }

    // The `size` bytes at `position` lie before the offset table.
    void requireObjectBytes(quint64 position, quint64 size) const {
        require(position <= objectsEnd_ && size <= objectsEnd_ - position);
    }

    void readTrailer() {
        const quint64 length = quint64(bytes_.size());
        require(length >= headerSize + trailerSize && bytes_.startsWith("bplist00"));
        const quint64 trailer = length - trailerSize;
        offsetSize_ = unsignedAt(trailer + 6, 1);
        referenceSize_ = unsignedAt(trailer + 7, 1);
        objectCount_ = unsignedAt(trailer + 8, 8);
        rootIndex_ = unsignedAt(trailer + 16, 8);
        objectsEnd_ = unsignedAt(trailer + 24, 8);
        require(offsetSize_ >= 1 && offsetSize_ <= 8 && referenceSize_ >= 1 && referenceSize_ <= 8);
        require(objectCount_ > 0 && rootIndex_ < objectCount_);
        require(objectsEnd_ > headerSize && objectsEnd_ <= trailer);
        require(objectCount_ <= (trailer - objectsEnd_) / offsetSize_);
    }

    quint64 offsetOf(quint64 index) const {
        require(index < objectCount_);
        const quint64 offset = unsignedAt(objectsEnd_ + index * offsetSize_, offsetSize_);
        require(offset >= headerSize && offset < objectsEnd_);
        return offset;
    }

    // The length in a marker's low four bits, or in the integer object after the marker
    // when they are all set. Moves `position` past that integer.
    quint64 lengthAfter(quint64& position, quint8 info) const {
        if (info != 0x0F)
            return info;
        requireObjectBytes(position, 1);
        const quint8 marker = quint8(bytes_[qsizetype(position)]);
        require((marker & 0xF0) == 0x10 && (marker & 0x0F) <= 3);
        const quint64 size = quint64(1) << (marker & 0x0F);
        requireObjectBytes(position + 1, size);
        const quint64 length = unsignedAt(position + 1, size);
        position += 1 + size;
        return length;
    }

    // The range of `count` references at `position`.
    void requireReferences(quint64 position, quint64 count) const {
        require(count <= (objectsEnd_ - position) / referenceSize_);
    }

    quint64 referenceAt(quint64 position, quint64 slot) const {
        return unsignedAt(position + slot * referenceSize_, referenceSize_);
    }

    QVariant object(quint64 index, int depth) {
        require(budget_.takeValue(depth));
        quint64 position = offsetOf(index);
        const quint8 marker = quint8(bytes_[qsizetype(position)]);
        ++position;
        const quint8 info = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            require(marker == 0x08 || marker == 0x09);
            return marker == 0x09;
        case 0x1:
            return integer(position, info);
        case 0x2:
            return real(position, info);
        case 0x3:
            require(info == 3);
            return date(position);
        case 0x4:
        case 0x5:
        case 0x6:
        case 0xA:
        case 0xD:
            return sized(marker, position, depth);
        default:
            refuse();
        }
    }

    // The kinds whose marker is followed by a length.
    QVariant sized(quint8 marker, quint64 position, int depth) {
        const quint64 length = lengthAfter(position, marker & 0x0F);
        switch (marker >> 4) {
        case 0x4:
            return data(position, length);
        case 0xA:
            return array(position, length, depth);
        case 0xD:
            return dictionary(position, length, depth);
        default:
            return text(marker, position, length);
        }
    }

    // 1, 2 and 4 bytes are unsigned, 8 bytes signed; 16 bytes hold an unsigned value
    // beyond the signed range in their low half.
    QVariant integer(quint64 position, quint8 info) const {
        require(info <= 4);
        const quint64 size = quint64(1) << info;
        requireObjectBytes(position, size);
        if (size == 16) {
            require(unsignedAt(position, 8) == 0);
            const quint64 value = unsignedAt(position + 8, 8);
            if (value > quint64(std::numeric_limits<qint64>::max()))
                return QVariant::fromValue<quint64>(value);
            return QVariant::fromValue<qint64>(qint64(value));
        }
        return QVariant::fromValue<qint64>(qint64(unsignedAt(position, size)));
    }

    double floatingPoint(quint64 position, quint8 info) const {
        require(info == 2 || info == 3);
        const quint64 size = quint64(1) << info;
        requireObjectBytes(position, size);
        const quint64 bits = unsignedAt(position, size);
        if (size == 4) {
            const auto narrow = std::bit_cast<float>(quint32(bits));
            return double(narrow);
        }
        return std::bit_cast<double>(bits);
    }

    QVariant real(quint64 position, quint8 info) const { return floatingPoint(position, info); }

    QVariant date(quint64 position) const {
        const double seconds = floatingPoint(position, 3);
        require(std::isfinite(seconds) && std::abs(seconds) <= largestDateSeconds);
        const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        return epoch.addMSecs(qint64(std::llround(seconds * 1000)));
    }

    QVariant data(quint64 position, quint64 length) {
        requireObjectBytes(position, length);
        require(budget_.takePayload(length));
        return QByteArray(bytes_.constData() + position, qsizetype(length));
    }

    // ASCII (marker 0x5, one byte a character) or UTF-16 big-endian (0x6, `length` units).
    QString text(quint8 marker, quint64 position, quint64 length) {
        const bool ascii = (marker >> 4) == 0x5;
        require(length <= objectsEnd_);
        requireObjectBytes(position, ascii ? length : 2 * length);
        require(budget_.takePayload(2 * length));
        QString result(qsizetype(length), Qt::Uninitialized);
        for (quint64 i = 0; i < length; ++i) {
            const quint64 unit = ascii ? unsignedAt(position + i, 1) : unsignedAt(position + 2 * i, 2);
            require(!ascii || unit < 0x80);
            result[qsizetype(i)] = QChar(char16_t(unit));
        }
        require(isAcceptableText(result));
        return result;
    }

    QString key(quint64 index, int depth) {
        require(budget_.takeValue(depth));
        quint64 position = offsetOf(index);
        const quint8 marker = quint8(bytes_[qsizetype(position)]);
        ++position;
        require((marker >> 4) == 0x5 || (marker >> 4) == 0x6);
        const quint64 length = lengthAfter(position, marker & 0x0F);
        return text(marker, position, length);
    }

    QVariantList array(quint64 position, quint64 count, int depth) {
        requireReferences(position, count);
        QVariantList list;
        for (quint64 i = 0; i < count; ++i)
            list.append(object(referenceAt(position, i), depth + 1));
        return list;
    }

    // All keys' references first, then all values' references.
    QVariantMap dictionary(quint64 position, quint64 count, int depth) {
        require(count <= std::numeric_limits<quint64>::max() / 2);
        requireReferences(position, 2 * count);
        QVariantMap map;
        for (quint64 i = 0; i < count; ++i) {
            const QString name = key(referenceAt(position, i), depth + 1);
            map.insert(name, object(referenceAt(position, count + i), depth + 1));
        }
        return map;
    }

    const QByteArray& bytes_;
    DecodingBudget budget_;
    quint64 offsetSize_ = 0;
    quint64 referenceSize_ = 0;
    quint64 objectCount_ = 0;
    quint64 rootIndex_ = 0;
    // Where the offset table begins: every object lies before it.
    quint64 objectsEnd_ = 0;
};

} // namespace

std::optional<QVariant> decodeBinary(const QByteArray& bytes) {
    try {
        return BinaryDecoder(bytes).decode();
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

} // namespace Platform::PropertyList
