#pragma once
// What a later hub process sends the running one over the single-instance channel: its URLs,
// one encoded URL a line, closed by an empty line. The running instance answers "ok\n".

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

namespace Platform::SingleInstanceMessage {

/// The most a message may hold, its closing empty line included.
constexpr qsizetype maximumBytes = 64 * 1024;

/// The message for `urls`.
QByteArray encode(const QList<QUrl>& urls);

/// Collects a message as it arrives in pieces.
class Reader {
public:
    enum class State { incomplete, complete, tooLarge };

    /// Adds the bytes that arrived. Once the message is complete (or too large) later bytes
    /// are ignored; a message is complete at its first empty line.
    State feed(const QByteArray& bytes);

    State state() const { return state_; }

    /// The message's lines that are valid URLs (strictly parsed) written in their encoded form
    /// (QUrl::toEncoded, as `encode` writes them), in order; other lines are left out. Empty
    /// until the message is complete.
    QList<QUrl> urls() const;

private:
    QByteArray received_;
    State state_ = State::incomplete;
};

} // namespace Platform::SingleInstanceMessage
