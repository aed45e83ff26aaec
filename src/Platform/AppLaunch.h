#pragma once
// Starting an app bundle's executable as a new, detached instance: the launcher tool's logic,
// also used in-process by the workspace.

#include "Platform/Process.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Platform::AppLaunch {

/// One launch: the app bundle, the documents to open with it and the extra arguments.
struct Request {
    QString bundle;
    QStringList documents;
    QStringList arguments;
};

/// Reads `[-n] [-a <bundle.app>] [<bundle.app>] [document …] [--args …]`. Without -a the
/// first operand is the bundle. Nothing when the line names no bundle or an unknown option.
std::optional<Request> parse(const QStringList& commandLine);

/// The bundle's executable, Contents/MacOS/<CFBundleExecutable>, when the name is a plain
/// file name and the file is an executable regular file.
std::optional<QString> executableOf(const QString& bundle);

/// Starts `executable` with `arguments` in a new session, with its standard streams on the
/// null device and "/" as its working folder, and returns once it runs. Throws
/// std::system_error when it cannot be started.
Process::StartedProcess startDetached(const QString& executable, const QStringList& arguments);

} // namespace Platform::AppLaunch
