/*
 * Runs an HTTPS server on loopback that answers one connection at a time, replaying a fixed Script
 * in slices separated by pauses. The constructor loads HttpsTestServer's certificate into an
 * SSL_CTX, binds a free port, then starts serve() on its own thread. serve accepts each
 * connection; answer does the TLS handshake, reads the request head and sends head and body. The
 * shared state is stopping_, paired with mutex_ for the condition variable. The destructor sets it
 * and wakes pause(), so a response in progress ends at its next pause and the accept loop ends
 * within one poll interval.
 */
#include "TricklingHttpsServer.h"

#include "HttpsTestServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Each poll times out after 20 ms so the loop rechecks stopping_; this bounds the destructor's
// wait when no client connects.
constexpr auto acceptPoll = 20ms;
// A client that stops talking mid-handshake does not hold the server for longer.
constexpr timeval socketPatience{5, 0};

// A loading failure frees the context and throws; SSL_CTX_free does nothing on null, so a failed
// SSL_CTX_new takes the same path.
SSL_CTX* makeContext() {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    const TestCertificates& files = HttpsTestServer::certificates();
    if (!context ||
        SSL_CTX_use_certificate_chain_file(context, files.serverCertificateFile.toLocal8Bit().constData()) !=
            1 ||
        SSL_CTX_use_PrivateKey_file(context, files.serverKeyFile.toLocal8Bit().constData(),
                                    SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        throw std::runtime_error("The trickling server could not load its certificate.");
    }
    return context;
}

// The address is zero-initialized, so the port is 0 and the kernel picks a free one; getsockname
// then reads which, and it is returned through `port`.
int listenOnLoopback(int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The socket is closed only when it was created, so no failure leaks it.
        if (listener >= 0)
            ::close(listener);
        throw std::runtime_error("The trickling server could not listen on loopback.");
    }
    port = ntohs(address.sin_port);
    return listener;
}

// Reads until the end of the request's head; the scripted answer does not depend on it.
bool readRequestHead(SSL* ssl) {
    std::string request;
    char buffer[4096];
    // The search covers all the text read so far, so a blank line split across two reads is still
    // found. A closed or timed-out connection (count <= 0) gets no response.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const int count = SSL_read(ssl, buffer, sizeof buffer);
        if (count <= 0)
            return false;
        request.append(buffer, std::size_t(count));
    }
    return true;
}

} // namespace

// If listening fails, the constructor frees context_ itself, because no destructor runs for an
// object whose constructor throws. The thread starts last, once listener_ and port_ are set.
TricklingHttpsServer::TricklingHttpsServer(Script script)
    : script_(std::move(script)), context_(makeContext()) {
    try {
        listener_ = listenOnLoopback(port_);
    } catch (...) {
        SSL_CTX_free(static_cast<SSL_CTX*>(context_));
        throw;
    }
    thread_ = std::thread([this] { serve(); });
}

// Setting stopping_ under mutex_ before notifying means pause() cannot miss the wake-up between
// testing its predicate and waiting. The listener and context are released only after join, since
// serve uses both.
TricklingHttpsServer::~TricklingHttpsServer() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

// HttpsTestServer's settings, pointed at this server's port.
Platform::UrlSession::Configuration TricklingHttpsServer::sessionConfiguration() const {
    return HttpsTestServer::sessionConfigurationFor(port_);
}

std::string TricklingHttpsServer::headFor(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
}

void TricklingHttpsServer::serve() {
    // A client that gives up closes its end: writing on then fails instead of ending the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask applies to this thread only; the rest of the test process keeps its own SIGPIPE
    // handling.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stopping_) {
        pollfd incoming{listener_, POLLIN, 0};
        // A timeout (0) and an error both loop back to test stopping_.
        if (::poll(&incoming, 1, int(acceptPoll.count())) != 1)
            continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &socketPatience, sizeof socketPatience);
        ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &socketPatience, sizeof socketPatience);
        // A connection is answered fully before the next accept, so a second client waits in the
        // listen backlog.
        answer(connection);
        ::close(connection);
    }
}

void TricklingHttpsServer::answer(int connection) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    if (!ssl)
        return;
    SSL_set_fd(ssl, connection);
    // Piece 0 means one write of the whole text; the max keeps step above zero, so an empty text
    // sends nothing. E.g. a 10-byte head with piece 4 goes out as 4, 4 and 2 bytes, with a pause
    // before the second and third.
    const auto sendInPieces = [&](const std::string& text, std::size_t piece, bool pauseFirst) {
        const std::size_t step = piece == 0 ? std::max<std::size_t>(text.size(), 1) : piece;
        for (std::size_t offset = 0; offset < text.size(); offset += step) {
            if ((offset > 0 || pauseFirst) && !pause())
                return false;
            const std::size_t length = std::min(step, text.size() - offset);
            if (SSL_write(ssl, text.data() + offset, int(length)) <= 0)
                return false;
        }
        return true;
    };
    // The head goes out without a leading pause, the body with a pause before its first piece too.
    // Any failed step skips SSL_shutdown, so the client sees the connection close without a TLS
    // close_notify.
    if (SSL_accept(ssl) == 1 && readRequestHead(ssl) &&
        sendInPieces(script_.head, script_.headPiece, false) &&
        sendInPieces(script_.body, script_.bodyPiece, true))
        SSL_shutdown(ssl);
    SSL_free(ssl);
}

// wait_for with a predicate returns true as soon as stopping_ is set, so false means stop. With a
// pause of 0 it returns at once, true unless the server is stopping.
bool TricklingHttpsServer::pause() {
    std::unique_lock lock(mutex_);
    return !stopped_.wait_for(lock, script_.pause, [this] { return stopping_.load(); });
}
