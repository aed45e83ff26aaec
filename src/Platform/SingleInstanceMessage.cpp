#include "Platform/SingleInstanceMessage.h"

#include <algorithm>

namespace Platform::SingleInstanceMessage {

QByteArray encode(const QList<QUrl>& urls) {
    QByteArray text;
    for (const auto& url : urls)
        text += url.toEncoded() + '\n';
    return text + '\n';
}

Reader::State Reader::feed(const QByteArray& bytes) {
    if (state_ != State::incomplete)
        return state_;
    // The end is looked for from one byte before the new ones: "\n" may close a line that
    // the previous piece ended.
    const qsizetype searchFrom = std::max<qsizetype>(received_.size() - 1, 0);
    received_ += bytes.left(maximumBytes + 1 - received_.size());
    const qsizetype end = received_.startsWith('\n') ? 0 : received_.indexOf("\n\n", searchFrom);
    if (end >= 0) {
        received_.truncate(end + 1);
        state_ = State::complete;
    } else if (received_.size() > maximumBytes) {
        received_.clear();
        state_ = State::tooLarge;
    }
    return state_;
}

QList<QUrl> Reader::urls() const {
    QList<QUrl> urls;
    if (state_ != State::complete)
        return urls;
    for (const QByteArray& line : received_.split('\n')) {
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        // Only a URL in the form the sender writes it, which means the same once sent on.
        if (!line.isEmpty() && url.isValid() && url.toEncoded() == line)
            urls.append(url);
    }
    return urls;
}

} // namespace Platform::SingleInstanceMessage
