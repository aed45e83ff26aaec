#pragma once
// The desktop's workspace as the library model uses it: where apps are, opening an app,
// revealing a file.

#include "Platform/Process.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace Platform {

class RecentLaunches;

class Workspace {
public:
    /// A workspace whose lookup includes `systemApplicationsFolder` (normally "/Applications").
    explicit Workspace(QString systemApplicationsFolder);
    virtual ~Workspace() = default;

    /// The folders searched for apps, in order: ~/Applications, the system Applications
    /// folder, /opt, ~/Desktop and ~/Downloads (the home folder as it is now).
    QStringList lookupFolders() const;

    /// Bundle identifier → path of an app bundle ("*.app") directly inside one of the lookup
    /// folders. Reads each bundle's Info.plist once, through the shared BundleInfoCache (a
    /// bundle unchanged since an earlier call is not read again); where several bundles share
    /// an identifier, the first folder wins, and within a folder the first name in byte order.
    virtual QHash<QString, QString> applicationIndex() const;

    /// Opens the app bundle: brings its running app forward when one of the app's windows
    /// can be activated; else, unless this workspace started the bundle moments ago and that
    /// copy still runs (its first window may not show yet), starts the bundle's executable as
    /// a new, detached instance and returns that process; nothing when it started none. Safe
    /// from any thread. Throws std::system_error or Kelvo::TextError with the system's
    /// description when it can do neither.
    virtual std::optional<Process::StartedProcess> openApplication(const QString& bundle) const;

    /// Shows `path` selected in the file manager (org.freedesktop.FileManager1), or opens
    /// its folder when no file manager answers. Returns at once: the answer is awaited on the
    /// calling thread's event loop (the main thread's), never blocking it.
    virtual void revealFile(const QString& path) const;

private:
    QString systemApplicationsFolder_;
    std::shared_ptr<RecentLaunches> recentLaunches_;
};

} // namespace Platform
