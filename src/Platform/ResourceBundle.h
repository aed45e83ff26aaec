#pragma once
// The application's resource bundle "KelvoApps_KelvoApps.bundle" inside the main bundle's
// Contents/Resources. Every resource lives under its "Resources" subdirectory.

#include <QString>
#include <QUrl>

#include <optional>

namespace Platform::ResourceBundle {

/// "KelvoApps_KelvoApps".
QString name();

/// The message with which the process stops when the bundle is missing.
QString missingBundleMessage();

/// Absolute path of the resource bundle; nothing when the main bundle or the resource
/// bundle inside it is missing.
std::optional<QString> find();

/// Absolute path of the resource bundle. When it is missing, the process stops: the missing
/// bundle message goes to standard error and the process exits with status 1.
QString path();

/// The file `name`.`type` in `subdirectory` of the resource bundle (for example "Resources"
/// or "Resources/Icons"), as a file URL; nothing when no such file exists. `type` may be
/// empty for a name without extension. Stops the process as path() does when the bundle
/// itself is missing.
std::optional<QUrl> url(const QString& name, const QString& type, const QString& subdirectory);

} // namespace Platform::ResourceBundle
