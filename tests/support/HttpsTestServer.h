#pragma once
// An HTTPS server on 127.0.0.1 for tests, answering for every maker host.
//
// The server holds a certificate for every maker host of the build settings and for the
// untrusted host "evil.example", issued by a test CA that this process makes on first use.
// Sessions from sessionConfiguration() trust that CA (besides the system store) and connect
// "https://<any of those hosts>/…" (port 443) to this server, so URLs keep the maker's names.
//
// Typical use:
//
//     HttpsTestServer server;
//     server.server().Get("/feed.json", [](const httplib::Request&, httplib::Response& res) {
//         res.set_content("{}", "application/json");
//     });
//     Platform::UrlSession session(server.sessionConfiguration());
//     auto result = session.data({.url = HttpsTestServer::url(KelvoBuildConfig::webHost, "/feed.json")});
//
// Handlers see the requested host in the "Host" header, so one server can play several hosts.
// Redirect to a host with res.set_redirect(HttpsTestServer::location(host, path)).

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include "Platform/UrlSession.h"
#include "TestCertificates.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class HttpsTestServer {
public:
    /// The host that the test certificate covers but that is no maker host.
    static constexpr const char* untrustedHost = "evil.example";

    /// Starts serving on 127.0.0.1 at a free port, in a thread of its own.
    HttpsTestServer();
    /// Stops the server and waits for its thread. Slow handlers should end when isStopping().
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    /// The server, to register handlers (Get, Post, …). Register a handler before the
    /// requests that need it are sent; a request no handler answers gets 404.
    httplib::Server& server();

    /// The loopback port the server listens on.
    int port() const;

    /// True once the destructor has begun: slow handlers and content providers should stop.
    bool isStopping() const;

    /// A session configuration that trusts the test CA in addition to the system store and
    /// connects every host of hosts() on port 443 to this server.
    Platform::UrlSession::Configuration sessionConfiguration(bool followRedirects = true,
                                                             bool ephemeral = false) const;

    /// Makes the shared session (UrlSession::shared()) talk to this server, with
    /// sessionConfiguration()'s settings. Transfers that start afterwards use it.
    void configureSharedSession() const;

    /// "https://<host><path>"; `path` starts with "/" and may carry a query.
    static QUrl url(const QString& host, const QString& path);
    /// The same URL as text, for Location headers and JSON bodies.
    static std::string location(const QString& host, const QString& path);

    /// Every host the certificate covers: the maker's web, download, six collection,
    /// sign-in and feedback hosts, then untrustedHost.
    static QStringList hosts();

    /// The test CA's certificate (PEM), made once per process.
    static QString caFile();

    /// The test CA and the server certificate for every host of hosts(), made once per process.
    static const TestCertificates& certificates();

    /// sessionConfiguration() for a server of the test CA's listening on loopback `port`.
    static Platform::UrlSession::Configuration sessionConfigurationFor(int port, bool followRedirects = true,
                                                                       bool ephemeral = false);

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> listenEnded_{false};
};
