// The XML property-list format: <plist> around one value, each value an element (dict,
// array, string, integer, real, date, data, true, false), a dict's entries as <key>
// elements each followed by its value.
#include "Platform/PropertyListDecoding.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <limits>

namespace Platform::PropertyList {
namespace {

// Decimal with an optional sign, or hexadecimal after "0x": as a signed 64-bit number, or
// unsigned when it lies beyond the signed range.
QVariant integerFrom(QStringView text) {
    text = text.trimmed();
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+'))
        text = text.mid(1);
    const bool hexadecimal = text.startsWith(u"0x", Qt::CaseInsensitive);
    if (hexadecimal)
        text = text.mid(2);
    require(!text.isEmpty() && !text.startsWith(u'+') && !text.startsWith(u'-'));
    bool ok = false;
    const qulonglong magnitude = text.toULongLong(&ok, hexadecimal ? 16 : 10);
    require(ok);
    constexpr auto largest = qulonglong(std::numeric_limits<qint64>::max());
    if (!negative)
        return magnitude > largest ? QVariant::fromValue<quint64>(magnitude)
                                   : QVariant::fromValue<qint64>(qint64(magnitude));
    require(magnitude <= largest + 1);
    return QVariant::fromValue<qint64>(qint64(0 - magnitude));
}

class XmlDecoder {
public:
    explicit XmlDecoder(const QByteArray& bytes) : reader_(bytes) {}

    QVariant decode() {
        require(nextElement());
        QVariant root;
        if (reader_.name() == u"plist") {
            require(nextElement());
            root = value(0);
            require(!nextElement());
        } else {
            root = value(0);
        }
        // Nothing but comments and processing instructions may follow.
        require(!nextElement() && reader_.atEnd() && !reader_.hasError());
        return root;
    }

private:
    // Moves to the next element that starts inside the current one: false once the current
    // one ends (or, at the top, the document does).
    bool nextElement() {
        while (!reader_.atEnd()) {
            switch (reader_.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
            case QXmlStreamReader::EndDocument:
                return false;
            case QXmlStreamReader::Characters:
                require(reader_.isWhitespace());
                break;
            case QXmlStreamReader::DTD:
                // Entities of the document's own would only serve to expand it.
                require(reader_.entityDeclarations().isEmpty());
                break;
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            default:
                refuse();
            }
        }
        require(!reader_.hasError());
        return false;
    }

    // The text of a leaf element; the reader then stands at its end.
    QString elementText() {
        const QString text = reader_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        require(!reader_.hasError() && isAcceptableText(text));
        require(budget_.takePayload(quint64(text.size()) * 2));
        return text;
    }

    QVariant value(int depth) {
        require(budget_.takeValue(depth));
        const QStringView name = reader_.name();
        if (name == u"dict")
            return dictionary(depth);
        if (name == u"array")
            return array(depth);
        if (name == u"string")
            return elementText();
        if (name == u"true" || name == u"false") {
            const bool truth = name == u"true";
            require(elementText().isEmpty());
            return truth;
        }
        if (name == u"integer")
            return integerFrom(elementText());
        if (name == u"real")
            return real(elementText());
        if (name == u"date")
            return date(elementText());
        if (name == u"data")
            return data(elementText());
        refuse();
    }

    static QVariant real(const QString& text) {
        bool ok = false;
        const double number = text.trimmed().toDouble(&ok);
        require(ok);
        return number;
    }

    static QVariant date(const QString& text) {
        const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        require(date.isValid());
        return date.toUTC();
    }

    QVariant data(const QString& text) {
        QByteArray base64 = text.toLatin1();
        base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
        auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        require(bool(decoded));
        return *decoded;
    }

    QVariantMap dictionary(int depth) {
        QVariantMap map;
        while (nextElement()) {
            require(reader_.name() == u"key" && budget_.takeValue(depth + 1));
            const QString key = elementText();
            require(nextElement());
            map.insert(key, value(depth + 1));
        }
        require(!reader_.hasError());
        return map;
    }

    QVariantList array(int depth) {
        QVariantList list;
        while (nextElement())
            list.append(value(depth + 1));
        require(!reader_.hasError());
        return list;
    }

    QXmlStreamReader reader_;
    DecodingBudget budget_;
};

} // namespace

std::optional<QVariant> decodeXml(const QByteArray& bytes) {
    try {
        return XmlDecoder(bytes).decode();
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

} // namespace Platform::PropertyList
