#pragma once
// An HTTPS server on 127.0.0.1 that answers every request with one scripted response, written
// in small pieces with a pause before each: a server (or a path) that trickles, for testing a
// client's time-outs. It holds the certificate of HttpsTestServer, so the same hosts and the
// same session settings apply:
//
//     TricklingHttpsServer server({.head = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n",
//                                  .body = "abc", .bodyPiece = 1, .pause = 200ms});
//     Platform::UrlSession session(server.sessionConfiguration());

#include "Platform/UrlSession.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

class TricklingHttpsServer {
public:
    struct Script {
        /// Status line and header fields, up to and including the blank line.
        std::string head;
        /// Bytes written at a time while sending the head; 0: the whole head at once.
        std::size_t headPiece = 0;
        std::string body;
        /// Bytes written at a time while sending the body; 0: the whole body at once.
        std::size_t bodyPiece = 0;
        /// The pause before each piece after the first.
        std::chrono::milliseconds pause{0};
    };

    /// Starts serving on 127.0.0.1 at a free port, one connection at a time, in a thread of
    /// its own. Throws std::runtime_error when it cannot.
    explicit TricklingHttpsServer(Script script);
    /// Stops at once, even in the middle of a response, and waits for the thread.
    ~TricklingHttpsServer();
    TricklingHttpsServer(const TricklingHttpsServer&) = delete;
    TricklingHttpsServer& operator=(const TricklingHttpsServer&) = delete;

    /// HttpsTestServer::sessionConfiguration() for this server.
    Platform::UrlSession::Configuration sessionConfiguration() const;

    /// A response head with status 200 and a Content-Length for `body`; the connection closes.
    static std::string headFor(const std::string& body);

private:
    void serve();
    void answer(int connection);
    /// Waits the pause; false once the server stops.
    bool pause();

    Script script_;
    int listener_ = -1;
    int port_ = -1;
    void* context_ = nullptr; // SSL_CTX
    std::mutex mutex_;
    std::condition_variable stopped_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
