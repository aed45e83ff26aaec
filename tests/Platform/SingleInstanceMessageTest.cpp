// The single-instance hand-off message as it arrives over the socket, in pieces.
#include "Platform/SingleInstanceMessage.h"

#include <gtest/gtest.h>

namespace {

using Platform::SingleInstanceMessage::Reader;
using State = Reader::State;

/// Feeds `message` in pieces of `piece` bytes; the state and URLs at the end.
std::pair<State, QStringList> read(const QByteArray& message, qsizetype piece) {
    Reader reader;
    for (qsizetype at = 0; at < message.size(); at += piece)
        reader.feed(message.mid(at, piece));
    QStringList urls;
    for (const QUrl& url : reader.urls())
        urls.append(url.toString());
    return {reader.state(), urls};
}

// Each case is checked four ways, so the reader must give the same state and URLs whether the
// terminating empty line arrives whole or split across feeds.
TEST(SingleInstanceMessage, EndsAtTheFirstEmptyLineHoweverItArrives) {
    struct Case {
        QByteArray message;
        State state;
        QStringList urls;
    };
    // A line of maximumBytes bytes plus its two newlines is over the limit. The same line two
    // bytes shorter totals exactly maximumBytes and still completes, so the limit counts the
    // newlines too.
    const QByteArray big(Platform::SingleInstanceMessage::maximumBytes, 'a');
    const Case cases[] = {
        {"\n", State::complete, {}},
        {"kelvoapps://account?code=1\n\n", State::complete, {"kelvoapps://account?code=1"}},
        {"kelvoapps://a\n\nkelvoapps://b\n\n", State::complete, {"kelvoapps://a"}},
        {"\nkelvoapps://b\n\n", State::complete, {}},
        {"not a url\nkelvoapps://c\n\n", State::complete, {"kelvoapps://c"}},
        {"kelvoapps://a\n", State::incomplete, {}},
        {big + "\n\n", State::tooLarge, {}},
        {big.left(big.size() - 2) + "\n\n", State::complete, {QString::fromLatin1(big.left(big.size() - 2))}},
    };
    for (const Case& c : cases) {
        // The pieces are 1, 2 and 7 bytes, and the whole message at once. With 2-byte pieces, the
        // two newlines of the terminator can fall into separate feeds.
        for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(7), c.message.size()}) {
            SCOPED_TRACE(c.message.left(40).toStdString() + " in pieces of " + std::to_string(piece));
            const auto [state, urls] = read(c.message, piece);
            EXPECT_EQ(state, c.state);
            EXPECT_EQ(urls, c.urls);
        }
    }
}

TEST(SingleInstanceMessage, WhatIsSentIsWhatArrives) {
    const QList<QUrl> urls{QUrl("kelvoapps://account?state=a%20b&code=%0A"), QUrl("kelvoapps://x#y")};
    Reader reader;
    // encode's output goes in as one piece. A percent-encoded space, a percent-encoded newline and
    // a fragment must come back as equal URLs.
    EXPECT_EQ(reader.feed(Platform::SingleInstanceMessage::encode(urls)), State::complete);
    EXPECT_EQ(reader.urls(), urls);
}

} // namespace
