#pragma once
// A file manager on the session bus for tests and benchmarks: it owns the name
// org.freedesktop.FileManager1 and answers ShowItems from a thread of its own, after a delay
// or once released, or refuses it. Use it on a private session bus (PrivateKeyring::use()
// gives a test process one), never on the user's.

#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <chrono>

class FakeFileManager {
public:
    enum class Answer { reply, refuse };

    /// Registers the service; ShowItems answers after `delay` with `answer`. Throws
    /// std::runtime_error when the name cannot be taken.
    explicit FakeFileManager(Answer answer = Answer::reply,
                             std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    ~FakeFileManager();

    /// ShowItems waits, before its delay, until release() (for tests that order events).
    void hold();
    void release();

    /// The URIs of every ShowItems call received, and how many calls were answered.
    QStringList shown() const;
    int answered() const;

private:
    friend class FakeFileManagerObject;
    void waitWhileHeld();
    void record(const QStringList& uris);
    void recordAnswer();

    Answer answer_;
    std::chrono::milliseconds delay_;
    QThread thread_;
    QString connectionName_;
    mutable QMutex mutex_;
    QWaitCondition released_;
    bool held_ = false;
    QStringList shown_;
    int answered_ = 0;
};
