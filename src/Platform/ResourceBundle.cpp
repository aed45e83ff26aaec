/*
 * Locates the resource bundle inside the main bundle and the files within it. path() and url() end
 * the process when the bundle is missing, while find() only reports it.
 */
#include "Platform/ResourceBundle.h"

#include "Platform/MainBundle.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace Platform::ResourceBundle {
namespace {

[[noreturn]] void stopForMissingBundle() {
    std::fprintf(stderr, "%s\n", qPrintable(missingBundleMessage()));
    std::fflush(stderr);
    // A broken installation, like a failed precondition: end at once, without running static
    // destructors that other threads may still be using.
    std::_Exit(EXIT_FAILURE);
}

QString fileName(const QString& name, const QString& type) {
    // An empty type gives the bare name: ("icon", "png") gives "icon.png", and ("LICENSE", "")
    // gives "LICENSE".
    return type.isEmpty() ? name : name + u'.' + type;
}

} // namespace

QString name() {
    return QStringLiteral("KelvoApps_KelvoApps");
}

QString missingBundleMessage() {
    return QStringLiteral("unable to find bundle named ") + name();
}

std::optional<QString> find() {
    const auto mainBundle = MainBundle::path();
    if (!mainBundle)
        return std::nullopt;
    const QString candidate =
        QDir(*mainBundle)
            .filePath(QStringLiteral("Contents/Resources/") + name() + QStringLiteral(".bundle"));
    // A regular file with the bundle's name is not accepted; only a folder counts as the bundle.
    if (!QFileInfo(candidate).isDir())
        return std::nullopt;
    return candidate;
}

QString path() {
    const auto bundle = find();
    if (!bundle)
        stopForMissingBundle();
    return *bundle;
}

std::optional<QUrl> url(const QString& name, const QString& type, const QString& subdirectory) {
    const QDir folder(QDir(path()).filePath(subdirectory));
    const QString file = folder.filePath(fileName(name, type));
    // isFile also rejects a folder, so a subdirectory named like the file gives nothing.
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    return QUrl::fromLocalFile(file);
}

} // namespace Platform::ResourceBundle
