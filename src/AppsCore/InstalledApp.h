#pragma once
// An installed copy of a catalog app, read from its bundle.

#include "Platform/BundleInfoCache.h"

#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

/// Where an installed copy is, the version it carries and whether the App Store manages it.
struct InstalledApp {
    Q_GADGET
    Q_PROPERTY(QUrl url MEMBER url CONSTANT)
    Q_PROPERTY(QString version MEMBER version CONSTANT)
    Q_PROPERTY(bool appStore MEMBER appStore CONSTANT)

public:
    /// The app bundle, exactly as given to read(): not resolved or standardised.
    QUrl url;
    /// The bundle's CFBundleShortVersionString, unparsed.
    QString version;
    /// The bundle holds an App Store receipt; the hub never updates such a copy.
    bool appStore = false;

    /// The bundle's local path.
    QString path() const { return url.toLocalFile(); }

    /// Reads the bundle at the file URL `url`. Nothing unless its Contents/Info.plist is a
    /// dictionary whose CFBundleIdentifier is exactly `bundleID` and whose
    /// CFBundleShortVersionString is a string. Reads the file system only; never throws.
    static std::optional<InstalledApp> read(const QUrl& url, const QString& bundleID);

    /// The same, with the Info.plist values taken from `cache`.
    static std::optional<InstalledApp> read(const QUrl& url, const QString& bundleID,
                                            Platform::BundleInfoCache& cache);

    /// The installed copy that a bundle with Info.plist values `info` is, by the rules of read().
    static std::optional<InstalledApp> fromInfo(const QUrl& url, const QString& bundleID,
                                                const std::optional<Platform::BundleInfo>& info);
};

Q_DECLARE_METATYPE(InstalledApp)
