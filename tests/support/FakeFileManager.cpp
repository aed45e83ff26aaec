/*
 * Stands in for the session bus file manager in tests. An exported object, living on its own
 * thread, takes each ShowItems call, records its URIs, waits while held, sleeps for the delay,
 * then replies or refuses. The owner's mutex guards the held flag, the recorded URIs and the
 * answer count, so tests read them from their own thread. The destructor releases a held call
 * before stopping that thread.
 */
#include "support/FakeFileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QUuid>

#include <stdexcept>
#include <thread>

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");
} // namespace

class FakeFileManagerObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FakeFileManagerObject(FakeFileManager& owner) : owner_(owner) {}

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) {
        owner_.record(uris);
        owner_.waitWhileHeld();
        // answer_ and delay_ are set only in the constructor, so they are read here without the
        // mutex.
        std::this_thread::sleep_for(owner_.delay_);
        if (owner_.answer_ == FakeFileManager::Answer::refuse)
            sendErrorReply(QDBusError::Failed, QStringLiteral("The file manager refused."));
        // Counted before the slot returns, so a plain reply may still be on its way when
        // answered() already shows it.
        owner_.recordAnswer();
    }

private:
    FakeFileManager& owner_;
};

FakeFileManager::FakeFileManager(Answer answer, std::chrono::milliseconds delay)
    : answer_(answer), delay_(delay),
      connectionName_(QStringLiteral("fake-file-manager-") + QUuid::createUuid().toString(QUuid::Id128)) {
    // The object answers on the service's own thread, so that a slow answer never holds the
    // thread of the code under test.
    auto* object = new FakeFileManagerObject(*this);
    object->moveToThread(&thread_);
    // Nothing else owns the object; it is deleted as the thread ends.
    QObject::connect(&thread_, &QThread::finished, object, &QObject::deleteLater);
    thread_.start();
    auto connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
    if (!connection.registerObject(objectPath, object, QDBusConnection::ExportAllSlots) ||
        !connection.registerService(serviceName)) {
        thread_.quit();
        thread_.wait();
        throw std::runtime_error("cannot register the fake file manager");
    }
}

FakeFileManager::~FakeFileManager() {
    // Frees a ShowItems blocked in waitWhileHeld; otherwise thread_.wait() below would never
    // return.
    release();
    {
        auto connection = QDBusConnection(connectionName_);
        connection.unregisterService(serviceName);
        connection.unregisterObject(objectPath);
    }
    QDBusConnection::disconnectFromBus(connectionName_);
    thread_.quit();
    thread_.wait();
}

void FakeFileManager::hold() {
    QMutexLocker lock(&mutex_);
    held_ = true;
}

void FakeFileManager::release() {
    QMutexLocker lock(&mutex_);
    held_ = false;
    released_.wakeAll();
}

QStringList FakeFileManager::shown() const {
    QMutexLocker lock(&mutex_);
    return shown_;
}

int FakeFileManager::answered() const {
    QMutexLocker lock(&mutex_);
    return answered_;
}

void FakeFileManager::waitWhileHeld() {
    QMutexLocker lock(&mutex_);
    // A loop, not a single wait, so a spurious wake-up cannot end the hold early.
    while (held_)
        released_.wait(&mutex_);
}

void FakeFileManager::record(const QStringList& uris) {
    QMutexLocker lock(&mutex_);
    shown_ += uris;
}

void FakeFileManager::recordAnswer() {
    QMutexLocker lock(&mutex_);
    ++answered_;
}

#include "FakeFileManager.moc"
