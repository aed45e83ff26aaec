/*
 * Gives each helper tool's path as a name in one folder. That folder is the test override when one
 * is set, and otherwise the folder of the running executable, read from /proc/self/exe on each
 * call. A mutex guards the override, so any thread may set or read it.
 */
#include "Platform/HelperTools.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace Platform::HelperTools {
namespace {

std::mutex overrideMutex;
std::optional<QString> overriddenDirectory;

QString executableDirectory() {
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(executable).absolutePath();
}

QString toolPath(const QString& name) {
    return QDir(directory()).absoluteFilePath(name);
}

} // namespace

QString directory() {
    {
        std::lock_guard lock(overrideMutex);
        if (overriddenDirectory)
            return *overriddenDirectory;
    }
    return executableDirectory();
}

QString codesign() {
    return toolPath(QStringLiteral("kelvo-codesign"));
}

QString open() {
    return toolPath(QStringLiteral("kelvo-open"));
}

void setDirectoryForTesting(std::optional<QString> path) {
    std::lock_guard lock(overrideMutex);
    overriddenDirectory = std::move(path);
}

} // namespace Platform::HelperTools
