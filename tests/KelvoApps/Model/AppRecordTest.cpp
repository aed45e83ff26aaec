/*
 * Checks AppRecord's derived state and its change signals. A table-driven suite sets the record's
 * five inputs (phase, operation error, installed copy, release, release error) and compares the
 * resulting status text, hasUpdate and majorUpdate against expected values. The expected values
 * encode a precedence order: phase, then operation error, then App Store copy, then a known
 * update, then a failed release check, then the plain states. A fixture counts signals to show
 * which setters ignore identical values and which setters also fire derivedChanged. It also checks
 * that QObject properties expose unset optionals as null variants.
 */
#include "KelvoApps/Model/AppRecord.h"
#include "support/CaseNames.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Fixed catalog entry shared by every test; the properties test compares the record's "app"
// property against a second call, so that check depends on two identical calls comparing equal.
CatalogApp catalogApp() {
    return CatalogApp{"kelvo-audio",
                      "Kelvo Audio",
                      "Audio",
                      "Record audio.",
                      "labs.kelvo.audio",
                      QUrl("https://audio.kelvolabs.example/kelvo-audio/latest.json"),
                      QUrl("https://kelvolabs.example/kelvo-audio"),
                      std::nullopt};
}

// The appStore flag marks an App Store copy, which the table expects to show "App Store" and never
// report an update.
InstalledApp installedCopy(const QString& version, bool appStore = false) {
    return InstalledApp{QUrl::fromLocalFile("/Applications/Kelvo Audio.app"), version, appStore};
}

Release releaseOf(const QString& version) {
    // The digest is 64 hex characters, the length of a SHA-256 hex string; the notification test
    // upper-cases it to get a release that differs only by letter case.
    return Release{version, QUrl("https://download.kelvolabs.example/kelvo-audio/KelvoAudio.zip"), "Notes.",
                   QString(64, u'a')};
}

// One row of the status table: the record's inputs, then what it derives.
struct StatusCase {
    // Printed by PrintTo and attached to every failing expectation, so a failure names its table
    // row.
    const char* description;
    // Each std::optional input stays unset when a row passes none, which is the record's default.
    std::optional<InstallPhase> phase;
    std::optional<QString> operationError;
    std::optional<InstalledApp> installed;
    std::optional<Release> release;
    std::optional<QString> releaseError;
    const char* status;
    bool hasUpdate;
    bool majorUpdate;
};

// Lets gtest print a parameter as its description instead of a byte dump.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.description;
}

class AppRecordStatus : public ::testing::TestWithParam<StatusCase> {};

// All five setters are called in every case, so a row's nones also reset any state a setter might
// keep.
TEST_P(AppRecordStatus, FollowsThePrecedence) {
    const StatusCase c = GetParam();
    AppRecord record(catalogApp());
    record.setPhase(c.phase);
    record.setOperationError(c.operationError);
    record.setInstalled(c.installed);
    record.setRelease(c.release);
    record.setReleaseError(c.releaseError);
    EXPECT_EQ(record.status(), QString::fromUtf8(c.status)) << c.description;
    EXPECT_EQ(record.hasUpdate(), c.hasUpdate) << c.description;
    EXPECT_EQ(record.majorUpdate(), c.majorUpdate) << c.description;
    // The QObject property must match the C++ accessor, so anything reading status through the
    // property sees the same text.
    EXPECT_EQ(record.property("status").toString(), record.status()) << c.description;
}

// Shorthand that keeps the table rows readable for unset columns.
const auto none = std::nullopt;
// Any set releaseError counts as a failed check, whatever its text; one row uses an empty string
// to show this.
const QString failed = QStringLiteral("The release could not be checked.");

// Rows name themselves through CaseNames::ByDescription, passed as the name generator. Version
// rules shown here: "1.2" equals "1.2.0"; "1.9.9" to "2.0" is a major update because the first
// component rises; a version that does not parse, such as "1.0 (12)" or "2.0-beta", gives no
// update. hasUpdate can stay true while a phase or operation error decides the status.
INSTANTIATE_TEST_SUITE_P(
    Table, AppRecordStatus,
    ::testing::Values(
        StatusCase{"fresh record", none, none, none, none, none, "Not installed", false, false},
        StatusCase{"not installed, release known", none, none, none, releaseOf("1.0"), none,
                   "Ready to install", false, false},
        StatusCase{"installed, no release", none, none, installedCopy("1.0"), none, none, "Installed", false,
                   false},
        StatusCase{"equal versions", none, none, installedCopy("1.2"), releaseOf("1.2.0"), none, "Up to date",
                   false, false},
        StatusCase{"release lower than installed", none, none, installedCopy("1.3"), releaseOf("1.2"), none,
                   "Up to date", false, false},
        StatusCase{"minor update", none, none, installedCopy("1.2.9"), releaseOf("1.3"), none,
                   "Update available", true, false},
        StatusCase{"major update", none, none, installedCopy("1.9.9"), releaseOf("2.0"), none,
                   "New major version", true, true},
        StatusCase{"installed version with a build number", none, none, installedCopy("1.0 (12)"),
                   releaseOf("2.0"), none, "Up to date", false, false},
        StatusCase{"release version that does not parse", none, none, installedCopy("1.0"),
                   releaseOf("2.0-beta"), none, "Up to date", false, false},
        StatusCase{"App Store copy with a newer release", none, none, installedCopy("1.0", true),
                   releaseOf("2.0"), failed, "App Store", false, false},
        StatusCase{"known update outranks a failed check", none, none, installedCopy("1.0"), releaseOf("1.1"),
                   failed, "Update available", true, false},
        StatusCase{"known major update outranks a failed check", none, none, installedCopy("1.0"),
                   releaseOf("3.0"), failed, "New major version", true, true},
        StatusCase{"failed check outranks not installed", none, none, none, none, failed, "Could not check",
                   false, false},
        StatusCase{"failed check outranks ready to install", none, none, none, releaseOf("1.0"), failed,
                   "Could not check", false, false},
        StatusCase{"failed check outranks installed", none, none, installedCopy("1.0"), none, failed,
                   "Could not check", false, false},
        StatusCase{"failed check outranks up to date", none, none, installedCopy("1.0"), releaseOf("1.0"),
                   failed, "Could not check", false, false},
        StatusCase{"empty error text still counts", none, none, installedCopy("1.0"), releaseOf("1.0"),
                   QString(""), "Could not check", false, false},
        StatusCase{"operation error outranks an update", none, QString("Boom"), installedCopy("1.0"),
                   releaseOf("1.1"), none, "Needs attention", true, false},
        StatusCase{"operation error outranks the App Store", none, QString(""), installedCopy("1.0", true),
                   none, none, "Needs attention", false, false},
        StatusCase{"phase outranks a stale operation error", InstallPhase::queued, QString("Boom"),
                   installedCopy("1.0"), releaseOf("1.1"), none, "Queued", true, false},
        StatusCase{"phase outranks the App Store", InstallPhase::waitingForQuit, none,
                   installedCopy("1.0", true), none, none, "Quit the app to continue", false, false},
        StatusCase{"installing phase", InstallPhase::installing, none, none, releaseOf("1.0"), none,
                   "Installing\u2026", false, false}),
    CaseNames::ByDescription());

// Counts one signal of the record.
class AppRecordNotification : public ::testing::Test {
protected:
    // Built fresh for each test, with the derivedChanged spy attached before the test body, so the
    // spy counts every emission.
    AppRecord record{catalogApp()};
    QSignalSpy derived{&record, &AppRecord::derivedChanged};
};

TEST_F(AppRecordNotification, SameValueNotifiesNobody) {
    QSignalSpy release(&record, &AppRecord::releaseChanged);
    QSignalSpy releaseError(&record, &AppRecord::releaseErrorChanged);
    QSignalSpy checkedAt(&record, &AppRecord::checkedAtChanged);
    QSignalSpy phase(&record, &AppRecord::phaseChanged);
    QSignalSpy progress(&record, &AppRecord::downloadProgressChanged);
    QSignalSpy operationError(&record, &AppRecord::operationErrorChanged);
    QSignalSpy quitDeadline(&record, &AppRecord::quitDeadlineChanged);

    // Fixed timestamp, so both rounds write an equal QDateTime.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // Round two repeats round one's values exactly, so any signal it emits would push a count
    // above 1.
    for (int round = 0; round < 2; ++round) {
        record.setRelease(releaseOf("1.0"));
        record.setReleaseError(QString(""));
        record.setCheckedAt(when);
        record.setPhase(InstallPhase::downloading);
        record.setDownloadProgress(0.5);
        record.setOperationError(QString("Boom"));
        record.setQuitDeadline(std::chrono::seconds(10));
    }
    for (QSignalSpy* spy :
         {&release, &releaseError, &checkedAt, &phase, &progress, &operationError, &quitDeadline})
        EXPECT_EQ(spy->count(), 1) << spy->signal().toStdString();
    // Only release, releaseError, phase and operationError feed the derived values, so four of the
    // seven changes emit derivedChanged; checkedAt, progress and quitDeadline do not.
    EXPECT_EQ(derived.count(), 4);

    record.setRelease(releaseOf("1.1"));
    // Moving from an empty string to nullopt counts as a change, so an empty error is distinct
    // from no error.
    record.setReleaseError(std::nullopt);
    record.setCheckedAt(std::nullopt);
    record.setPhase(InstallPhase::installing);
    record.setDownloadProgress(std::nullopt);
    record.setOperationError(QString("Boom again"));
    record.setQuitDeadline(std::chrono::seconds(11));
    for (QSignalSpy* spy :
         {&release, &releaseError, &checkedAt, &phase, &progress, &operationError, &quitDeadline})
        EXPECT_EQ(spy->count(), 2) << spy->signal().toStdString();
    // The same four derived inputs changed again, adding four more emissions.
    EXPECT_EQ(derived.count(), 8);
}

TEST_F(AppRecordNotification, ReleaseDifferingInAnyFieldNotifies) {
    QSignalSpy release(&record, &AppRecord::releaseChanged);
    Release value = releaseOf("1.0");
    record.setRelease(value);
    value.notes = "Other notes.";
    record.setRelease(value);
    // Letter case counts in the digest comparison, so this write is a third distinct release; the
    // repeat write after it adds nothing.
    value.sha256 = value.sha256.toUpper();
    record.setRelease(value);
    record.setRelease(value);
    EXPECT_EQ(release.count(), 3);
}

// Unlike the other setters, setInstalled emits even for an equal value, and each write also emits
// derivedChanged: four writes, four of each.
TEST_F(AppRecordNotification, InstalledNotifiesOnEveryWrite) {
    QSignalSpy installed(&record, &AppRecord::installedChanged);
    record.setInstalled(installedCopy("1.0"));
    record.setInstalled(installedCopy("1.0"));
    record.setInstalled(std::nullopt);
    record.setInstalled(std::nullopt);
    EXPECT_EQ(installed.count(), 4);
    EXPECT_EQ(derived.count(), 4);
}

// NaN never compares equal to itself, so an equality check always sees a change and emits;
// progress is not a derived input, so derivedChanged stays at zero.
TEST_F(AppRecordNotification, NotANumberProgressAlwaysNotifies) {
    QSignalSpy progress(&record, &AppRecord::downloadProgressChanged);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    record.setDownloadProgress(nan);
    record.setDownloadProgress(nan);
    EXPECT_EQ(progress.count(), 2);
    EXPECT_TRUE(std::isnan(*record.downloadProgress()));
    EXPECT_EQ(derived.count(), 0);
}

TEST_F(AppRecordNotification, PropertiesExposeFieldsAsNullOrValue) {
    EXPECT_EQ(record.property("id").toString(), "kelvo-audio");
    EXPECT_TRUE(record.property("installed").isNull());
    // phaseText is null while no phase is set, not an empty string.
    EXPECT_TRUE(record.property("phaseText").isNull());
    EXPECT_TRUE(record.property("operationError").isNull());
    record.setInstalled(installedCopy("1.4"));
    record.setPhase(InstallPhase::checking);
    record.setOperationError(QString(""));
    record.setDownloadProgress(0.25);
    EXPECT_EQ(record.property("installed").value<InstalledApp>().version, "1.4");
    EXPECT_EQ(record.property("phaseText").toString(), QString::fromUtf16(u"Checking release\u2026"));
    // An empty operation error is set, so the property is a non-null variant that holds an empty
    // string.
    EXPECT_FALSE(record.property("operationError").isNull());
    EXPECT_EQ(record.property("downloadProgress").toDouble(), 0.25);
    EXPECT_EQ(record.property("app").value<CatalogApp>(), catalogApp());
}

} // namespace
