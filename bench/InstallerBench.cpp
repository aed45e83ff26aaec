// Whole-operation timings of the managed installer against the command-line tools doing the
// same steps, measured in the same run on the same files, served from loopback:
//
//   1. preparation (download, checksum, listing, extraction, signature and identity checks)
//      vs curl + openssl dgst + unzip -Z1 + bsdtar -x + kelvo-codesign --verify;
//   2. verifyArchiveChecksum on a file vs openssl dgst -sha256 and sha256sum on the same file,
//      all on one core;
//   3. peak memory of preparation for a small and a large archive, each in a child process
//      (its VmHWM; see residentHighWaterKiB).
//
// Prints medians and ratios. Goals: preparation within 1.05x of the tools, hashing at least as
// fast as the fastest of the tools.
#include "BenchArchive.h"
#include "BenchProcess.h"

#include "KelvoBuildConfig.h"
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "KelvoSelfUpdater/ManagedInstallation.h"
#include "Platform/CodeSignature.h"
#include "Platform/HelperTools.h"
#include "Platform/Process.h"
#include "Platform/UrlSession.h"
#include "support/HttpsTestServer.h"
#include "support/SignedBundles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <sched.h>

namespace {

// Converts byte sizes to MiB in the printouts and sets the archive sizes in main, e.g. 200 *
// mebibyte = 209,715,200 bytes.
constexpr qint64 mebibyte = 1024 * 1024;
// Each comparison runs this many times and reports the median; with 5 samples the median is the
// third smallest.
constexpr int repetitions = 5;
// Passed to prepareManagedApp and also to verifySignature in the breakdown, so both check against
// the same identifier.
const QString benchID = QStringLiteral("labs.kelvo.bench");
const QString benchVersion = QStringLiteral("1.0");

// Uses the steady clock so a system clock change during a run cannot skew a sample; if work
// throws, no time is returned and the exception reaches main.
double secondsFor(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes the vector by value so the caller's order is kept; for an even count it returns the upper
// middle value (4 values give index 2). Every caller passes a non-empty vector.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The exception ends the whole run: main catches it, prints the message to stderr and returns 1.
void require(bool condition, const char* what) {
    if (!condition)
        throw std::runtime_error(what);
}

void runTool(const QString& tool, const QStringList& arguments) {
    const auto run = Platform::Process::runCapturingOutput(tool, arguments);
    // The qPrintable pointer lives until the end of this full expression, and std::runtime_error
    // copies the message, so the text survives.
    require(run.termination.succeeded(), qPrintable(tool + QStringLiteral(" failed")));
}

// The URL names the download host, not loopback; curl reaches the local server through
// connectToEntry.
QUrl downloadUrl(const std::string& urlPath) {
    return HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::downloadHost),
                                QString::fromStdString(urlPath));
}

QString connectToEntry(const HttpsTestServer& server) {
    return QStringLiteral("%1:443:127.0.0.1:%2")
        .arg(QString::fromLatin1(KelvoBuildConfig::downloadHost))
        .arg(server.port());
}

// The progress callback is ignored. Removing the prepared folder inside the timed call puts
// cleanup in the figure, as toolPipelineOnce's removal of its work folder is in its figure, and
// each repetition starts from the same disk state.
void prepareOnce(Platform::UrlSession& session, const QUrl& url, const QString& sha256) {
    const KelvoPreparedApp prepared =
        KelvoSelfUpdater::prepareManagedApp(benchVersion, url, sha256, benchID, session, [](double) {});
    QDir(prepared.directory()).removeRecursively();
}

// The same steps by the command-line tools, one after another.
void toolPipelineOnce(const HttpsTestServer& server, const QUrl& url, const QString& work) {
    // The work folder is made and removed on every pass, so each pass downloads and extracts anew.
    QDir().mkpath(work);
    const QString archive = work + QStringLiteral("/release.zip");
    const QString unpacked = work + QStringLiteral("/unpacked");
    runTool(QStringLiteral("/usr/bin/curl"),
            {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-o"), archive,
             QStringLiteral("--cacert"), HttpsTestServer::caFile(), QStringLiteral("--connect-to"),
             connectToEntry(server), url.toString()});
    // Only the hashing cost is matched: the printed digest is not compared with the expected one.
    runTool(QStringLiteral("/usr/bin/openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), archive});
    // Lists the entry names and discards them, standing in for the listing step.
    runTool(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), archive});
    // bsdtar's -C needs the target folder to exist already.
    QDir().mkpath(unpacked);
    // Extracted files get the invoking user's ownership and default permissions, not those stored
    // in the archive.
    runTool(QStringLiteral("/usr/bin/bsdtar"),
            {QStringLiteral("-xf"), archive, QStringLiteral("-C"), unpacked,
             QStringLiteral("--no-same-owner"), QStringLiteral("--no-same-permissions")});
    // Expects the archive to hold Bench.app at its top level.
    runTool(Platform::HelperTools::codesign(),
            {QStringLiteral("--verify"), QStringLiteral("--deep"), QStringLiteral("--strict"),
             unpacked + QStringLiteral("/Bench.app")});
    QDir(work).removeRecursively();
}

// One pass of each step on its own, to show where the time goes.
void printBreakdown(const HttpsTestServer& server, const QUrl& url, const Bench::Archive& archive,
                    const QString& scratch) {
    namespace Steps = KelvoSelfUpdater::ManagedInstallation;
    Platform::UrlSession session(server.sessionConfiguration());
    const QString work = scratch + QStringLiteral("/steps");
    const QString unpacked = work + QStringLiteral("/unpacked");
    QDir().mkpath(unpacked);
    Platform::DownloadResult download;
    const QString saved = work + QStringLiteral("/curl.zip");
    const QString app = unpacked + QStringLiteral("/Bench.app");
    // Each step runs once, in vector order, and the order matters: extraction must come before
    // findAppBundle, runCodeSignatureTool and verifySignature, which read unpacked/Bench.app. The
    // checksum and listing steps read archive.path, not either downloaded copy.
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"UrlSession download", [&] { download = session.download({.url = url}); }},
        {"curl download",
         [&] {
             runTool(QStringLiteral("/usr/bin/curl"),
                     {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-o"), saved,
                      QStringLiteral("--cacert"), HttpsTestServer::caFile(), QStringLiteral("--connect-to"),
                      connectToEntry(server), url.toString()});
         }},
        {"verifyArchiveChecksum",
         [&] { KelvoSelfUpdater::verifyArchiveChecksum(archive.path, archive.sha256); }},
        {"listAndValidateArchive (unzip -Z1)", [&] { Steps::listAndValidateArchive(archive.path); }},
        {"extractArchive (bsdtar)", [&] { Steps::extractArchive(archive.path, unpacked); }},
        {"findAppBundle (link check)", [&] { Steps::findAppBundle(unpacked); }},
        {"runCodeSignatureTool (kelvo-codesign)", [&] { Steps::runCodeSignatureTool(app); }},
        {"verifySignature (in-process seal + requirement)",
         [&] { KelvoSelfUpdater::verifySignature(app, KelvoSelfUpdater::defaultTeamID(), benchID); }},
    };
    // One unrepeated pass per step, so these figures include first-run effects that the medians
    // above smooth out.
    for (const auto& [name, step] : steps)
        std::printf("  %-50s %.3f s\n", name, secondsFor(step));
    // The UrlSession download is removed by its own path, wherever the session put it; curl's copy
    // goes with the work folder.
    QFile::remove(download.filePath);
    QDir(work).removeRecursively();
}

// Each repetition times both sides back to back, so a change in machine load during the run
// affects both medians alike.
void comparePreparation(HttpsTestServer& server, const Bench::Archive& archive, const QString& scratch) {
    Bench::serveFile(server, "/bench-prepare.zip", archive.path);
    const QUrl url = downloadUrl("/bench-prepare.zip");
    // One session is reused across all repetitions.
    Platform::UrlSession session(server.sessionConfiguration());
    std::vector<double> ours;
    std::vector<double> tools;
    for (int i = 0; i < repetitions; ++i) {
        ours.push_back(secondsFor([&] { prepareOnce(session, url, archive.sha256); }));
        tools.push_back(
            secondsFor([&] { toolPipelineOnce(server, url, scratch + QStringLiteral("/tools")); }));
    }
    const double prep = median(ours);
    const double pipeline = median(tools);
    // ratio = prep / pipeline, e.g. 2.10 s against 2.00 s gives 1.05, exactly at the goal.
    std::printf("preparation, %.0f MiB archive: prepareManagedApp %.3f s, tool pipeline %.3f s, ratio %.2f "
                "(goal <= 1.05)\n",
                double(archive.size) / mebibyte, prep, pipeline, prep / pipeline);
    printBreakdown(server, url, archive, scratch);
}

// How fast a command-line tool hashes the file, start to exit: each reads it through the
// page cache as verifyArchiveChecksum does, so they are the bound a file digest can reach.
struct HashingTool {
    const char* name;
    QString executable;
    QStringList arguments;
};

std::vector<HashingTool> hashingTools(const QString& file) {
    return {{"openssl dgst", QStringLiteral("/usr/bin/openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), file}},
            {"sha256sum", QStringLiteral("/usr/bin/sha256sum"), {file}}};
}

// The time covers process start and exit as well as hashing; e.g. 500 MiB in 1.0 s gives
// 524,288,000 bytes/s, printed as 500 MiB/s.
double toolBytesPerSecond(const HashingTool& tool, double bytes) {
    return bytes / secondsFor([&] {
               require(Platform::Process::runCapturingOutput(tool.executable, tool.arguments)
                           .termination.succeeded(),
                       "hashing tool failed");
           });
}

// Both sides run on the one processor this thread runs on: openssl speed inherits the mask.
void pinToOneCore() {
    // The mask holds only the processor the thread is on now; pid 0 in sched_setaffinity means the
    // calling thread.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    require(sched_setaffinity(0, sizeof one, &one) == 0, "cannot pin to one core");
}

void compareHashing(const Bench::Archive& archive) {
    // Keeps the original mask so it can be restored after the timings; children spawned later
    // would otherwise inherit the one-core mask.
    cpu_set_t all;
    require(sched_getaffinity(0, sizeof all, &all) == 0, "cannot read the processor mask");
    pinToOneCore();
    const auto tools = hashingTools(archive.path);
    std::vector<double> ours;
    std::vector<std::vector<double>> byTool(tools.size());
    // This untimed pass loads the file into the page cache, so the first timed sample does not
    // include disk reads.
    KelvoSelfUpdater::verifyArchiveChecksum(archive.path, archive.sha256); // page cache warm-up
    const double bytes = double(archive.size);
    for (int i = 0; i < repetitions; ++i) {
        ours.push_back(bytes / secondsFor([&] {
                           KelvoSelfUpdater::verifyArchiveChecksum(archive.path, archive.sha256);
                       }));
        for (size_t t = 0; t < tools.size(); ++t)
            byTool[t].push_back(toolBytesPerSecond(tools[t], bytes));
    }
    // Restores the full mask before the memory comparison starts its children.
    sched_setaffinity(0, sizeof all, &all);
    // Picks the tool with the highest median throughput; on a tie the earlier tool stays.
    size_t fastest = 0;
    for (size_t t = 0; t < tools.size(); ++t) {
        std::printf("sha-256, %.0f MiB file, one core: %s %.0f MiB/s\n", bytes / mebibyte, tools[t].name,
                    median(byTool[t]) / mebibyte);
        if (median(byTool[t]) > median(byTool[fastest]))
            fastest = t;
    }
    // A ratio above 1 means faster than the best tool, e.g. 1,800 MiB/s against 1,500 MiB/s gives
    // 1.20.
    std::printf("sha-256, %.0f MiB file, one core: verifyArchiveChecksum %.0f MiB/s against the fastest "
                "tool (%s), throughput ratio %.2f (goal >= 1.00)\n",
                bytes / mebibyte, median(ours) / mebibyte, tools[fastest].name,
                median(ours) / median(byTool[fastest]));
}

// Runs one preparation in a fresh process of this same executable, so the peak it reports belongs
// to that preparation alone; returns that peak in KiB.
long peakMemoryOfPreparation(HttpsTestServer& server, const Bench::Archive& archive,
                             const std::string& urlPath, const QString& anchors, const QString& scratch) {
    Bench::serveFile(server, urlPath, archive.path);
    // Setting TMPDIR to a folder under scratch keeps the child's temporary files inside scratch,
    // which is deleted at the end.
    const QString temporary = scratch + QStringLiteral("/child-tmp");
    const QString report = scratch + QStringLiteral("/child-peak.txt");
    QDir().mkpath(temporary);
    const Bench::ChildRun run =
        Bench::runChild(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--prepare-child"), downloadUrl(urlPath).toString(), archive.sha256,
                         HttpsTestServer::caFile(), connectToEntry(server), anchors,
                         Platform::HelperTools::directory(), report},
                        {QStringLiteral("TMPDIR=") + temporary});
    require(run.succeeded, "the preparation child failed");
    QFile file(report);
    require(file.open(QIODevice::ReadOnly), "the preparation child wrote no report");
    // toLong gives 0 for text it cannot parse, and the child writes -1 when it found no VmHWM
    // line.
    return file.readAll().trimmed().toLong();
}

void compareMemory(HttpsTestServer& server, const QString& scratch, const Bench::Archive& small,
                   const Bench::Archive& large) {
    // The trust anchors go through a file because the child is a separate process; prepareChild
    // loads them from this path.
    const QString anchors = scratch + QStringLiteral("/anchors.pem");
    QFile file(anchors);
    require(file.open(QIODevice::WriteOnly) && file.write(TestSupport::testRootPem()) > 0,
            "cannot write anchors");
    file.close();
    // Both runs use the same report path: the second overwrites the first, which has already been
    // read.
    const long smallPeak = peakMemoryOfPreparation(server, small, "/bench-small.zip", anchors, scratch);
    const long largePeak = peakMemoryOfPreparation(server, large, "/bench-large.zip", anchors, scratch);
    // A ratio near 1 means the peak does not grow with archive size, e.g. 60,000 KiB against
    // 66,000 KiB gives 1.10 while the large archive is ten times the small one.
    std::printf("peak memory of preparation: %.0f MiB archive %ld KiB, %.0f MiB archive %ld KiB, ratio %.2f "
                "(flat when near 1.0)\n",
                double(small.size) / mebibyte, smallPeak, double(large.size) / mebibyte, largePeak,
                double(largePeak) / double(smallPeak));
}

// The high-water mark of this process's own memory since its exec. getrusage's ru_maxrss
// would also count the parent's pages: a spawned child inherits its parent's high-water mark.
long residentHighWaterKiB() {
    // Reads the Linux /proc status file; returns -1 if it cannot be opened or has no VmHWM line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmHWM:   123456 kB": mid(6) drops the label, trimmed drops the padding,
        // and the first field, 123456, is the figure in KiB.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Child mode: one preparation, trusting what the parent passed; the parent reads its peak memory.
int prepareChild(const QStringList& arguments) {
    // The indexes are one lower than the parent's list because main passes arguments.mid(1).
    const QString url = arguments.at(0);
    const QString sha256 = arguments.at(1);
    QFile anchors(arguments.at(4));
    // Exit codes 2 and 3 are apart from main's 1; the parent only checks whether the child
    // succeeded.
    if (!anchors.open(QIODevice::ReadOnly))
        return 2;
    // Both are set before the session and the preparation exist, so the preparation uses the
    // parent's test anchors and helper folder.
    Platform::CodeSignature::setTrustAnchorsForTesting(anchors.readAll());
    Platform::HelperTools::setDirectoryForTesting(arguments.at(5));
    Platform::UrlSession::Configuration configuration;
    configuration.extraCaFile = arguments.at(2);
    configuration.connectTo = {arguments.at(3)};
    Platform::UrlSession session(configuration);
    // prepareOnce also removes the prepared folder, so the peak covers the whole preparation and
    // its cleanup.
    prepareOnce(session, QUrl(url), sha256);
    QFile report(arguments.at(6));
    if (!report.open(QIODevice::WriteOnly) ||
        report.write(QByteArray::number(qint64(residentHighWaterKiB()))) <= 0)
        return 3;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // arguments() starts with the program path, which mid(1) drops.
    const QStringList arguments = application.arguments().mid(1);
    try {
        // Child mode needs exactly 8 arguments with the flag first; anything else runs the full
        // benchmark.
        if (arguments.size() == 8 && arguments.first() == QLatin1String("--prepare-child"))
            return prepareChild(arguments.mid(1));
        // Only the parent installs the test anchors this way; the child loads them from the
        // anchors file.
        TestSupport::installTestTrustAnchors();
        // The XXXXXX becomes a unique suffix. Scratch is a local of the try block, so it is
        // deleted on return and also when an exception unwinds to the catch.
        QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/kelvo-bench-XXXXXX"));
        require(scratch.isValid(), "cannot make a scratch folder");
        HttpsTestServer server;

        // Flushing makes the progress line appear before the long archive build, even when stdout
        // is piped.
        std::printf("making archives…\n");
        std::fflush(stdout);
        const Bench::Archive medium =
            Bench::makeArchive(scratch.path(), QStringLiteral("medium"), 200 * mebibyte, 2000);
        comparePreparation(server, medium, scratch.path());
        std::fflush(stdout);
        const Bench::Archive small =
            Bench::makeArchive(scratch.path(), QStringLiteral("small"), 50 * mebibyte, 500);
        const Bench::Archive large =
            Bench::makeArchive(scratch.path(), QStringLiteral("large"), 500 * mebibyte, 2000);
        // The large archive serves both the hashing comparison and the memory comparison.
        compareHashing(large);
        std::fflush(stdout);
        compareMemory(server, scratch.path(), small, large);
        return 0;
    } catch (const std::exception& error) {
        // Every require failure ends up here, prefixed with the program name.
        std::fprintf(stderr, "installer-bench: %s\n", error.what());
        return 1;
    }
}
