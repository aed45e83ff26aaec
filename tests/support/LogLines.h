#pragma once
// A system-log sink for tests that records the lines, from whichever thread logs them.

#include "Platform/SystemLog.h"

#include <QStringList>

#include <mutex>

namespace TestSupport {

class LogLines {
public:
    /// A sink that records into this object, which must outlive it.
    Platform::SystemLogSink sink() {
        return [this](const QString& line) {
            const std::lock_guard lock(mutex_);
            lines_.append(line);
        };
    }

    QStringList lines() {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    QStringList lines_;
};

} // namespace TestSupport
