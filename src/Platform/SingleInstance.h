#pragma once
// One running hub per user. The first process becomes the instance and listens on a
// channel that only this user can reach; a later process hands its URLs (the browser's
// sign-in callback) to the running one and exits.
//
// How the hub uses it, before it builds any window:
//
//     Platform::SingleInstance instance(Platform::SingleInstance::defaultFolder());
//     const auto urls = Platform::SingleInstance::urlArguments(app.arguments(), "kelvoapps");
//     switch (instance.start(urls)) {
//     case Platform::SingleInstance::Role::handedOff: return 0;
//     case Platform::SingleInstance::Role::failed: return 1;
//     case Platform::SingleInstance::Role::running: break;
//     }
//     connect(&instance, &Platform::SingleInstance::urlReceived, account,
//             qOverload<const QUrl&>(&AccountLicenses::handle));

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QLocalServer;

namespace Platform {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        /// This process is the running instance and listens for others.
        running,
        /// Another instance runs and has received this process's URLs.
        handedOff,
        /// Another instance runs but could not be reached, or the channel's folder is unsafe.
        failed,
    };

    /// `folder` holds the lock file and the socket; it is created with mode 0700 when missing
    /// and refused when it is not this user's private folder.
    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// The per-user folder: "labs.kelvo.apps" in $XDG_RUNTIME_DIR (or Qt's runtime location).
    static QString defaultFolder();

    /// The arguments that are URLs with `scheme` (compared without regard to case).
    static QList<QUrl> urlArguments(const QStringList& arguments, const QString& scheme);

    /// Becomes the running instance, or hands `urls` to the one that runs. A second process
    /// started without URLs hands over an empty list, which asks the instance to come forward.
    Role start(const QList<QUrl>& urls);

Q_SIGNALS:
    /// A later process handed over this URL. Untrusted input.
    void urlReceived(const QUrl& url);
    /// A later process was started; the running one should show its window.
    void activationRequested();

private:
    bool makePrivateFolder() const;
    bool tryLock();
    bool listen();
    bool handOff(const QList<QUrl>& urls) const;
    void serveNextConnection();

    QString folder_;
    int lockDescriptor_ = -1;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace Platform
