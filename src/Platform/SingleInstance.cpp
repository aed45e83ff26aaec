/*
 * Decides at start-up whether this process becomes the user's single instance or passes its URLs
 * to the one already running. start first checks the private folder, then loops: whoever takes the
 * exclusive flock on the lock file listens on a local socket in the same folder; otherwise it
 * connects to that socket, sends the encoded URL list and waits for the acknowledgement. The
 * running instance reads each connection with a SingleInstanceMessage::Reader, acknowledges, then
 * emits urlReceived per URL followed by activationRequested. The lock descriptor stays open for
 * the object's life, which keeps other processes from becoming the instance.
 */
#include "Platform/SingleInstance.h"

#include "Platform/SingleInstanceMessage.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace {

constexpr int handOffTimeoutMs = 5000;
// With 100 ms slept after each failed attempt, start keeps trying for at least three seconds,
// longer when hand-offs wait out their timeouts.
constexpr int startAttempts = 30;
const QByteArray acknowledgement = "ok\n";

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();
    if (lockDescriptor_ >= 0)
        ::close(lockDescriptor_);
}

QString SingleInstance::defaultFolder() {
    auto runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime + QStringLiteral("/labs.kelvo.apps");
}

QList<QUrl> SingleInstance::urlArguments(const QStringList& arguments, const QString& scheme) {
    QList<QUrl> urls;
    for (const auto& argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme().compare(scheme, Qt::CaseInsensitive) == 0)
            urls.append(url);
    }
    return urls;
}

SingleInstance::Role SingleInstance::start(const QList<QUrl>& urls) {
    // A second call after becoming the instance changes nothing.
    if (server_)
        return Role::running;
    if (!makePrivateFolder())
        return Role::failed;
    // The lock holder may not listen yet, or may be quitting: try again for a short while.
    for (int attempt = 0; attempt < startAttempts; ++attempt) {
        if (tryLock())
            return listen() ? Role::running : Role::failed;
        if (handOff(urls))
            return Role::handedOff;
        QThread::msleep(100);
    }
    return Role::failed;
}

bool SingleInstance::makePrivateFolder() const {
    const auto path = QFile::encodeName(folder_);
    // EEXIST is accepted because the checks below decide whether an existing folder is usable.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat status {};
    // lstat does not follow a symbolic link, so a link in place of the folder fails the S_ISDIR
    // test.
    if (::lstat(path.constData(), &status) != 0)
        return false;
    // Anyone else able to enter the folder could reach the channel or replace its socket.
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 0077) == 0;
}

bool SingleInstance::tryLock() {
    const auto path = QFile::encodeName(folder_ + QStringLiteral("/instance.lock"));
    // O_NOFOLLOW refuses a symbolic link placed where the lock file should be.
    const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    // Non-blocking: a lock held by the running instance fails at once instead of waiting.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return false;
    }
    // Kept open until the destructor, since closing it would release the lock.
    lockDescriptor_ = descriptor;
    return true;
}

bool SingleInstance::listen() {
    const auto socketPath = folder_ + QStringLiteral("/instance.socket");
    server_ = std::make_unique<QLocalServer>();
    // UserAccessOption limits the socket file to this user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, a socket file left here belongs to an instance that has ended.
    QLocalServer::removeServer(socketPath);
    if (!server_->listen(socketPath)) {
        server_.reset();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::serveNextConnection);
    return true;
}

bool SingleInstance::handOff(const QList<QUrl>& urls) const {
    QLocalSocket socket;
    socket.connectToServer(folder_ + QStringLiteral("/instance.socket"));
    if (!socket.waitForConnected(handOffTimeoutMs))
        return false;
    socket.write(SingleInstanceMessage::encode(urls));
    if (!socket.waitForBytesWritten(handOffTimeoutMs))
        return false;
    QByteArray reply;
    // Reads until three bytes have arrived or a wait times out; extra or different bytes fail the
    // comparison below.
    while (reply.size() < acknowledgement.size() && socket.waitForReadyRead(handOffTimeoutMs))
        reply += socket.readAll();
    return reply == acknowledgement;
}

void SingleInstance::serveNextConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The timer is parented to the socket and goes away with it; a client that stalls is cut
        // off after five seconds.
        QTimer::singleShot(handOffTimeoutMs, socket, [socket] { socket->abort(); });
        // One Reader per connection, shared with the lambda so it lives as long as that
        // connection's slot.
        auto reader = std::make_shared<SingleInstanceMessage::Reader>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader] {
            // Data arriving after a complete message is ignored.
            if (reader->state() != SingleInstanceMessage::Reader::State::incomplete)
                return;
            switch (reader->feed(socket->readAll())) {
            case SingleInstanceMessage::Reader::State::incomplete:
                return;
            case SingleInstanceMessage::Reader::State::tooLarge:
                socket->abort();
                return;
            case SingleInstanceMessage::Reader::State::complete:
                break;
            }
            // Acknowledged before emitting, so the sending process can exit while the slots run.
            socket->write(acknowledgement);
            socket->disconnectFromServer();
            // A slot may delete this object; the guard stops the loop before it is touched again.
            QPointer<SingleInstance> self(this);
            for (const QUrl& url : reader->urls()) {
                Q_EMIT urlReceived(url);
                if (!self)
                    return;
            }
            // Also emitted for an empty URL list.
            Q_EMIT activationRequested();
        });
    }
}

} // namespace Platform
