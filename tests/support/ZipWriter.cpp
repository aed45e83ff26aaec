/*
 * Writes zip archives for tests. Each add call appends a local header and the data uncompressed at
 * once; finish appends the central directory built from entries_, then the end record. written_
 * tracks the file's size, so each Entry records where its local header starts. Local and central
 * names and extra fields may differ, and the central record may be left out, so tests can build
 * archives whose two views disagree. finish must come last; without it the file has no central
 * directory.
 */
#include "ZipWriter.h"

#include <QDir>
#include <QFileInfo>

#include <climits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace TestSupport {
namespace {

// ZIP record signatures, written little-endian like every field.
constexpr quint32 localHeaderSignature = 0x04034b50;
constexpr quint32 centralHeaderSignature = 0x02014b50;
constexpr quint32 endSignature = 0x06054b50;
// The upper byte 3 marks Unix as the creating system, which tells readers to take mode bits from
// the high 16 bits of the external attributes; the lower byte is version 2.0.
constexpr quint16 madeByUnix = (3 << 8) | 20;
constexpr quint16 neededVersion = 20;
// 2024-01-01 00:00 in MS-DOS form.
constexpr quint16 dosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;
// A fixed date and time keep archives byte-identical between runs.
constexpr quint16 dosTime = 0;
constexpr quint32 dosDirectoryAttribute = 0x10;

// Fields are little-endian: put16(out, 0x1234) appends 0x34, then 0x12.
void put16(QByteArray& out, quint32 value) {
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

void put32(QByteArray& out, quint32 value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// zlib's crc32 takes a uInt length, so data goes in slices of at most 1 GiB; empty data gives the
// starting CRC, 0.
quint32 crcOf(const QByteArray& data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* bytes = reinterpret_cast<const Bytef*>(data.constData());
    for (qsizetype done = 0; done < data.size();) {
        const auto chunk = static_cast<uInt>(std::min<qsizetype>(data.size() - done, 1 << 30));
        crc = crc32(crc, bytes + done, chunk);
        done += chunk;
    }
    return static_cast<quint32>(crc);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("ZipWriter: cannot read " + path.toStdString());
    return file.readAll();
}

} // namespace

ZipWriter::ZipWriter(const QString& path) : file_(path) {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("ZipWriter: cannot create " + path.toStdString());
}

// Counts bytes only after a full write, so written_ matches the file's size and serves as the next
// entry's offset.
void ZipWriter::write(const QByteArray& bytes) {
    if (file_.write(bytes) != bytes.size())
        throw std::runtime_error("ZipWriter: cannot write " + file_.fileName().toStdString());
    written_ += bytes.size();
}

// The fields that the local header and the central directory record both hold, in order.
void ZipWriter::putSharedHeaderFields(QByteArray& out, const Entry& entry) {
    // Method 0 (stored) and no data descriptor flag, so both size fields hold entry.size.
    put16(out, neededVersion);
    put16(out, 0); // flags
    put16(out, 0); // stored
    put16(out, dosTime);
    put16(out, dosDate);
    put32(out, entry.crc);
    put32(out, entry.size);
    put32(out, entry.size);
    // The length follows entry.name, so the local header counts localName and the central record
    // counts name.
    put16(out, entry.name.size());
    put16(out, entry.extraField.size());
}

// An ordinary entry: the same name in both records, no extra field, listed.
void ZipWriter::addEntry(const QByteArray& name, const QByteArray& data, quint32 unixMode) {
    addEntry(name, name, {}, data, unixMode, true);
}

void ZipWriter::addEntry(const QByteArray& name, const QByteArray& localName, const QByteArray& extraField,
                         const QByteArray& data, quint32 unixMode, bool listed) {
    // The entry's offset and size must fit the 32-bit fields; otherwise it throws before writing
    // anything.
    if (written_ > 0xffffffffu || data.size() > 0xffffffffLL)
        throw std::runtime_error("ZipWriter: archives over 4 GiB need zip64");
    // The Unix mode with its type bits fills the high 16 bits, and folders also get the MS-DOS
    // directory bit: S_IFDIR|0755 gives 0x41ED0010.
    const bool folder = S_ISDIR(unixMode);
    Entry entry{name,
                crcOf(data),
                static_cast<quint32>(data.size()),
                (unixMode << 16) | (folder ? dosDirectoryAttribute : 0),
                static_cast<quint32>(written_),
                extraField};
    // The copy puts localName in the local header while entry keeps name for the central
    // directory; both share the CRC, which covers only the data.
    Entry local = entry;
    local.name = localName;
    QByteArray header;
    put32(header, localHeaderSignature);
    putSharedHeaderFields(header, local);
    header.append(localName);
    header.append(extraField);
    // The data follows the header directly; no data descriptor is written.
    write(header);
    write(data);
    // An unlisted entry's bytes stay in the file, but no central record points to them.
    if (listed)
        entries_.push_back(std::move(entry));
}

void ZipWriter::addDisguisedFile(const QByteArray& name, const QByteArray& localName,
                                 const QByteArray& extraField, const QByteArray& contents, bool listed) {
    addEntry(name, localName, extraField, contents, S_IFREG | 0644, listed);
}

// The field holds its ID, the data length, version 1, the CRC-32 of headerName, then unicodeName.
// The 5 counts the version byte and the CRC, so a 2-byte name gives length 7.
QByteArray ZipWriter::unicodePathField(const QByteArray& headerName, const QByteArray& unicodeName) {
    QByteArray field;
    put16(field, 0x7075);
    put16(field, 5 + unicodeName.size());
    field.append(char(1));
    put32(field, crcOf(headerName));
    field.append(unicodeName);
    return field;
}

// ID 1 with 16 data bytes: each 64-bit size is split into its low, then high 32-bit half. The
// entry's own 32-bit size fields stay as they are.
QByteArray ZipWriter::zip64Field(quint64 size, quint64 compressedSize) {
    QByteArray field;
    put16(field, 0x0001);
    put16(field, 16);
    put32(field, quint32(size));
    put32(field, quint32(size >> 32));
    put32(field, quint32(compressedSize));
    put32(field, quint32(compressedSize >> 32));
    return field;
}

// Not recorded in entries_, but written_ still grows, so later entries' offsets stay right.
void ZipWriter::addRawBytes(const QByteArray& bytes) {
    write(bytes);
}

void ZipWriter::addFile(const QByteArray& name, const QByteArray& contents, int mode) {
    // The mask keeps only permission, setuid, setgid and sticky bits, so `mode` cannot change the
    // entry's type.
    addEntry(name, contents, S_IFREG | (mode & 07777));
}

void ZipWriter::addDirectory(const QByteArray& name, int mode) {
    addEntry(name.endsWith('/') ? name : name + '/', {}, S_IFDIR | (mode & 07777));
}

// The link's target is stored as the entry's data.
void ZipWriter::addSymlink(const QByteArray& name, const QByteArray& target) {
    addEntry(name, target, S_IFLNK | 0777);
}

// lstat does not follow links, so a link is stored as a link even when it points at a folder.
void ZipWriter::addTree(const QString& path, const QByteArray& name) {
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status;
    if (::lstat(nativePath.constData(), &status) != 0)
        throw std::runtime_error("ZipWriter: cannot examine " + path.toStdString());
    if (S_ISLNK(status.st_mode)) {
        // readlink writes no terminator; the returned length trims the buffer to the target.
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(nativePath.constData(), target.data(), target.size());
        if (length < 0)
            throw std::runtime_error("ZipWriter: cannot read the link " + path.toStdString());
        addSymlink(name, target.left(length));
    } else if (S_ISDIR(status.st_mode)) {
        // A folder comes before its children, which are taken in name order so the archive's order
        // is stable.
        addDirectory(name, status.st_mode & 07777);
        const auto filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        for (const QString& child : QDir(path).entryList(filter, QDir::Name))
            addTree(path + QLatin1Char('/') + child, name + '/' + QFile::encodeName(child));
    } else {
        addFile(name, readFile(path), status.st_mode & 07777);
    }
}

void ZipWriter::finish() {
    // The directory starts right after the last entry or raw bytes, at the current written_.
    const auto directoryOffset = static_cast<quint32>(written_);
    QByteArray directory;
    for (const Entry& entry : entries_) {
        put32(directory, centralHeaderSignature);
        put16(directory, madeByUnix);
        putSharedHeaderFields(directory, entry);
        put16(directory, 0); // comment length
        put16(directory, 0); // disk number
        put16(directory, 0); // internal attributes
        put32(directory, entry.externalAttributes);
        put32(directory, entry.offset);
        directory.append(entry.name);
        directory.append(entry.extraField);
    }
    QByteArray end;
    put32(end, endSignature);
    // The disk number fields are 0 and the two entry counts are equal, since the archive is a
    // single disk.
    put16(end, 0);
    put16(end, 0);
    put16(end, entries_.size());
    put16(end, entries_.size());
    put32(end, directory.size());
    put32(end, directoryOffset);
    put16(end, 0); // comment length
    write(directory);
    write(end);
    file_.close();
}

} // namespace TestSupport
