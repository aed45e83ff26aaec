// The single-instance hand-off message as the running hub reads it from a later process:
// untrusted bytes, arriving in pieces.
// Input: the first byte sets the piece size (1 to 64), the rest is what arrives.

#include "FuzzInput.h"
#include "Platform/SingleInstanceMessage.h"

namespace {

using Platform::SingleInstanceMessage::Reader;

Reader readInPieces(const QByteArray& message, qsizetype piece) {
    Reader reader;
    for (qsizetype at = 0; at < message.size() && reader.state() == Reader::State::incomplete; at += piece)
        reader.feed(message.mid(at, piece));
    return reader;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const qsizetype piece = data[0] % 64 + 1;
    const QByteArray message = Fuzz::bytes(data + 1, size - 1);
    const Reader whole = readInPieces(message, message.size() + 1);
    const Reader pieces = readInPieces(message, piece);
    Fuzz::require(whole.state() == pieces.state());
    Fuzz::require(whole.urls() == pieces.urls());
    if (whole.state() != Reader::State::complete) {
        Fuzz::require(whole.urls().isEmpty());
        return 0;
    }
    // Every URL handed on is valid and travels again as what it is.
    const QList<QUrl> urls = whole.urls();
    for (const QUrl& url : urls)
        Fuzz::require(url.isValid() && !url.toEncoded().contains('\n'));
    const QByteArray again = Platform::SingleInstanceMessage::encode(urls);
    if (again.size() <= Platform::SingleInstanceMessage::maximumBytes) {
        const Reader resent = readInPieces(again, piece);
        Fuzz::require(resent.state() == Reader::State::complete && resent.urls() == urls);
    }
    return 0;
}
