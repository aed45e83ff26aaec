#include "KelvoSelfUpdater/ZipListing.h"

#include "KelvoSelfUpdater/KelvoManagedInstallError.h"
#include "Platform/Errors.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KelvoSelfUpdater::ZipListing {
namespace {

constexpr quint32 localHeaderSignature = 0x04034b50;
constexpr quint32 centralHeaderSignature = 0x02014b50;
constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 descriptorSignature = 0x08074b50;
constexpr qint64 localHeaderSize = 30;
constexpr qint64 centralHeaderSize = 46;
constexpr qint64 endRecordSize = 22;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
// How far from the end libarchive looks for the end record before it gives up seeking.
constexpr qint64 endSearchWindow = 16 * 1024;
constexpr quint16 zip64ExtraField = 0x0001;
constexpr quint16 unicodePathExtraField = 0x7075;
constexpr quint16 dataDescriptorFlag = 1 << 3;

[[noreturn]] void refuse() {
    Kelvo::throwError(KelvoManagedInstallError::unsafeArchive);
}

quint16 read16(const QByteArray& bytes, qint64 at) {
    if (at < 0 || at + 2 > bytes.size())
        refuse();
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return quint16(b[0] | (b[1] << 8));
}

quint32 read32(const QByteArray& bytes, qint64 at) {
    return read16(bytes, at) | (quint32(read16(bytes, at + 2)) << 16);
}

class ArchiveFile {
public:
    explicit ArchiveFile(const QString& path) : path_(path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            Kelvo::throwSystemError(errno, QStringLiteral("Could not open %1").arg(path));
        struct stat status;
        if (::fstat(fd_, &status) != 0) {
            const int error = errno;
            ::close(fd_);
            Kelvo::throwSystemError(error, QStringLiteral("Could not examine %1").arg(path));
        }
        size_ = status.st_size;
    }
    ~ArchiveFile() { ::close(fd_); }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    qint64 size() const { return size_; }

    /// Exactly `length` bytes from `offset`; an archive too short for them is refused.
    QByteArray read(qint64 offset, qint64 length) const {
        if (offset < 0 || length < 0 || offset > size_ || length > size_ - offset)
            refuse();
        QByteArray bytes(length, Qt::Uninitialized);
        qint64 done = 0;
        while (done < length) {
            const ssize_t got = ::pread(fd_, bytes.data() + done, size_t(length - done), offset + done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                Kelvo::throwSystemError(errno, QStringLiteral("Could not read %1").arg(path_));
            if (got == 0)
                refuse();
            done += got;
        }
        return bytes;
    }

private:
    QString path_;
    int fd_ = -1;
    qint64 size_ = 0;
};

struct EndRecord {
    qint64 offset = 0;
    quint16 entries = 0;
    qint64 directoryOffset = 0;
    qint64 directorySize = 0;
};

bool holdsAnotherRecordSignature(const QByteArray& comment) {
    return comment.contains("PK\x05\x06") || comment.contains("PK\x06\x06") || comment.contains("PK\x06\x07");
}

bool isPadding(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char byte) { return byte == 0; });
}

// Checks the end record at `at` in `tail` (the file's last bytes, from `tailStart`).
EndRecord checkEndRecord(const QByteArray& tail, qint64 tailStart, qint64 at) {
    const qint64 commentEnd = at + endRecordSize + read16(tail, at + 20);
    if (commentEnd > tail.size() || !isPadding(QByteArrayView(tail).sliced(commentEnd)) ||
        holdsAnotherRecordSignature(tail.mid(at + endRecordSize, commentEnd - at - endRecordSize)) ||
        (at >= 20 && read32(tail, at - 20) == zip64LocatorSignature))
        refuse();
    EndRecord end{tailStart + at, read16(tail, at + 10), read32(tail, at + 16), read32(tail, at + 12)};
    const bool singleDisk =
        read16(tail, at + 4) == 0 && read16(tail, at + 6) == 0 && read16(tail, at + 8) == end.entries;
    const bool zip64 =
        end.entries == 0xffff || end.directoryOffset == 0xffffffff || end.directorySize == 0xffffffff;
    if (!singleDisk || zip64 || end.directoryOffset + end.directorySize != end.offset)
        refuse();
    return end;
}

// The end record, found as libarchive's seekable reader finds it: the last signature in the
// file's last 16 KiB (not at the window's first byte). Past that window bsdtar would read the
// archive front to back instead, by its local headers alone. The record must be followed by
// its comment and zero bytes only (tools that write to a pipe pad to whole blocks), and a
// comment holding a further record signature, or a Zip64 locator before the record, is
// refused: readers could disagree on where the archive is.
EndRecord findEndRecord(const ArchiveFile& file) {
    const qint64 tailSize = std::min(file.size(), endSearchWindow);
    const qint64 tailStart = file.size() - tailSize;
    const QByteArray tail = file.read(tailStart, tailSize);
    for (qint64 at = tailSize - endRecordSize; at > 0; --at) {
        if (read32(tail, at) == endSignature)
            return checkEndRecord(tail, tailStart, at);
    }
    refuse();
}

struct Entry {
    QByteArray name;
    quint32 crc = 0;
    quint32 compressedSize = 0;
    quint32 size = 0;
    qint64 localOffset = 0;
};

// Refuses Zip64 fields (their sizes and offsets would override the ones checked here), a
// Unicode path that names something else, and fields that overrun the extra data.
void checkExtraFields(const QByteArray& extra, const QByteArray& name) {
    qint64 at = 0;
    while (at < extra.size()) {
        const quint16 id = read16(extra, at);
        const qint64 length = read16(extra, at + 2);
        if (at + 4 + length > extra.size())
            refuse();
        if (id == zip64ExtraField)
            refuse();
        // Version (1 byte) and the CRC of the header's name (4 bytes), then the name in UTF-8.
        if (id == unicodePathExtraField && (length < 5 || extra.mid(at + 9, length - 5) != name))
            refuse();
        at += 4 + length;
    }
}

std::vector<Entry> readCentralDirectory(const ArchiveFile& file, const EndRecord& end) {
    const QByteArray directory = file.read(end.directoryOffset, end.directorySize);
    std::vector<Entry> entries;
    qint64 at = 0;
    while (at < directory.size()) {
        if (read32(directory, at) != centralHeaderSignature)
            refuse();
        const qint64 nameLength = read16(directory, at + 28);
        const qint64 extraLength = read16(directory, at + 30);
        const qint64 commentLength = read16(directory, at + 32);
        const qint64 recordSize = centralHeaderSize + nameLength + extraLength + commentLength;
        if (at + recordSize > directory.size() || read16(directory, at + 34) != 0)
            refuse();
        Entry entry{directory.mid(at + centralHeaderSize, nameLength), read32(directory, at + 16),
                    read32(directory, at + 20), read32(directory, at + 24), read32(directory, at + 42)};
        if (entry.compressedSize == 0xffffffff || entry.size == 0xffffffff || entry.localOffset == 0xffffffff)
            refuse();
        checkExtraFields(directory.mid(at + centralHeaderSize + nameLength, extraLength), entry.name);
        entries.push_back(std::move(entry));
        at += recordSize;
    }
    if (entries.size() != end.entries)
        refuse();
    return entries;
}

// The size of the data descriptor that follows an entry's data, after checking that it
// repeats the central directory's values.
qint64 descriptorSize(const ArchiveFile& file, const Entry& entry, qint64 at) {
    const bool hasSignature = read32(file.read(at, 4), 0) == descriptorSignature;
    const QByteArray descriptor = file.read(at + (hasSignature ? 4 : 0), 12);
    if (read32(descriptor, 0) != entry.crc || read32(descriptor, 4) != entry.compressedSize ||
        read32(descriptor, 8) != entry.size)
        refuse();
    return hasSignature ? 16 : 12;
}

// Checks the entry's local header at `entry.localOffset` and returns where the entry ends.
// The local header's own flag tells whether a data descriptor follows the data (some
// writers leave it out of the central directory); either way the sizes must be the
// central directory's.
qint64 checkLocalEntry(const ArchiveFile& file, const Entry& entry) {
    const QByteArray header = file.read(entry.localOffset, localHeaderSize);
    const bool describedAfter = read16(header, 6) & dataDescriptorFlag;
    const bool sizesAgree = read32(header, 14) == entry.crc && read32(header, 18) == entry.compressedSize &&
                            read32(header, 22) == entry.size;
    if (read32(header, 0) != localHeaderSignature || (!describedAfter && !sizesAgree))
        refuse();
    const qint64 nameLength = read16(header, 26);
    const qint64 extraLength = read16(header, 28);
    const qint64 nameAt = entry.localOffset + localHeaderSize;
    if (file.read(nameAt, nameLength) != entry.name)
        refuse();
    checkExtraFields(file.read(nameAt + nameLength, extraLength), entry.name);
    const qint64 dataEnd = nameAt + nameLength + extraLength + entry.compressedSize;
    return describedAfter ? dataEnd + descriptorSize(file, entry, dataEnd) : dataEnd;
}

} // namespace

std::vector<QByteArray> entryNames(const QString& archive) {
    const ArchiveFile file(archive);
    const EndRecord end = findEndRecord(file);
    std::vector<QByteArray> names;
    qint64 nextEntry = 0;
    for (Entry& entry : readCentralDirectory(file, end)) {
        if (entry.localOffset != nextEntry)
            refuse();
        nextEntry = checkLocalEntry(file, entry);
        names.push_back(std::move(entry.name));
    }
    if (nextEntry != end.directoryOffset)
        refuse();
    return names;
}

} // namespace KelvoSelfUpdater::ZipListing
