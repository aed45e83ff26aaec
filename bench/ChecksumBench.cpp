// SHA-256 throughput of the installer's checksum (1 MiB reads, a cancellation test per chunk).
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

namespace {

void verifyArchiveChecksumThroughput(benchmark::State& state) {
    const qint64 size = state.range(0) * 1024 * 1024;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/kelvo-checksum-bench-XXXXXX"));
    if (!file.open()) {
        state.SkipWithError("cannot make a temporary file");
        return;
    }
    const QByteArray block(1024 * 1024, 'k');
    for (qint64 written = 0; written < size; written += block.size())
        file.write(block);
    file.flush();
    file.seek(0);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    const QString expected = QString::fromLatin1(hash.result().toHex());
    for (auto _ : state)
        KelvoSelfUpdater::verifyArchiveChecksum(file.fileName(), expected);
    state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(verifyArchiveChecksumThroughput)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
