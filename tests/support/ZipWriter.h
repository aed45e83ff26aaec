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
    /// Writes the central directory and closes the file.
    void finish();

private:
    struct Entry {
        QByteArray name;
        quint32 crc;
        quint32 size;
        quint32 externalAttributes;
        quint32 offset;
    };

    void addEntry(const QByteArray& name, const QByteArray& data, quint32 unixMode);
    void write(const QByteArray& bytes);
    static void putSharedHeaderFields(QByteArray& out, const Entry& entry);

    QFile file_;
    std::vector<Entry> entries_;
    quint64 written_ = 0;
};

} // namespace TestSupport
