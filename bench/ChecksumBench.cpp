// SHA-256 throughput of the installer's checksum (1 MiB chunks, a cancellation test per
// chunk), beside the baseline of `openssl speed -evp sha256`: OpenSSL hashing one 1 MiB
// buffer that stays in memory, on the same single thread.
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

// Writes a file of range(0) MiB and takes its digest once with QCryptographicHash, then times
// verifyArchiveChecksum on that file. Arg(64) gives 67108864 bytes per iteration.
void verifyArchiveChecksumThroughput(benchmark::State& state) {
    const qint64 size = state.range(0) * 1024 * 1024;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/kelvo-checksum-bench-XXXXXX"));
    if (!file.open()) {
        state.SkipWithError("cannot make a temporary file");
        return;
    }
    const QByteArray block(1024 * 1024, 'k');
    // Writes whole 1 MiB blocks, so the size is rounded up to a multiple of 1 MiB.
    for (qint64 written = 0; written < size; written += block.size())
        file.write(block);
    // Flushes so that reading the file by name sees every byte.
    file.flush();
    file.seek(0);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    const QString expected = QString::fromLatin1(hash.result().toHex());
    for (auto _ : state)
        KelvoSelfUpdater::verifyArchiveChecksum(file.fileName(), expected);
    state.SetBytesProcessed(state.iterations() * size);
}

void opensslInMemoryBaseline(benchmark::State& state) {
    // The same buffer is hashed each time, so no disk reads are timed. One context is reused and
    // re-initialised for each iteration.
    const std::vector<unsigned char> buffer(1024 * 1024, 'k');
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    for (auto _ : state) {
        EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
        EVP_DigestUpdate(context, buffer.data(), buffer.size());
        EVP_DigestFinal_ex(context, digest, nullptr);
        // Keeps the compiler from dropping the hashing whose result is unused.
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    state.SetBytesProcessed(state.iterations() * qint64(buffer.size()));
}

BENCHMARK(opensslInMemoryBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(verifyArchiveChecksumThroughput)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
