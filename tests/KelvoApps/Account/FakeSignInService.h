#pragma once
// The maker's sign-in service played by the loopback HTTPS test server: the code exchange
// and the token refresh answer what the test sets, record what they received, and can be
// held until the test lets them answer.

#include "support/HttpsTestServer.h"

#include "KelvoBuildConfig.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class FakeSignInService {
public:
    struct Reply {
        int status = 200;
        std::string body;
    };

    struct Request {
        std::string path;
        std::string contentType;
        std::string authorization;
        QJsonObject body;
    };

    static constexpr const char* exchangePath = "/api/auth/kelvo-apps-exchange";
    static constexpr const char* refreshPath = "/api/auth/refresh";

    FakeSignInService() {
        for (const char* path : {exchangePath, refreshPath})
            server_.server().Post(path, [this](const httplib::Request& request, httplib::Response& response) {
                answer(request, response);
            });
        server_.server().Get("/ready", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("ready", "text/plain");
        });
        // A server stopped before its listening thread reached accept() can keep that thread
        // waiting there forever; one answered request proves the thread got that far.
        Platform::UrlSession(configuration())
            .data({.url = HttpsTestServer::url(KelvoBuildConfig::signInHost, "/ready")});
    }

    ~FakeSignInService() { release(); }

    /// Sessions for the model: the test CA, the loopback server, no redirects.
    Platform::UrlSession::Configuration configuration() const {
        return server_.sessionConfiguration(false, true);
    }

    HttpsTestServer& server() { return server_; }

    void setReply(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        (path == exchangePath ? exchangeReply_ : refreshReply_) = std::move(reply);
    }

    /// Requests wait before they answer until release().
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }

    /// Requests to `path` alone wait before they answer until release().
    void hold(const std::string& path) {
        std::lock_guard lock(mutex_);
        heldPath_ = path;
    }

    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
            heldPath_.clear();
        }
        changed_.notify_all();
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    static std::string json(const QJsonObject& object) {
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    }

private:
    void answer(const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        requests_.push_back({request.path, request.get_header_value("Content-Type"),
                             request.get_header_value("Authorization"),
                             QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object()});
        changed_.notify_all();
        while ((held_ || heldPath_ == request.path) && !server_.isStopping())
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        const auto& reply = request.path == exchangePath ? exchangeReply_ : refreshReply_;
        response.status = reply.status;
        response.set_content(reply.body, "application/json");
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::string heldPath_;
    Reply exchangeReply_;
    Reply refreshReply_;
    std::vector<Request> requests_;
    HttpsTestServer server_;
};
