#include "Platform/BundleInfoCache.h"

#include "Platform/Descriptor.h"
#include "Platform/PropertyList.h"
#include "Platform/UserFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace Platform {
namespace {

const QByteArray infoPlist = QByteArrayLiteral("/Contents/Info.plist");

// The coarsest clock of a file system in common use (FAT keeps even seconds).
constexpr qint64 timestampGranularityNs = 2'000'000'000;

qint64 nanoseconds(const timespec& time) {
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

qint64 wallClockNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

BundleInfo valuesOf(const QVariantMap& info) {
    return {PropertyList::stringValue(info, QStringLiteral("CFBundleIdentifier")),
            PropertyList::stringValue(info, QStringLiteral("CFBundleShortVersionString"))};
}

} // namespace

BundleInfoCache::BundleInfoCache(Seams seams) {
    setSeamsForTesting(std::move(seams));
}

void BundleInfoCache::setSeamsForTesting(Seams seams) {
    seams_ = std::move(seams);
    if (!seams_.wallClock)
        seams_.wallClock = wallClockNow;
}

BundleInfoCache& BundleInfoCache::shared() {
    static BundleInfoCache cache;
    return cache;
}

std::optional<BundleInfo> BundleInfoCache::read(const QString& bundle) {
    return lookUp(bundle, AT_FDCWD, QFile::encodeName(bundle) + infoPlist);
}

std::optional<BundleInfo> BundleInfoCache::read(const QString& bundle, int folder, const QByteArray& name) {
    return lookUp(bundle, folder, name + infoPlist);
}

BundleInfoCache::FileIdentity BundleInfoCache::identityOf(const struct ::stat& status) {
    return {quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size), nanoseconds(status.st_mtim),
            nanoseconds(status.st_ctim)};
}

std::optional<std::optional<BundleInfo>> BundleInfoCache::cached(const QString& bundle, const FileIdentity& identity) {
    const QMutexLocker lock(&mutex_);
    const auto found = entries_.find(bundle);
    if (found == entries_.end() || !found->settled || found->identity != identity)
        return std::nullopt;
    found->read = true;
    return found->info;
}

std::optional<BundleInfo> BundleInfoCache::lookUp(const QString& bundle, int folder,
                                                  const QByteArray& infoPath) {
    // An unchanged file costs one stat. What is cached comes only from an opened file, its
    // identity and content from that one descriptor, so a file swapped meanwhile is never
    // kept under another's identity.
    struct stat status {};
    if (::fstatat(folder, infoPath.constData(), &status, 0) == 0 && S_ISREG(status.st_mode)) {
        if (auto entry = cached(bundle, identityOf(status)))
            return *entry;
    }
    const Descriptor file = UserFile::openRegular(folder, infoPath, status);
    if (!file.valid()) {
        const QMutexLocker lock(&mutex_);
        entries_.remove(bundle);
        return std::nullopt;
    }
    const FileIdentity identity = identityOf(status);
    if (auto entry = cached(bundle, identity))
        return *entry;
    if (seams_.beforeReading)
        seams_.beforeReading();
    // Taken before the read: a change that lands during the read is after this time too.
    const qint64 readStart = seams_.wallClock();
    const auto dictionary = PropertyList::readOpenedDictionary(file.get());
    // By the change time: extraction and copies keep the modification time they found.
    Entry entry{identity, dictionary ? std::optional(valuesOf(*dictionary)) : std::nullopt,
                identity.changed + timestampGranularityNs < readStart, true};
    const QMutexLocker lock(&mutex_);
    entries_.insert(bundle, entry);
    return entry.info;
}

void BundleInfoCache::forgetUnread() {
    const QMutexLocker lock(&mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->read) {
            it = entries_.erase(it);
        } else {
            it->read = false;
            ++it;
        }
    }
}

qsizetype BundleInfoCache::size() const {
    const QMutexLocker lock(&mutex_);
    return entries_.size();
}

} // namespace Platform
