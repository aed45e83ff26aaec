/*
 * Finds the running bundle by walking up from the resolved /proc/self/exe to the nearest ".app"
 * folder, unless a test override is set under the mutex. Each Info.plist key is read afresh
 * through PropertyList. executable() joins Contents/MacOS with CFBundleExecutable.
 */
#include "Platform/MainBundle.h"

#include "Platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace Platform::MainBundle {
namespace {

std::mutex overrideMutex;
std::optional<QString> overriddenPath;

std::optional<QString> bundleHoldingExecutable() {
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QDir dir = QFileInfo(executable).dir();
    // The executable's own folder is checked first. For /opt/K.app/Contents/MacOS/hub the walk
    // tests MacOS, then Contents, then matches K.app; it stops before testing the root.
    do {
        if (dir.dirName().endsWith(QLatin1String(".app")))
            return dir.absolutePath();
    } while (dir.cdUp() && !dir.isRoot());
    return std::nullopt;
}

std::optional<QString> infoString(const QString& key) {
    // Path and plist are looked up on every call, so two calls may see different bundles if it
    // moves between them.
    const auto bundle = path();
    if (!bundle)
        return std::nullopt;
    const auto info = PropertyList::readDictionary(*bundle + QStringLiteral("/Contents/Info.plist"));
    return info ? PropertyList::stringValue(*info, key) : std::nullopt;
}

} // namespace

std::optional<QString> path() {
    {
        // The lock covers only the override check; the filesystem walk runs without it.
        std::lock_guard lock(overrideMutex);
        if (overriddenPath)
            return overriddenPath;
    }
    return bundleHoldingExecutable();
}

std::optional<QString> identifier() {
    return infoString(QStringLiteral("CFBundleIdentifier"));
}

std::optional<QString> shortVersion() {
    return infoString(QStringLiteral("CFBundleShortVersionString"));
}

std::optional<QString> executable() {
    const auto bundle = path();
    const auto name = infoString(QStringLiteral("CFBundleExecutable"));
    // Names with a slash, "." or ".." would lead outside Contents/MacOS, so they give nothing.
    if (!bundle || !name || name->isEmpty() || name->contains(u'/') || *name == QLatin1String(".") ||
        *name == QLatin1String(".."))
        return std::nullopt;
    return *bundle + QStringLiteral("/Contents/MacOS/") + *name;
}

void setPathForTesting(std::optional<QString> bundlePath) {
    std::lock_guard lock(overrideMutex);
    overriddenPath = std::move(bundlePath);
}

} // namespace Platform::MainBundle
