/*
 * Recovers the exact source text of one member in each element of a JSON array, so that large
 * integers can be read without passing through a double. A Scanner walks the bytes, which are
 * assumed to be already valid, and only finds where each token ends. memberOf() consumes one array
 * element and keeps the matching member's text, and ofArrayElements() repeats this across the
 * array. exactInteger() then turns such text into a qint64 only when it is a plain integer that
 * fits.
 */
#include "AppsCore/JsonRawMembers.h"

#include "AppsCore/DecodingError.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <charconv>

namespace {

// Walks JSON text that a strict parser has already accepted; it only finds token boundaries.
class Scanner {
public:
    // Skips a UTF-8 byte order mark, which QJsonDocument accepts. `text_` is a reference, so the
    // scanned bytes must outlive the Scanner.
    explicit Scanner(const QByteArray& text) : text_(text) {
        if (text_.startsWith("\xEF\xBB\xBF"))
            position_ = 3;
    }

    // Looks at the next non-space byte without consuming it. Running out of text is treated as
    // corrupt data.
    char next() {
        skipSpace();
        if (position_ >= text_.size())
            fail();
        return text_[position_];
    }

    void expect(char c) {
        if (next() != c)
            fail();
        ++position_;
    }

    /// Consumes `c` when it is the next token.
    bool accept(char c) {
        if (next() != c)
            return false;
        ++position_;
        return true;
    }

    /// The source text of the next value, which is consumed.
    QByteArray value() {
        // Whitespace is skipped before the start is recorded, so the returned slice begins at the
        // value itself.
        const qsizetype start = (skipSpace(), position_);
        switch (next()) {
        case '"':
            skipString();
            break;
        case '{':
        case '[':
            skipContainer();
            break;
        default:
            skipScalar();
        }
        return text_.sliced(start, position_ - start);
    }

private:
    void skipSpace() {
        while (position_ < text_.size() && QByteArrayView(" \t\r\n").contains(text_[position_]))
            ++position_;
    }

    // A backslash moves ahead two bytes, so an escaped quote such as \" does not end the string.
    void skipString() {
        ++position_;
        while (position_ < text_.size() && text_[position_] != '"')
            position_ += text_[position_] == '\\' ? 2 : 1;
        if (position_ >= text_.size())
            fail();
        ++position_;
    }

    // Strings are skipped whole, so brackets inside them do not change the depth. The loop stops
    // just after the bracket that brings the depth back to zero.
    void skipContainer() {
        int depth = 0;
        do {
            if (position_ >= text_.size())
                fail();
            const char c = text_[position_];
            if (c == '"') {
                skipString();
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']')
                --depth;
            ++position_;
        } while (depth > 0);
    }

    // A number or literal ends at whitespace or at a delimiter. For example, "123," yields "123"
    // and leaves the comma for the caller.
    void skipScalar() {
        while (position_ < text_.size() && !QByteArrayView(" \t\r\n,]}").contains(text_[position_]))
            ++position_;
    }

    [[noreturn]] static void fail() {
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("The given data was not valid JSON"));
    }

    const QByteArray& text_;
    qsizetype position_ = 0;
};

QString unescapedKey(const QByteArray& token) {
    return QJsonDocument::fromJson('[' + token + ']').array().at(0).toString();
}

std::optional<QByteArray> memberOf(Scanner& scanner, const QString& key) {
    // A non-object element is still consumed, so the scanner stays in position for the next
    // element.
    if (scanner.next() != '{') {
        scanner.value();
        return std::nullopt;
    }
    scanner.expect('{');
    std::optional<QByteArray> found;
    if (scanner.accept('}'))
        return found;
    do {
        const QByteArray name = scanner.value();
        scanner.expect(':');
        QByteArray value = scanner.value();
        // A later duplicate overwrites the earlier match, so the last occurrence of a key wins.
        if (unescapedKey(name) == key)
            found = std::move(value);
    } while (scanner.accept(','));
    scanner.expect('}');
    return found;
}

} // namespace

namespace JsonRawMembers {

QList<std::optional<QByteArray>> ofArrayElements(const QByteArray& json, const QString& key) {
    Scanner scanner(json);
    QList<std::optional<QByteArray>> members;
    scanner.expect('[');
    // An empty array gives an empty list, not a list with one empty entry.
    if (scanner.accept(']'))
        return members;
    do
        members.append(memberOf(scanner, key));
    while (scanner.accept(','));
    scanner.expect(']');
    return members;
}

std::optional<qint64> exactInteger(const QByteArray& number) {
    const QByteArrayView digits = number.startsWith('-') ? QByteArrayView(number).sliced(1) : number;
    // The text must be all digits after an optional minus sign, with no leading zero unless it is
    // a lone "0". This refuses "01", "1.0", "1e3", "+1" and a bare "-".
    const bool integerForm = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
    }) && (digits.size() == 1 || digits.front() != '0');
    if (!integerForm)
        return std::nullopt;
    qint64 value = 0;
    // from_chars reads the minus sign itself and reports overflow as an error. So
    // "9223372036854775808" gives nothing, while "-0" gives 0.
    const auto [end, error] = std::from_chars(number.cbegin(), number.cend(), value);
    if (error != std::errc() || end != number.cend())
        return std::nullopt;
    return value;
}

} // namespace JsonRawMembers
