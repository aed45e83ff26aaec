/*
 * A release URL is trusted only over https to one of the build's configured hosts, compared
 * case-insensitively, with no user part and the default port. The signing team ID comes from the
 * same build configuration.
 */
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"

#include "KelvoBuildConfig.h"

#include <QStringList>

namespace KelvoSelfUpdater {

const QStringList& trustedReleaseHosts() {
    // Built once on first use and lower-cased there, so each lookup compares lower-case text.
    static const QStringList hosts = [] {
        QStringList list;
        for (const char* host :
             {KelvoBuildConfig::webHost, KelvoBuildConfig::downloadHost, KelvoBuildConfig::audioHost,
              KelvoBuildConfig::imageHost, KelvoBuildConfig::videoHost, KelvoBuildConfig::pdfHost,
              KelvoBuildConfig::markdownHost, KelvoBuildConfig::utilitiesHost})
            list.append(QString::fromLatin1(host).toLower());
        return list;
    }();
    return hosts;
}

QString defaultTeamID() {
    return QString::fromLatin1(KelvoBuildConfig::teamID);
}

bool isTrustedReleaseURL(const QUrl& url) {
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return false;
    // An empty user part ("https://@host/") is still a user part: only a null one is absent.
    if (!url.userInfo().isNull() || !url.userName().isNull() || !url.password().isNull())
        return false;
    if (url.port() != -1 && url.port() != 443)
        return false;
    const QString host = url.host(QUrl::FullyEncoded);
    return !host.isEmpty() && trustedReleaseHosts().contains(host.toLower());
}

} // namespace KelvoSelfUpdater
