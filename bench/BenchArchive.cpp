/*
 * Builds a zipped, signed app bundle of random files and serves a file from disk over the HTTPS
 * test server. makeArchive fills a bundle spec with pseudo-random file contents, has the signed
 * bundle written into a source folder, zips that bundle, deletes the source, and then records the
 * zip's SHA-256 and size. serveFile registers a GET handler that opens the file afresh for each
 * request and streams it through a content provider reading at most 1 MiB per call.
 */
#include "BenchArchive.h"

#include "support/HttpsTestServer.h"
#include "support/SignedBundles.h"
#include "support/ZipWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace Bench {
namespace {

// xorshift64*: incompressible bytes at memory speed.
QByteArray randomBytes(qint64 size, quint64& state) {
    QByteArray bytes(size, Qt::Uninitialized);
    // Steps 8 bytes at a time and copies only what is left on the last step, so for size 10 the
    // steps copy 8 and then 2. State is passed by reference, so each call continues the sequence
    // of the one before.
    for (qint64 i = 0; i < size; i += 8) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const quint64 value = state * 0x2545F4914F6CDD1DULL;
        std::memcpy(bytes.data() + i, &value, size_t(std::min<qint64>(8, size - i)));
    }
    return bytes;
}

QString fileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

Archive makeArchive(const QString& folder, const QString& name, qint64 totalBytes, int files) {
    TestSupport::BundleSpec spec;
    spec.bundleID = QStringLiteral("labs.kelvo.bench");
    spec.version = QStringLiteral("1.0");
    // The seed depends only on totalBytes, so equal sizes give the same bytes from run to run.
    quint64 state = 0x9E3779B97F4A7C15ULL ^ quint64(totalBytes);
    // Integer division drops the remainder: 200 MiB over 2000 files gives 104857 bytes each, 1200
    // bytes short of the total. files must be positive.
    const qint64 each = totalBytes / files;
    for (int i = 0; i < files; ++i)
        spec.files.insert(QStringLiteral("Contents/Resources/set-%1/item-%2.bin").arg(i % 40).arg(i),
                          randomBytes(each, state));
    const QString source = QDir(folder).filePath(name + QStringLiteral("-source"));
    const QString app = TestSupport::makeSignedBundle(source, QStringLiteral("Bench.app"), spec);
    // Frees the in-memory contents once the bundle is on disk.
    spec.files.clear();

    Archive archive;
    archive.path = QDir(folder).filePath(name + QStringLiteral(".zip"));
    TestSupport::ZipWriter zip(archive.path);
    zip.addTree(app, "Bench.app");
    zip.finish();
    QDir(source).removeRecursively();
    // The digest is read back from the finished zip on disk.
    archive.sha256 = fileDigest(archive.path);
    archive.size = QFileInfo(archive.path).size();
    return archive;
}

void serveFile(HttpsTestServer& server, const std::string& urlPath, const QString& path) {
    constexpr qint64 piece = 1024 * 1024;
    server.server().Get(urlPath, [path](const httplib::Request&, httplib::Response& response) {
        // Shared so the open file lives on in the provider lambda after the handler returns.
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            response.status = 500;
            return;
        }
        response.set_content_provider(
            size_t(file->size()), "application/zip",
            [file](size_t offset, size_t length, httplib::DataSink& sink) {
                // Seeks to the offset the provider is asked for. An empty read returns false,
                // which ends the transfer.
                file->seek(qint64(offset));
                const QByteArray bytes = file->read(qint64(std::min<size_t>(length, piece)));
                return !bytes.isEmpty() && sink.write(bytes.constData(), size_t(bytes.size()));
            });
    });
}

} // namespace Bench
