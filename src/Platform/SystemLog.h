#pragma once
// The one line the hub may write to the system log.

#include <QString>

#include <functional>

namespace Platform {

/// Where a system-log line goes. The hub's sink writes to syslog; tests record the lines.
using SystemLogSink = std::function<void(const QString& line)>;

/// Writes `line` to the system log (syslog, facility user, priority error).
void writeSystemLog(const QString& line);

} // namespace Platform
