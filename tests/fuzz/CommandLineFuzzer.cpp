// The arguments of other users' and this user's processes, read from /proc/<pid>/cmdline by
// the running-app rule, and the bundles that an argument's path lies in. Any process can
// put any bytes there.
// Input: a cmdline image (NUL-separated arguments, the last NUL optional).

#include "FuzzInput.h"
#include "Platform/RunningApplications.h"

#include <QFile>

namespace {

using Platform::RunningApplications::bundlesHolding;
using Platform::RunningApplications::splitCommandLine;

// Each bundle found is a folder named "<name>.app" that the path really lies in, nearest first.
void checkBundles(const QByteArray& argument) {
    const QString path = QFile::decodeName(argument);
    const QStringList bundles = bundlesHolding(path);
    qsizetype previousLength = path.size();
    for (const QString& bundle : bundles) {
        Fuzz::require(bundle.endsWith(QLatin1String(".app")) && bundle.size() > 5);
        Fuzz::require(bundle.startsWith(QLatin1Char('/')) && path.startsWith(bundle + QLatin1Char('/')));
        Fuzz::require(bundle.size() < previousLength);
        Fuzz::require(!bundle.split(QLatin1Char('/')).mid(1).contains(QStringLiteral("..")));
        previousLength = bundle.size();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray image = Fuzz::bytes(data, size);
    const QList<QByteArray> arguments = splitCommandLine(image);
    // The arguments are the image: joined with NULs they give it back, less a last NUL.
    QByteArray joined = arguments.join('\0');
    if (!arguments.isEmpty() && image.endsWith('\0'))
        joined.append('\0');
    Fuzz::require(joined == image);
    for (const QByteArray& argument : arguments) {
        Fuzz::require(!argument.contains('\0'));
        checkBundles(argument);
    }
    return 0;
}
