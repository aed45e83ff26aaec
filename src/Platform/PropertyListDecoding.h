#pragma once
// The two property-list decoders behind PropertyList::parseDictionary, and the bounds that
// every document they read must keep.
//
// A property list comes from outside: apps in the user's folders, running processes, and
// downloaded bundles before their signature is checked. The decoders therefore refuse
// anything they do not fully understand, and stop as soon as a document would grow beyond
// what any app's Info.plist needs. A binary property list can name one object from many
// places, so a few hundred bytes can describe billions of values; the budget counts values
// as they are expanded, never as they are stored.

#include <QByteArray>
#include <QStringView>
#include <QVariant>

#include <optional>

namespace Platform::PropertyList {

/// How far one document may expand. Breaking a bound makes the document unreadable.
class DecodingBudget {
public:
    static constexpr int maxDepth = 64;
    static constexpr qint64 maxValues = 100'000;
    /// Bytes of decoded text (UTF-16) and data, counted at every place a value appears.
    static constexpr qint64 maxPayloadBytes = 16 * 1024 * 1024;

    /// Counts one more value at nesting `depth` (the root has depth 0).
    bool takeValue(int depth) { return depth <= maxDepth && ++values_ <= maxValues; }
    /// Counts `bytes` more payload.
    bool takePayload(quint64 bytes) {
        if (bytes > quint64(maxPayloadBytes - payload_))
            return false;
        payload_ += qint64(bytes);
        return true;
    }

private:
    qint64 values_ = 0;
    qint64 payload_ = 0;
};

/// Thrown inside a decoder when the document breaks a rule; the decoder's entry point turns
/// it into "unreadable".
struct Unreadable {};

[[noreturn]] inline void refuse() {
    throw Unreadable{};
}

inline void require(bool condition) {
    if (!condition)
        refuse();
}

/// Text a property list may hold: no U+0000 (which C-string readers cut or choke on) and
/// no surrogate without its partner (which no UTF-8 text can carry).
bool isAcceptableText(QStringView text);

/// The root value of a binary property list ("bplist00"); nothing when it is unreadable.
std::optional<QVariant> decodeBinary(const QByteArray& bytes);

/// The root value of an XML property list; nothing when it is unreadable.
std::optional<QVariant> decodeXml(const QByteArray& bytes);

} // namespace Platform::PropertyList
