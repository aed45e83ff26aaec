// Signature, identity and minimum-system checks of an app bundle.

#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "KelvoSelfUpdater/ManagedInstallation.h"

#include "Platform/CodeSignature.h"
#include "Platform/HelperTools.h"
#include "Platform/MainBundle.h"
#include "Platform/PropertyList.h"
#include "Platform/SystemVersion.h"

#include <QStringList>

#include <algorithm>
#include <future>
#include <vector>

namespace KelvoSelfUpdater {
namespace {

QString infoPlistPath(const QString& app) {
    return app + QStringLiteral("/Contents/Info.plist");
}

std::optional<QVariantMap> infoDictionary(const QString& app) {
    return Platform::PropertyList::readDictionary(infoPlistPath(app));
}

std::optional<QString> infoString(const std::optional<QVariantMap>& info, const QString& key) {
    return info ? Platform::PropertyList::stringValue(*info, key) : std::nullopt;
}

std::optional<QString> bundleIdentifier(const std::optional<QVariantMap>& info) {
    return infoString(info, QStringLiteral("CFBundleIdentifier"));
}

// A missing expected identifier stands for the running application's own, which may be
// missing too.
std::optional<QString> expectedIdentifier(const std::optional<QString>& expectedBundleID) {
    return expectedBundleID ? expectedBundleID : Platform::MainBundle::identifier();
}

// A whole decimal number with an optional leading sign, as the system's version pieces
// are read; nothing for anything else or a number that does not fit.
std::optional<qint64> wholeNumber(QStringView piece) {
    const QStringView digits = piece.startsWith(u'+') || piece.startsWith(u'-') ? piece.mid(1) : piece;
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The version that LSMinimumSystemVersion asks for; nothing when there is no test.
std::optional<Platform::SystemVersion> requiredSystem(const QString& text) {
    std::vector<qint64> numbers;
    for (const QStringView piece : QStringView(text).split(u'.', Qt::SkipEmptyParts)) {
        if (const auto number = wholeNumber(piece))
            numbers.push_back(*number);
    }
    if (numbers.empty())
        return std::nullopt;
    numbers.resize(std::max<size_t>(numbers.size(), 3), 0);
    return Platform::SystemVersion{numbers[0], numbers[1], numbers[2]};
}

} // namespace

void verifySignature(const QString& app, const QString& teamID,
                     const std::optional<QString>& expectedBundleID) {
    // The identifier is compared before any code is looked at.
    if (bundleIdentifier(infoDictionary(app)) != expectedIdentifier(expectedBundleID))
        Kelvo::throwError(KelvoSelfUpdaterError::badSignature);
    try {
        Platform::CodeSignature::checkRequirement(app, teamID);
    } catch (const Platform::CodeSignature::Failure&) {
        Kelvo::throwError(KelvoSelfUpdaterError::badSignature);
    }
}

void verifyIdentity(const QString& app, const QString& expectedVersion,
                    const std::optional<QString>& expectedBundleID) {
    const auto info = infoDictionary(app);
    if (!info)
        Kelvo::throwError(KelvoSelfUpdaterError::wrongApp);
    if (bundleIdentifier(info) != expectedIdentifier(expectedBundleID))
        Kelvo::throwError(KelvoSelfUpdaterError::wrongApp);
    if (infoString(info, QStringLiteral("CFBundleShortVersionString")) != expectedVersion)
        Kelvo::throwError(KelvoSelfUpdaterError::wrongApp);
}

namespace ManagedInstallation {

void runCodeSignatureTool(const QString& app) {
    managedRun(Platform::HelperTools::codesign(),
               {QStringLiteral("--verify"), QStringLiteral("--deep"), QStringLiteral("--strict"), app});
}

// Each check hashes every file of the bundle; the tool runs in a child process, so the
// in-process check runs beside it on a thread of its own instead of after it.
void verifyCodeSignatures(const QString& app, const std::optional<QString>& expectedBundleID) {
    auto inProcess = std::async(std::launch::async, [&app, &expectedBundleID] {
        verifySignature(app, defaultTeamID(), expectedBundleID);
    });
    try {
        runCodeSignatureTool(app);
    } catch (...) {
        inProcess.wait();
        throw;
    }
    inProcess.get();
}

void verifyMinimumSystem(const QString& app) {
    const auto minimum = infoString(infoDictionary(app), QStringLiteral("LSMinimumSystemVersion"));
    const auto required = minimum ? requiredSystem(*minimum) : std::nullopt;
    if (required && !Platform::SystemVersion::isAtLeast(*required))
        Kelvo::throwError(KelvoManagedInstallError::unsupportedSystem);
}

} // namespace ManagedInstallation
} // namespace KelvoSelfUpdater
