#pragma once
// A small zip writer for tests: stored (uncompressed) entries with any name bytes, Unix
// permission bits, folders and symbolic links, as a hostile archive may hold them.
//
//   ZipWriter zip(folder.filePath("release.zip"));
//   zip.addFile("App.app/Contents/MacOS/App", "#!/bin/sh\n", 0755);
//   zip.addSymlink("App.app/Contents/Link", "../../etc");
//   zip.finish();
//
// Every function throws std::runtime_error on failure.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

namespace TestSupport {

class ZipWriter {
public:
    explicit ZipWriter(const QString& path);
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    /// A regular file with the permission bits `mode`.
    void addFile(const QByteArray& name, const QByteArray& contents, int mode = 0644);
    /// A folder; "/" is appended to `name` when missing.
    void addDirectory(const QByteArray& name, int mode = 0755);
    /// A symbolic link whose stored target is `target`.
    void addSymlink(const QByteArray& name, const QByteArray& target);
    /// The file, folder or link at `path` and everything below it, without following links,
    /// stored as `name` and below.
    void addTree(const QString& path, const QByteArray& name);
    /// Hostile layouts: a regular file whose local header names `localName` while the central
    /// directory names `name`, each record carrying `extraField` (raw extra-field bytes).
    /// An entry that is not `listed` has a local header but no central directory record.
    void addDisguisedFile(const QByteArray& name, const QByteArray& localName, const QByteArray& extraField,
                          const QByteArray& contents, bool listed = true);
    /// An Info-ZIP Unicode path extra field giving `unicodeName` for an entry whose header
    /// names `headerName` (the field carries the header name's CRC, so tools honour it).
    static QByteArray unicodePathField(const QByteArray& headerName, const QByteArray& unicodeName);
    /// A Zip64 extended information extra field holding the given 64-bit sizes.
    static QByteArray zip64Field(quint64 size, quint64 compressedSize);
    /// Bytes that belong to no entry, written where the next entry would start.
    void addRawBytes(const QByteArray& bytes);
    /// Writes the central directory and closes the file.
    void finish();

private:
    struct Entry {
        QByteArray name;
        quint32 crc;
        quint32 size;
        quint32 externalAttributes;
        quint32 offset;
        QByteArray extraField;
    };

    void addEntry(const QByteArray& name, const QByteArray& data, quint32 unixMode);
    void addEntry(const QByteArray& name, const QByteArray& localName, const QByteArray& extraField,
                  const QByteArray& data, quint32 unixMode, bool listed);
    void write(const QByteArray& bytes);
    static void putSharedHeaderFields(QByteArray& out, const Entry& entry);

    QFile file_;
    std::vector<Entry> entries_;
    quint64 written_ = 0;
};

} // namespace TestSupport
