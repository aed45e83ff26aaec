#pragma once
// SIGTERM, SIGINT and SIGHUP turned into a Qt signal on the main thread: the handler only
// writes the signal's number to a pipe, and a socket notifier reads it in the event loop.
// One instance per process; its handlers stay installed for the process's life.

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace KelvoApps {

class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    /// A quit signal arrived; `number` is SIGTERM, SIGINT or SIGHUP.
    void received(int number);

private:
    void readPending();

    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace KelvoApps
