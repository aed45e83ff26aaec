#include "Platform/Browser.h"

#include <QDesktopServices>

namespace Platform::Browser {

bool open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace Platform::Browser
