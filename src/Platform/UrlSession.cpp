#include "Platform/UrlSession.h"

#include "Platform/Errors.h"

#include <KelvoBuildConfig.h>

#include <QDir>
#include <QLoggingCategory>
#include <QFile>
#include <QTemporaryFile>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <linux/tcp.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace Platform {

// Worded like the platform's standard network errors: what a person can act on, not how
// the transfer failed inside.
const char* TransportError::describe(int curlCode) noexcept {
    switch (CURLcode(curlCode)) {
    case CURLE_OPERATION_TIMEDOUT:
        return "The request timed out.";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "A server with the specified hostname could not be found.";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "A proxy server with the specified hostname could not be found.";
    case CURLE_COULDNT_CONNECT:
        return "Could not connect to the server.";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return "A secure connection to the server could not be made.";
    case CURLE_TOO_MANY_REDIRECTS:
        return "Too many redirects occurred.";
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return "The network connection was lost.";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return "The URL is not supported.";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_FILESIZE_EXCEEDED:
        return "The server returned an invalid response.";
    case CURLE_WRITE_ERROR:
        return "The downloaded data could not be saved.";
    case CURLE_OUT_OF_MEMORY:
        return "There is not enough memory to finish the request.";
    default:
        return "The request could not be completed.";
    }
}

TransportError::TransportError(int curlCode, std::string detail)
    : std::runtime_error(describe(curlCode)), curlCode_(curlCode), detail_(std::move(detail)) {}

namespace {

constexpr std::size_t idleHandleLimit = 8;
constexpr long downloadBufferBytes = 1024 * 1024;
constexpr int pollIntervalMs = 1000;

void initializeCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Q_LOGGING_CATEGORY(transportLog, "kelvo.network", QtInfoMsg)

// The code's own text says what failed. The error buffer only adds detail: it keeps the
// first message of the whole transfer, which can come from a step that did not end it (a
// peer address that could not be read on a connection that failed later for its own reason).
[[noreturn]] void throwTransportError(CURLcode code, const char* errorBuffer) {
    std::string text = curl_easy_strerror(code);
    if (errorBuffer && errorBuffer[0] && text != errorBuffer)
        text += std::string(" (") + errorBuffer + ')';
    qCDebug(transportLog, "transfer failed: %s", text.c_str());
    throw TransportError(static_cast<int>(code), text);
}

/// Trust stores for sessions that trust an extra CA file besides the system's, built once
/// per file for the whole process and shared by every connection. Parsing the system's
/// bundle of a few hundred certificates for each connection takes long enough on a busy
/// machine that a server gives up on the connection meanwhile.
class ExtraTrustStores {
public:
    /// The system's certificates (those libcurl would load) and the certificates in
    /// `extraFile`; null when that file cannot be read. The store lives until the process ends.
    static X509_STORE* storeFor(const QByteArray& extraFile) {
        static std::mutex mutex;
        // Never destroyed, so the stores stay reachable to the end: a transfer on another
        // thread may still use one while the process exits.
        static auto& stores = *new std::map<QByteArray, X509_STORE*>;
        std::lock_guard guard(mutex);
        if (const auto found = stores.find(extraFile); found != stores.end())
            return found->second;
        X509_STORE* store = build(extraFile);
        if (store)
            stores.emplace(extraFile, store);
        return store;
    }

private:
    static X509_STORE* build(const QByteArray& extraFile) {
        X509_STORE* store = X509_STORE_new();
        if (!store)
            return nullptr;
        addSystemCertificates(store);
        if (X509_STORE_load_file(store, extraFile.constData()) != 1) {
            X509_STORE_free(store);
            return nullptr;
        }
        return store;
    }

    static void addSystemCertificates(X509_STORE* store) {
        CURL* probe = curl_easy_init();
        if (!probe)
            return;
        char* file = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &file) == CURLE_OK && file)
            X509_STORE_load_file(store, file);
        char* folder = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder) == CURLE_OK && folder)
            X509_STORE_load_path(store, folder);
        curl_easy_cleanup(probe);
    }
};

/// The sockets of one handle pair's connections. libcurl counts only body bytes, and those
/// only once it has parsed the headers before them; the sockets' own counts see every byte,
/// header and TLS bytes included, as soon as it moves.
class ConnectionSockets {
public:
    ConnectionSockets() = default;
    ConnectionSockets(const ConnectionSockets&) = delete;
    ConnectionSockets& operator=(const ConnectionSockets&) = delete;

    /// Makes libcurl open and close this pair's sockets through this registry.
    void attach(CURL* easy) {
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &ConnectionSockets::open);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &ConnectionSockets::close);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    }

    /// Bytes received and bytes the peer acknowledged, over every open socket.
    curl_off_t bytesMoved() const {
        curl_off_t total = 0;
        for (const curl_socket_t socket : sockets_) {
            tcp_info info{};
            socklen_t length = sizeof info;
            if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
                length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
                total += curl_off_t(info.tcpi_bytes_received + info.tcpi_bytes_acked);
        }
        return total;
    }

private:
    static curl_socket_t open(void* self, curlsocktype, curl_sockaddr* address) {
        const curl_socket_t socket =
            ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (socket != CURL_SOCKET_BAD)
            static_cast<ConnectionSockets*>(self)->sockets_.push_back(socket);
        return socket;
    }

    static int close(void* self, curl_socket_t socket) {
        std::erase(static_cast<ConnectionSockets*>(self)->sockets_, socket);
        return ::close(socket);
    }

    // A handle pair serves one transfer at a time, on one thread.
    std::vector<curl_socket_t> sockets_;
};

/// An easy handle inside a multi handle of its own. Between transfers the multi handle
/// keeps the idle connections, so a later transfer on the same pair reuses them; the
/// multi handle also lets a stop request wake a waiting transfer at once.
class TransferHandles {
public:
    TransferHandles() : easy_(curl_easy_init()), multi_(curl_multi_init()) {
        if (!easy_ || !multi_) {
            release();
            throw TransportError(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        }
    }
    ~TransferHandles() { release(); }
    TransferHandles(const TransferHandles&) = delete;
    TransferHandles& operator=(const TransferHandles&) = delete;

    CURL* easy() const { return easy_; }
    CURLM* multi() const { return multi_; }
    /// Outlives every connection of the pair: the connections close through it.
    ConnectionSockets& sockets() { return sockets_; }

private:
    void release() {
        if (easy_)
            curl_easy_cleanup(easy_);
        if (multi_)
            curl_multi_cleanup(multi_);
    }

    ConnectionSockets sockets_;
    CURL* easy_;
    CURLM* multi_;
};

/// What a non-ephemeral session keeps between transfers: idle handle pairs (with their
/// open connections), and a share of the DNS cache and TLS sessions across all of them.
/// libcurl does not support sharing connections or cookies between concurrent threads,
/// so connections stay with their handle pair and only the thread-safe caches are shared.
class ConnectionCache {
public:
    ConnectionCache() : share_(curl_share_init()) {
        if (!share_)
            throw TransportError(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ConnectionCache::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ConnectionCache::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~ConnectionCache() {
        idle_.clear();
        curl_share_cleanup(share_);
    }
    ConnectionCache(const ConnectionCache&) = delete;
    ConnectionCache& operator=(const ConnectionCache&) = delete;

    CURLSH* share() const { return share_; }

    std::unique_ptr<TransferHandles> take() {
        std::lock_guard guard(poolMutex_);
        if (idle_.empty())
            return std::make_unique<TransferHandles>();
        auto handles = std::move(idle_.back());
        idle_.pop_back();
        return handles;
    }

    void giveBack(std::unique_ptr<TransferHandles> handles) {
        std::lock_guard guard(poolMutex_);
        if (idle_.size() < idleHandleLimit)
            idle_.push_back(std::move(handles));
    }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* cache) {
        static_cast<ConnectionCache*>(cache)->locks_.at(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* cache) {
        static_cast<ConnectionCache*>(cache)->locks_.at(data).unlock();
    }

    CURLSH* share_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<TransferHandles>> idle_;
};

/// A handle pair lent to one transfer; returned to its cache (or freed) afterwards.
class HandleLease {
public:
    explicit HandleLease(std::shared_ptr<ConnectionCache> cache)
        : cache_(std::move(cache)), handles_(cache_ ? cache_->take() : std::make_unique<TransferHandles>()) {}
    ~HandleLease() {
        curl_multi_remove_handle(handles_->multi(), handles_->easy());
        curl_easy_reset(handles_->easy());
        if (cache_)
            cache_->giveBack(std::move(handles_));
    }
    HandleLease(const HandleLease&) = delete;
    HandleLease& operator=(const HandleLease&) = delete;

    CURL* easy() const { return handles_->easy(); }
    CURLM* multi() const { return handles_->multi(); }
    ConnectionSockets& sockets() const { return handles_->sockets(); }
    CURLSH* share() const { return cache_ ? cache_->share() : nullptr; }

private:
    std::shared_ptr<ConnectionCache> cache_;
    std::unique_ptr<TransferHandles> handles_;
};

class StringList {
public:
    StringList() = default;
    ~StringList() { curl_slist_free_all(list_); }
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;

    void append(const QByteArray& text) {
        curl_slist* extended = curl_slist_append(list_, text.constData());
        if (!extended)
            throw TransportError(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        list_ = extended;
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

/// The status line and header fields of the response being received. A new status line
/// (an interim 1xx response, or the next hop of a followed redirect) starts over, so what
/// remains describes the last response.
struct ResponseHead {
    int status = 0;
    HeaderList headers;
    bool complete = false;

    bool hasLocation() const {
        return std::any_of(headers.begin(), headers.end(),
                           [](const auto& field) { return field.first == "location"; });
    }
    bool isRedirect() const { return status >= 300 && status < 400 && hasLocation(); }

    /// Returns true when `line` began a new response.
    bool addLine(QByteArray line) {
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("HTTP/")) {
            startResponse(line);
            return true;
        }
        if (line.isEmpty())
            complete = true;
        else if (!complete)
            addField(line);
        return false;
    }

private:
    void startResponse(const QByteArray& statusLine) {
        const QList<QByteArray> parts = statusLine.split(' ');
        status = parts.size() > 1 ? parts.at(1).toInt() : 0;
        headers.clear();
        complete = false;
    }

    void addField(const QByteArray& line) {
        if ((line.startsWith(' ') || line.startsWith('\t')) && !headers.isEmpty()) {
            headers.last().second += ' ' + line.trimmed();
            return;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return;
        headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
};

/// Where a transfer puts the response body.
class BodySink {
public:
    virtual ~BodySink() = default;
    /// A new response begins; anything kept from an earlier one is dropped.
    virtual void beginResponse() = 0;
    /// Takes one chunk. Returning false ends the transfer without an error.
    virtual bool write(const char* data, std::size_t size, const ResponseHead& head, qint64 expected) = 0;
};

class MemorySink final : public BodySink {
public:
    explicit MemorySink(qint64 maxBodyBytes) : limit_(maxBodyBytes < 0 ? -1 : maxBodyBytes + 1) {}

    void beginResponse() override {
        body.clear();
        truncated = false;
    }

    bool write(const char* data, std::size_t size, const ResponseHead&, qint64) override {
        if (limit_ < 0) {
            body.append(data, qsizetype(size));
            return true;
        }
        const qint64 room = limit_ - body.size();
        body.append(data, qsizetype(std::min<qint64>(room, qint64(size))));
        truncated = body.size() == limit_;
        return !truncated;
    }

    QByteArray body;
    bool truncated = false;

private:
    qint64 limit_;
};

/// A new temporary file that is removed unless the caller takes it.
class DownloadFile {
public:
    DownloadFile() : file_(QDir::tempPath() + QStringLiteral("/kelvo-download-XXXXXX.tmp")) {
        errno = 0;
        if (!file_.open())
            Kelvo::throwSystemError(errno ? errno : EIO, QDir::tempPath());
    }

    void write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t done = ::write(file_.handle(), data, size);
            if (done < 0 && errno == EINTR)
                continue;
            if (done < 0)
                Kelvo::throwSystemError(errno, file_.fileName());
            data += done;
            size -= std::size_t(done);
            size_ += done;
        }
    }

    // Only a file that holds bytes: truncating even an empty file makes ext4 flush the whole
    // body at close (its safeguard for files rewritten in place), which then delays the close
    // and the file's later removal.
    void truncate() {
        if (size_ == 0)
            return;
        if (::ftruncate(file_.handle(), 0) != 0 || ::lseek(file_.handle(), 0, SEEK_SET) != 0)
            Kelvo::throwSystemError(errno, file_.fileName());
        size_ = 0;
    }

    /// Keeps the file and returns its path.
    QString take() {
        file_.setAutoRemove(false);
        file_.close();
        return file_.fileName();
    }

private:
    QTemporaryFile file_;
    qint64 size_ = 0;
};

class FileSink final : public BodySink {
public:
    FileSink(DownloadFile& file, const std::function<void(qint64, qint64)>& didWriteData)
        : file_(file), didWriteData_(didWriteData) {}

    void beginResponse() override {
        file_.truncate();
        written_ = 0;
    }

    bool write(const char* data, std::size_t size, const ResponseHead& head, qint64 expected) override {
        file_.write(data, size);
        // A redirect's own body is kept (it is the result when the redirect is refused)
        // but is no progress of the download.
        if (head.isRedirect())
            return true;
        written_ += qint64(size);
        if (didWriteData_)
            didWriteData_(written_, expected);
        return true;
    }

private:
    DownloadFile& file_;
    const std::function<void(qint64, qint64)>& didWriteData_;
    qint64 written_ = 0;
};

struct SessionState {
    UrlSession::Configuration configuration;
    std::shared_ptr<ConnectionCache> cache;
};

/// data(): libcurl follows redirects by the session's policy and decodes compressed bodies.
/// download(): the caller decides each redirect, and the body is stored as it comes.
enum class Purpose { data, download };

/// Tells when no byte has moved either way for the time-out, counted from the start of the
/// transfer or from the last byte sent or received.
class IdleDeadline {
public:
    explicit IdleDeadline(std::chrono::milliseconds timeout)
        : timeout_(timeout), lastMovement_(std::chrono::steady_clock::now()) {}

    /// `moved` is the count of bytes sent and received so far.
    bool passed(curl_off_t moved) {
        const auto now = std::chrono::steady_clock::now();
        if (moved != moved_) {
            moved_ = moved;
            lastMovement_ = now;
        }
        return now - lastMovement_ >= timeout_;
    }

private:
    std::chrono::milliseconds timeout_;
    std::chrono::steady_clock::time_point lastMovement_;
    curl_off_t moved_ = 0;
};

/// Tells when a download has gone too slowly for too long: once the grace period has passed,
/// its average rate over the last window is below the floor. The rate is measured from
/// samples taken at most every eighth of a window, so memory stays small however fast the
/// body arrives.
class RateWatch {
public:
    explicit RateWatch(const RateFloor& floor) : floor_(floor), start_(Clock::now()) {
        samples_.push_back({start_, 0});
    }

    /// `received` is the count of body bytes received so far.
    bool tooSlow(curl_off_t received) {
        const auto now = Clock::now();
        if (now - samples_.back().time >= floor_.window / samplesPerWindow)
            samples_.push_back({now, received});
        while (samples_.size() > 1 && samples_[1].time <= now - floor_.window)
            samples_.pop_front();
        const Sample& oldest = samples_.front();
        if (now - start_ < floor_.grace || now - oldest.time < floor_.window)
            return false;
        const double seconds = std::chrono::duration<double>(now - oldest.time).count();
        return double(received - oldest.received) < double(floor_.bytesPerSecond) * seconds;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr int samplesPerWindow = 8;
    struct Sample {
        Clock::time_point time;
        curl_off_t received;
    };

    RateFloor floor_;
    Clock::time_point start_;
    std::deque<Sample> samples_;
};

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

/// When the whole request must have ended, counted from now.
Deadline overallDeadline(const UrlRequest& request, Purpose purpose) {
    std::optional<std::chrono::milliseconds> limit = request.overallTimeout;
    if (!limit && purpose == Purpose::data && request.timeout.count() > 0)
        limit = request.timeout * UrlRequest::overallTimeoutFactor;
    if (!limit)
        return std::nullopt;
    return std::chrono::steady_clock::now() + *limit;
}

/// One request/response exchange on a leased handle pair.
class Transfer {
public:
    Transfer(const SessionState& session, const UrlRequest& request, Purpose purpose, Deadline deadline,
             std::stop_token stop)
        : session_(session), request_(request), purpose_(purpose), deadline_(deadline),
          stop_(std::move(stop)), lease_(session.cache) {}

    void run(BodySink& sink) {
        sink_ = &sink;
        configure();
        const CURLcode code = perform();
        if (pendingError_)
            std::rethrow_exception(pendingError_);
        if (code != CURLE_OK && stop_.stop_requested())
            throw Kelvo::CancellationError();
        if (code != CURLE_OK && timedOut_)
            throwTransportError(CURLE_OPERATION_TIMEDOUT, timedOut_);
        if (code == CURLE_WRITE_ERROR && sinkEnded_)
            return;
        if (code != CURLE_OK)
            throwTransportError(code, errorBuffer_.data());
    }

    UrlResponse response() const {
        UrlResponse response;
        long status = 0;
        curl_easy_getinfo(lease_.easy(), CURLINFO_RESPONSE_CODE, &status);
        response.status = int(status);
        char* url = nullptr;
        if (curl_easy_getinfo(lease_.easy(), CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
            response.finalUrl = QUrl::fromEncoded(QByteArray(url));
        response.headers = head_.headers;
        return response;
    }

    /// Where the response redirects to; empty when it is no redirect.
    QUrl redirectUrl() const {
        char* url = nullptr;
        if (!head_.isRedirect() ||
            curl_easy_getinfo(lease_.easy(), CURLINFO_REDIRECT_URL, &url) != CURLE_OK || !url)
            return {};
        return QUrl::fromEncoded(QByteArray(url));
    }

    int status() const { return head_.status; }

private:
    template <typename T> void set(CURLoption option, T value) {
        const CURLcode code = curl_easy_setopt(lease_.easy(), option, value);
        if (code != CURLE_OK)
            throwTransportError(code, nullptr);
    }

    void configure() {
        errorBuffer_.fill('\0');
        set(CURLOPT_ERRORBUFFER, errorBuffer_.data());
        set(CURLOPT_NOSIGNAL, 1L);
        url_ = request_.url.toEncoded();
        set(CURLOPT_URL, url_.constData());
        // As on the platform whose URL loader this stands in for, only secure connections.
        set(CURLOPT_PROTOCOLS_STR, "https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
        set(CURLOPT_USERAGENT, userAgent().constData());
        if (lease_.share())
            set(CURLOPT_SHARE, lease_.share());
        configureTrust();
        configureTimeout();
        configureMethod();
        configureHeaders();
        configurePurpose();
        configureCallbacks();
    }

    static const QByteArray& userAgent() {
        static const QByteArray agent = QByteArray("KelvoHub/") + KelvoBuildConfig::version;
        return agent;
    }

    void configureTrust() {
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        const UrlSession::Configuration& configuration = session_.configuration;
        if (!configuration.extraCaFile.isEmpty()) {
            // The connection gets a store built once (system and extra certificates), so
            // libcurl loads none of its own.
            extraCaFile_ = QFile::encodeName(configuration.extraCaFile);
            set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
            set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
            set(CURLOPT_SSL_CTX_FUNCTION, &Transfer::useExtraTrustStore);
            set(CURLOPT_SSL_CTX_DATA, &extraCaFile_);
        }
        for (const QString& entry : configuration.connectTo)
            connectTo_.append(entry.toUtf8());
        if (connectTo_.get())
            set(CURLOPT_CONNECT_TO, connectTo_.get());
    }

    // The URL loader's time-out is an idle time-out: the request fails when no data moves
    // for that long. It is kept here rather than by curl's low-speed check, whose speed is an
    // average over the last seconds: a request that sent its body and then heard nothing
    // would wait several seconds past its time-out. Alone it lets a server that sends a byte
    // now and then hold a request for ever, so the request's overall limit and a download's
    // rate floor bound it too.
    void configureTimeout() {
        const auto timeout = request_.timeout;
        if (timeout.count() > 0) {
            set(CURLOPT_CONNECTTIMEOUT_MS, long(timeout.count()));
            idleDeadline_.emplace(timeout);
        }
        if (deadline_) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throwTransportError(CURLE_OPERATION_TIMEDOUT, "the request's time ran out before this hop");
            set(CURLOPT_TIMEOUT_MS, long(left.count()));
        }
        if (purpose_ == Purpose::download && request_.rateFloor.bytesPerSecond > 0)
            rateWatch_.emplace(request_.rateFloor);
    }

    void configureMethod() {
        const QByteArray& method = request_.method;
        if (method == "GET") {
            set(CURLOPT_HTTPGET, 1L);
            return;
        }
        if (method == "HEAD") {
            set(CURLOPT_NOBODY, 1L);
            return;
        }
        // CURLOPT_POST (not a custom method) lets a 301/302/303 turn the POST into a GET.
        if (method != "POST")
            set(CURLOPT_CUSTOMREQUEST, method.constData());
        if (method == "POST" || !request_.body.isEmpty()) {
            set(CURLOPT_POST, 1L);
            set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request_.body.size()));
            set(CURLOPT_POSTFIELDS, request_.body.constData());
        }
    }

    void configureHeaders() {
        for (const auto& [name, value] : request_.headers)
            headers_.append(value.isEmpty() ? name + ';' : name + ": " + value);
        // No "Expect: 100-continue" round trip before a large body.
        headers_.append("Expect:");
        set(CURLOPT_HTTPHEADER, headers_.get());
    }

    void configurePurpose() {
        if (purpose_ == Purpose::download) {
            set(CURLOPT_FOLLOWLOCATION, 0L);
            set(CURLOPT_BUFFERSIZE, downloadBufferBytes);
            return;
        }
        set(CURLOPT_ACCEPT_ENCODING, "");
        const bool follow = session_.configuration.followRedirects;
        set(CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
        if (follow)
            set(CURLOPT_MAXREDIRS, long(session_.configuration.maxRedirects));
    }

    void configureCallbacks() {
        set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        set(CURLOPT_HEADERDATA, this);
        set(CURLOPT_WRITEFUNCTION, &Transfer::onData);
        set(CURLOPT_WRITEDATA, this);
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        set(CURLOPT_XFERINFODATA, this);
        lease_.sockets().attach(lease_.easy());
    }

    CURLcode perform() {
        if (curl_multi_add_handle(lease_.multi(), lease_.easy()) != CURLM_OK)
            throwTransportError(CURLE_FAILED_INIT, nullptr);
        const std::stop_callback wake(stop_, [multi = lease_.multi()] { curl_multi_wakeup(multi); });
        for (;;) {
            Kelvo::throwIfCancelled(stop_);
            int running = 0;
            CURLMcode status = curl_multi_perform(lease_.multi(), &running);
            if (status == CURLM_OK && running == 0)
                return result();
            if (status == CURLM_OK)
                status = curl_multi_poll(lease_.multi(), nullptr, 0, pollIntervalMs, nullptr);
            if (status != CURLM_OK)
                throw TransportError(CURLE_FAILED_INIT, curl_multi_strerror(status));
        }
    }

    CURLcode result() const {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(lease_.multi(), &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == lease_.easy())
                return message->data.result;
        }
        return CURLE_OK;
    }

    static CURLcode useExtraTrustStore(CURL*, void* context, void* path) {
        X509_STORE* store = ExtraTrustStores::storeFor(*static_cast<const QByteArray*>(path));
        if (!store)
            return CURLE_SSL_CACERT_BADFILE;
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), store);
        return CURLE_OK;
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        const std::size_t length = size * count;
        try {
            if (transfer->head_.addLine(QByteArray(data, qsizetype(length))))
                transfer->sink_->beginResponse();
        } catch (...) {
            transfer->pendingError_ = std::current_exception();
            return 0;
        }
        return length;
    }

    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        const std::size_t length = size * count;
        try {
            if (!transfer->sink_->write(data, length, transfer->head_, transfer->expectedLength())) {
                transfer->sinkEnded_ = true;
                return 0;
            }
        } catch (...) {
            transfer->pendingError_ = std::current_exception();
            return 0;
        }
        return length;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
        auto* transfer = static_cast<Transfer*>(self);
        if (transfer->stop_.stop_requested())
            return 1;
        const curl_off_t moved = received + sent + transfer->lease_.sockets().bytesMoved();
        if (transfer->idleDeadline_ && transfer->idleDeadline_->passed(moved)) {
            transfer->timedOut_ = "no data moved within the time-out";
            return 1;
        }
        if (transfer->rateWatch_ && transfer->rateWatch_->tooSlow(received)) {
            transfer->timedOut_ = "the download stayed below its slowest rate";
            return 1;
        }
        return 0;
    }

    qint64 expectedLength() const {
        curl_off_t length = -1;
        if (curl_easy_getinfo(lease_.easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
            return -1;
        return length < 0 ? -1 : qint64(length);
    }

    const SessionState& session_;
    const UrlRequest& request_;
    const Purpose purpose_;
    const Deadline deadline_;
    const std::stop_token stop_;
    std::array<char, CURL_ERROR_SIZE> errorBuffer_{};
    QByteArray url_;
    QByteArray extraCaFile_;
    StringList headers_;
    StringList connectTo_;
    ResponseHead head_;
    BodySink* sink_ = nullptr;
    bool sinkEnded_ = false;
    std::optional<IdleDeadline> idleDeadline_;
    std::optional<RateWatch> rateWatch_;
    /// Why the transfer ran out of time; null while it has not.
    const char* timedOut_ = nullptr;
    std::exception_ptr pendingError_;
    // Declared last so that the handles leave the transfer before the buffers they point to go.
    HandleLease lease_;
};

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(443) == b.port(443);
}

/// The request for the next hop, as a browser's loader builds it: 301 and 302 turn a POST
/// into a GET, 303 turns anything but HEAD into a GET, and credentials stay with their origin.
UrlRequest redirectedRequest(const UrlRequest& previous, int status, const QUrl& target) {
    UrlRequest next = previous;
    next.url = target;
    const bool becomesGet = ((status == 301 || status == 302) && previous.method == "POST") ||
                            (status == 303 && previous.method != "HEAD");
    if (becomesGet) {
        next.method = "GET";
        next.body.clear();
        next.headers.removeIf([](const auto& field) {
            const QByteArray name = field.first.toLower();
            return name == "content-type" || name == "content-length";
        });
    }
    if (!sameOrigin(previous.url, target)) {
        next.headers.removeIf([](const auto& field) {
            const QByteArray name = field.first.toLower();
            return name == "authorization" || name == "cookie";
        });
    }
    return next;
}

} // namespace

struct UrlSession::Private {
    mutable std::mutex mutex;
    Configuration configuration;
    std::shared_ptr<ConnectionCache> cache;

    void apply(Configuration replacement) {
        std::lock_guard guard(mutex);
        configuration = std::move(replacement);
        cache = configuration.ephemeral ? nullptr : std::make_shared<ConnectionCache>();
    }

    SessionState state() const {
        std::lock_guard guard(mutex);
        return {configuration, cache};
    }
};

UrlSession::UrlSession() : UrlSession(Configuration()) {}

UrlSession::UrlSession(Configuration configuration) : d(std::make_unique<Private>()) {
    initializeCurl();
    d->apply(std::move(configuration));
}

UrlSession::~UrlSession() = default;

UrlSession& UrlSession::shared() {
    static UrlSession session;
    return session;
}

void UrlSession::configureSharedForTesting(Configuration configuration) {
    shared().d->apply(std::move(configuration));
}

const UrlSession::Configuration& UrlSession::configuration() const {
    return d->configuration;
}

DataResult UrlSession::data(const UrlRequest& request, std::stop_token stop, qint64 maxBodyBytes) {
    Kelvo::throwIfCancelled(stop);
    const SessionState session = d->state();
    Transfer transfer(session, request, Purpose::data, overallDeadline(request, Purpose::data), stop);
    MemorySink sink(maxBodyBytes);
    transfer.run(sink);
    return {transfer.response(), std::move(sink.body), sink.truncated};
}

DownloadResult UrlSession::download(const UrlRequest& request, const DownloadDelegate& delegate,
                                    std::stop_token stop) {
    Kelvo::throwIfCancelled(stop);
    const SessionState session = d->state();
    DownloadFile file;
    const Deadline deadline = overallDeadline(request, Purpose::download);
    UrlRequest current = request;
    for (int hops = 0;; ++hops) {
        Transfer transfer(session, current, Purpose::download, deadline, stop);
        FileSink sink(file, delegate.didWriteData);
        transfer.run(sink);
        const QUrl target = transfer.redirectUrl();
        const bool follow =
            !target.isEmpty() && (delegate.shouldFollowRedirect ? delegate.shouldFollowRedirect(target)
                                                                : session.configuration.followRedirects);
        if (!follow)
            return {transfer.response(), file.take()};
        if (hops >= session.configuration.maxRedirects)
            throw TransportError(CURLE_TOO_MANY_REDIRECTS,
                                 "Maximum (" + std::to_string(session.configuration.maxRedirects) +
                                     ") redirects followed");
        current = redirectedRequest(current, transfer.status(), target);
        file.truncate();
    }
}

} // namespace Platform
