// The arguments of this user's processes, read from /proc/<pid>/cmdline by the running-app
// rule: the bundles that an argument's path lies in, and the script an interpreter runs. Any
// process can put any bytes there.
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

// Read as each kind of interpreter reads it, the script is an argument after the first, or
// the end of one (a value joined to its option), or empty (an option's missing value).
void checkScript(const QList<QByteArray>& arguments) {
    using Platform::ScriptInterpreter::Script;
    for (const char* interpreter : {"bash", "fish", "python3.11", "node", "java", "php", "lua", "tclsh"}) {
        const auto script = Platform::ScriptInterpreter::scriptOf(interpreter, arguments);
        Fuzz::require(script.has_value());
        if (script->source != Script::Source::file || script->path.isEmpty())
            continue;
        Fuzz::require(
            std::any_of(arguments.begin() + std::min<qsizetype>(1, arguments.size()), arguments.end(),
                        [&](const QByteArray& argument) { return argument.endsWith(script->path); }));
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
    checkScript(arguments);
    return 0;
}
