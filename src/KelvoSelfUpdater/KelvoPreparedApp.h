#pragma once
#include <QString>

#include <memory>

namespace KelvoSelfUpdater {
struct PreparedAppConstruction;
class WorkDirectoryHold;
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
    /// The lock that keeps launching hubs from removing `directory` while this process (or
    /// the swap script it is handed to) uses it; none for a test's own directory.
    const std::shared_ptr<const KelvoSelfUpdater::WorkDirectoryHold>& hold() const { return hold_; }

private:
    // Defined by preparation alone.
    friend struct KelvoSelfUpdater::PreparedAppConstruction;
    // Defined by the tests alone (tests/support), never by the product.
    friend struct KelvoPreparedAppTestSeam;

    KelvoPreparedApp(QString directory, QString app, QString bundleID, QString version,
                     std::shared_ptr<const KelvoSelfUpdater::WorkDirectoryHold> hold = nullptr)
        : directory_(std::move(directory)), app_(std::move(app)), bundleID_(std::move(bundleID)),
          version_(std::move(version)), hold_(std::move(hold)) {}

    QString directory_;
    QString app_;
    QString bundleID_;
    QString version_;
    std::shared_ptr<const KelvoSelfUpdater::WorkDirectoryHold> hold_;
};
