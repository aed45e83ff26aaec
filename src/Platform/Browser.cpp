#include "Platform/Browser.h"

#include "Platform/Process.h"

#include <QStandardPaths>

#include <system_error>

namespace Platform::Browser {

// The opener is started directly rather than through QDesktopServices: where the platform
// plugin cannot open a URL, Qt prints the whole address to standard error.
bool open(const QUrl& url) {
    if (!url.isValid() || url.isRelative())
        return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    try {
        Process::startDetached(opener, {url.toString(QUrl::FullyEncoded)}, {.nullStreams = true});
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace Platform::Browser
