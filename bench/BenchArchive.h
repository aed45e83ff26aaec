#pragma once
// Release archives for the benchmarks: a signed app bundle of random files, zipped.

#include <QString>

#include <string>

class HttpsTestServer;

namespace Bench {

struct Archive {
    QString path;
    QString sha256;
    qint64 size = 0;
};

/// Makes "<folder>/<name>.zip" holding "Bench.app" (identifier labs.kelvo.bench, version
/// 1.0) with `files` random files of `totalBytes` in all, signed by the team.
Archive makeArchive(const QString& folder, const QString& name, qint64 totalBytes, int files);

/// Serves the file at `path` as `urlPath`, read from disk in 1 MiB pieces for each request.
void serveFile(HttpsTestServer& server, const std::string& urlPath, const QString& path);

} // namespace Bench
