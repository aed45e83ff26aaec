#pragma once
// The names a zip archive's extraction will create, read byte for byte from the archive's
// own records rather than from a tool's printed listing, which escapes or re-encodes names.

#include <QByteArray>
#include <QString>

#include <vector>

namespace KelvoSelfUpdater::ZipListing {

/// Every entry name of the archive at `archive`, byte-exact, in archive order.
///
/// The archive must be a plain single-disk zip laid out without gaps or hidden parts: its
/// entries lie back to back from the first byte, in the central directory's order, the
/// central directory follows them and the end record follows that, its comment ending the
/// file. Each entry's local header must carry exactly the central directory's name, and an
/// Info-ZIP Unicode path field, wherever present, that same name again. So whichever record
/// an extracting tool takes a name from, it takes the one returned here.
///
/// Anything else (another layout, a name that differs between records, Zip64 records, an
/// extra field that overruns its record, a truncated archive) throws
/// KelvoManagedInstallError::unsafeArchive. An archive that cannot be opened or read throws
/// std::system_error.
std::vector<QByteArray> entryNames(const QString& archive);

} // namespace KelvoSelfUpdater::ZipListing
