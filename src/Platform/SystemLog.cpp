/*
 * Logs a line as UTF-8; "%s" keeps its percent signs literal.
 */
#include "Platform/SystemLog.h"

#include <syslog.h>

namespace Platform {

void writeSystemLog(const QString& line) {
    ::syslog(LOG_USER | LOG_ERR, "%s", line.toUtf8().constData());
}

} // namespace Platform
