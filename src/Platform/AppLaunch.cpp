/*
 * Parses a launcher command line into a bundle, its documents and extra arguments, finds the
 * bundle's executable through its Info.plist, and starts that executable as a detached instance.
 * Paths in the request are made absolute during parsing, because the started instance runs with
 * "/" as its working folder.
 */
#include "Platform/AppLaunch.h"

#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace Platform::AppLaunch {
namespace {

// A plain name cannot lead outside Contents/MacOS: a slash, "." or ".." would.
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

QString absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

// Example: ["-n", "-a", "X.app", "a.txt", "--args", "-v"] gives the absolute X.app as the bundle,
// the absolute a.txt as the only document, and ["-v"] as the arguments. A second bundle, for
// instance "-a" after a bare bundle operand, gives nothing. So does "-a" as the last word.
std::optional<Request> parse(const QStringList& commandLine) {
    Request request;
    bool bundleGiven = false;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QString& word = commandLine.at(i);
        if (word == QLatin1String("--args")) {
            // Everything after --args is passed on as it stands, including words that start with
            // '-', and is not made absolute.
            request.arguments = commandLine.mid(i + 1);
            break;
        }
        if (word == QLatin1String("-n"))
            continue;
        if (word == QLatin1String("-a")) {
            if (bundleGiven || i + 1 >= commandLine.size())
                return std::nullopt;
            request.bundle = absolute(commandLine.at(++i));
            bundleGiven = true;
        } else if (word.startsWith(QLatin1Char('-'))) {
            return std::nullopt;
        } else if (!bundleGiven) {
            request.bundle = absolute(word);
            bundleGiven = true;
        } else {
            // Operands after the bundle are documents.
            request.documents.append(absolute(word));
        }
    }
    if (!bundleGiven)
        return std::nullopt;
    return request;
}

std::optional<QString> executableOf(const QString& bundle) {
    const auto info = Platform::PropertyList::readDictionary(bundle + QStringLiteral("/Contents/Info.plist"));
    if (!info)
        return std::nullopt;
    const auto name = Platform::PropertyList::stringValue(*info, QStringLiteral("CFBundleExecutable"));
    if (!name || !isPlainFileName(*name))
        return std::nullopt;
    const QString executable = QDir(bundle).filePath(QStringLiteral("Contents/MacOS/") + *name);
    const QFileInfo file(executable);
    // The file must be a regular file that this process may execute.
    if (!file.isFile() || ::access(QFile::encodeName(executable).constData(), X_OK) != 0)
        return std::nullopt;
    return executable;
}

Process::StartedProcess startDetached(const QString& executable, const QStringList& arguments) {
    // The instance must not keep the caller's folder in use (the swap script removes it).
    return Process::startDetached(executable, arguments,
                                  {.nullStreams = true, .workingDirectory = QStringLiteral("/")});
}

} // namespace Platform::AppLaunch
