#pragma once
#include <QString>

namespace KelvoSelfUpdater {
struct PreparedAppConstruction;
}
struct KelvoPreparedAppTestSeam;

/// A downloaded, verified app ready to be installed. Only prepareManagedApp builds one;
/// once it is returned, `directory` belongs to the caller, who deletes it or hands it to
/// the swap script.
class KelvoPreparedApp {
public:
    /// The private work directory of one preparation (absolute path).
    const QString& directory() const { return directory_; }
    /// The verified app bundle, directly inside `directory`/unpacked (absolute path).
    const QString& app() const { return app_; }
    const QString& bundleID() const { return bundleID_; }
    const QString& version() const { return version_; }

private:
    // Defined by preparation alone.
    friend struct KelvoSelfUpdater::PreparedAppConstruction;
    // Defined by the tests alone (tests/support), never by the product.
    friend struct KelvoPreparedAppTestSeam;

    KelvoPreparedApp(QString directory, QString app, QString bundleID, QString version)
        : directory_(std::move(directory)), app_(std::move(app)), bundleID_(std::move(bundleID)),
          version_(std::move(version)) {}

    QString directory_;
    QString app_;
    QString bundleID_;
    QString version_;
};
