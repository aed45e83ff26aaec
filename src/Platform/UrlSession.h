#pragma once
// HTTP(S) client over libcurl: blocking transfers, usable from any worker thread.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>

namespace Platform {

/// A transport failure (no connection, TLS failure, time-out, …). what() is a plain sentence
/// for a person ("The request timed out."); curl's own text stays in `detail()`, for logs.
class TransportError : public std::runtime_error {
public:
    TransportError(int curlCode, std::string detail);
    int curlCode() const noexcept { return curlCode_; }
    const std::string& detail() const noexcept { return detail_; }

    /// The sentence a person reads for a curl result code.
    static const char* describe(int curlCode) noexcept;

private:
    int curlCode_;
    std::string detail_;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

/// The slowest a download may go: once `grace` has passed since it started, a download whose
/// average rate over the last `window` stays below `bytesPerSecond` ends as timed out.
/// A floor of 0 bytes per second never ends a download.
struct RateFloor {
    qint64 bytesPerSecond = 1024;
    std::chrono::milliseconds grace{std::chrono::seconds(30)};
    std::chrono::milliseconds window{std::chrono::seconds(30)};
};

struct UrlRequest {
    QUrl url;
    QByteArray method = "GET";
    HeaderList headers;
    QByteArray body;
    /// Ignore any locally cached data. The sessions keep no cache, so this always holds;
    /// it is here so requests state what they need.
    bool reloadIgnoringCache = true;
    /// The idle time-out: the request fails when no byte moves either way for this long.
    /// Zero or less: no idle time-out.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    /// The longest the whole request may take, redirects included, however steadily bytes
    /// move. Unset: data(), whose answers are small, allows `overallTimeoutFactor` idle
    /// time-outs; download() allows any time and relies on `rateFloor` instead.
    std::optional<std::chrono::milliseconds> overallTimeout;
    /// download() only.
    RateFloor rateFloor;

    static constexpr int overallTimeoutFactor = 3;
};

struct UrlResponse {
    /// The HTTP status code of the last response; 0 when no HTTP response was received.
    int status = 0;
    /// The URL of the last response (after followed redirects).
    QUrl finalUrl;
    /// Headers of the last response, names in lower case.
    HeaderList headers;
    bool isHttp() const { return status > 0; }
};

struct DataResult {
    UrlResponse response;
    QByteArray body;
    /// True when the body was cut at the request's size cap; `body` then holds the cap + 1 bytes.
    bool truncated = false;
};

struct DownloadResult {
    UrlResponse response;
    /// The session's temporary file holding the body. The caller moves or removes it.
    QString filePath;
};

/// Per-download callbacks, called on the transferring thread.
struct DownloadDelegate {
    /// Bytes written so far and the expected total (-1 when the server announced none).
    std::function<void(qint64 written, qint64 expected)> didWriteData;
    /// Asked before a redirect is followed. Returning false refuses it: the transfer then
    /// ends with the redirect response itself. Unset: the session's own policy decides.
    std::function<bool(const QUrl& newUrl)> shouldFollowRedirect;
};

class UrlSession {
public:
    struct Configuration {
        /// Follow HTTP redirects (up to `maxRedirects`).
        bool followRedirects = true;
        int maxRedirects = 16;
        /// Keep no cookies and reuse no state across requests.
        bool ephemeral = false;
        /// Tests only: an extra CA certificate file trusted besides the system store.
        QString extraCaFile;
        /// Tests only: "host:port:connecthost:connectport" entries (CURLOPT_CONNECT_TO).
        QList<QString> connectTo;
    };

    /// A session with the default configuration (follows redirects, keeps state).
    UrlSession();
    explicit UrlSession(Configuration configuration);
    ~UrlSession();
    UrlSession(const UrlSession&) = delete;
    UrlSession& operator=(const UrlSession&) = delete;

    /// The shared session for feeds and downloads: follows redirects, reuses connections.
    static UrlSession& shared();
    /// Tests only: replaces the shared session's configuration. Call before first use, or
    /// between tests: transfers that start afterwards use the new configuration.
    static void configureSharedForTesting(Configuration configuration);

    const Configuration& configuration() const;

    /// Loads `request` into memory. Reads at most `maxBodyBytes` + 1 bytes (-1: no cap) and
    /// then stops, setting `truncated`. Throws TransportError (one that ran out of time, by
    /// any of the request's limits, as CURLE_OPERATION_TIMEDOUT), or CancellationError when
    /// `stop` is requested during the transfer.
    DataResult data(const UrlRequest& request, std::stop_token stop = {}, qint64 maxBodyBytes = -1);

    /// Downloads `request` to a new temporary file. Throws as data() does; on a throw no
    /// temporary file remains.
    DownloadResult download(const UrlRequest& request, const DownloadDelegate& delegate = {},
                            std::stop_token stop = {});

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Platform
