/*
 * Asks the platform workspace to select an existing local file in the file manager, and reports
 * any failure as false instead of throwing.
 */
#include "Desktop.h"

#include "Platform/Workspace.h"

#include <QFileInfo>

#include <exception>

namespace KelvoApps {

bool Desktop::reveal(const QUrl& url) const {
    if (!url.isLocalFile() || !QFileInfo::exists(url.toLocalFile()))
        return false;
    try {
        Platform::Workspace(QString()).revealFile(url.toLocalFile());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace KelvoApps
