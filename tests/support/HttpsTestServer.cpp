#include "HttpsTestServer.h"

#include <KelvoBuildConfig.h>

#include <chrono>
#include <stdexcept>

namespace {

QStringList makerHosts() {
    using namespace KelvoBuildConfig;
    QStringList hosts;
    for (const char* host : {webHost, downloadHost, audioHost, imageHost, videoHost, pdfHost, markdownHost,
                             utilitiesHost, signInHost, feedbackHost}) {
        const QString name = QString::fromUtf8(host);
        if (!hosts.contains(name))
            hosts.append(name);
    }
    return hosts;
}

} // namespace

const TestCertificates& HttpsTestServer::certificates() {
    static const TestCertificates files = TestCertificates::make(hosts());
    return files;
}

HttpsTestServer::HttpsTestServer() {
    const TestCertificates& files = certificates();
    server_ = std::make_unique<httplib::SSLServer>(files.serverCertificateFile.toLocal8Bit().constData(),
                                                   files.serverKeyFile.toLocal8Bit().constData());
    if (!server_->is_valid())
        throw std::runtime_error("The test server could not load its certificate.");
    // Idle keep-alive connections hold a server thread; a short wait lets the destructor end soon.
    server_->set_keep_alive_timeout(1);
    // As production servers do: without it, a response written in two parts waits for the
    // client's delayed acknowledgement (about 40 ms) before its second part leaves.
    server_->set_tcp_nodelay(true);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("The test server could not bind a loopback port.");
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        listenEnded_ = true;
    });
    // stop() does nothing until the server runs: without this wait a server that gets no
    // request could outlive its destructor's stop() and never let the thread end.
    while (!server_->is_running() && !listenEnded_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsTestServer::~HttpsTestServer() {
    stopping_ = true;
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

httplib::Server& HttpsTestServer::server() {
    return *server_;
}

int HttpsTestServer::port() const {
    return port_;
}

bool HttpsTestServer::isStopping() const {
    return stopping_;
}

Platform::UrlSession::Configuration HttpsTestServer::sessionConfiguration(bool followRedirects,
                                                                          bool ephemeral) const {
    return sessionConfigurationFor(port_, followRedirects, ephemeral);
}

Platform::UrlSession::Configuration HttpsTestServer::sessionConfigurationFor(int port, bool followRedirects,
                                                                             bool ephemeral) {
    Platform::UrlSession::Configuration configuration;
    configuration.followRedirects = followRedirects;
    configuration.ephemeral = ephemeral;
    configuration.extraCaFile = caFile();
    for (const QString& host : hosts())
        configuration.connectTo.append(QStringLiteral("%1:443:127.0.0.1:%2").arg(host).arg(port));
    return configuration;
}

void HttpsTestServer::configureSharedSession() const {
    Platform::UrlSession::configureSharedForTesting(sessionConfiguration());
}

QUrl HttpsTestServer::url(const QString& host, const QString& path) {
    return QUrl(QStringLiteral("https://") + host + path, QUrl::StrictMode);
}

std::string HttpsTestServer::location(const QString& host, const QString& path) {
    return url(host, path).toString(QUrl::FullyEncoded).toStdString();
}

QStringList HttpsTestServer::hosts() {
    QStringList all = makerHosts();
    all.append(QString::fromUtf8(untrustedHost));
    return all;
}

QString HttpsTestServer::caFile() {
    return certificates().caCertificateFile;
}
