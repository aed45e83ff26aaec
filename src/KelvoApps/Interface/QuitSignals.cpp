/*
 * Turns the process's quit signals into Qt signals through a pipe. The handler writes one byte per
 * signal to the pipe's write end, and a socket notifier on the read end wakes readPending in the
 * event loop, which emits received once for each byte.
 */
#include "QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace KelvoApps {
namespace {

int pipeEnds[2] = {-1, -1};

void onSignal(int number) {
    // write can change errno, and the code the signal interrupted may still be about to read it.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing to do when the pipe is full: the reader is behind, and one pending byte is enough.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    // The pipe is made once per process, and later instances reuse it; if pipe2 fails, no handlers
    // are installed and the signals keep their default action.
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::readPending);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() = default;

void QuitSignals::readPending() {
    unsigned char byte = 0;
    // The read end is non-blocking, so read returns -1 once the pipe is empty and the loop ends
    // instead of stalling the event loop.
    while (::read(pipeEnds[0], &byte, 1) == 1)
        Q_EMIT received(byte);
}

} // namespace KelvoApps
