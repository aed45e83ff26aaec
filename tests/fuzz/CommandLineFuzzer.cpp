// The arguments of this user's processes, read from /proc/<pid>/cmdline by the running-app
// rule: the bundles that an argument's path lies in, and the files an interpreter runs code
// from. Any process can put any bytes there.
// Input: a cmdline image (NUL-separated arguments, the last NUL optional).

#include "FuzzInput.h"
#include "Platform/RunningApplications.h"
#include "Platform/ScriptInterpreter.h"

#include <QFile>

#include <algorithm>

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

// Where `file` ends `argument`, or ends one of the ':'-separated entries of a class path in it.
bool endsAnEntryOf(const QByteArray& argument, const QByteArray& file) {
    for (qsizetype at = argument.indexOf(file); at >= 0; at = argument.indexOf(file, at + 1)) {
        const qsizetype end = at + file.size();
        if (end == argument.size() || argument.at(end) == ':')
            return true;
    }
    return false;
}

// Read as each kind of interpreter reads it, each file of the program is not empty and ends an
// argument after the first (a value may be joined to its option) or an entry of one.
void checkProgram(const QList<QByteArray>& arguments) {
    for (const char* interpreter : {"bash", "fish", "awk", "python3.11", "perl", "ruby", "node", "java",
                                    "php", "lua", "tclsh", "busybox"}) {
        const auto program = Platform::ScriptInterpreter::programOf(interpreter, arguments);
        // busybox runs an interpreter only when its applet is one.
        Fuzz::require(program.has_value() || QByteArrayView(interpreter) == "busybox");
        if (!program)
            continue;
        for (const QByteArray& file : program->files) {
            Fuzz::require(!file.isEmpty());
            Fuzz::require(
                std::any_of(arguments.begin() + std::min<qsizetype>(1, arguments.size()), arguments.end(),
                            [&](const QByteArray& argument) { return endsAnEntryOf(argument, file); }));
        }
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
    checkProgram(arguments);
    return 0;
}
