#pragma once
// Which program an interpreter process runs, read from its executable's name and its
// arguments the way the interpreter itself reads them.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace Platform::ScriptInterpreter {

/// Where an interpreter takes the program it runs from.
struct Script {
    enum class Source {
        /// An inline program (`sh -c …`, `python3 -c …`) or a module found by name
        /// (`python3 -m …`): no file runs, and the other arguments are data.
        none,
        /// The file `path` names, as the interpreter was given it (perhaps relative).
        file,
        /// The interpreter's standard input.
        standardInput,
    };
    Source source = Source::none;
    QByteArray path;

    friend bool operator==(const Script&, const Script&) = default;
};

/// Whether `executableName` (a file name, no folder) is a known interpreter's: a shell,
/// python, perl, ruby, node, java, php, lua or tcl, with or without a version
/// ("python3.11", "tclsh8.6").
bool isInterpreter(QByteArrayView executableName);

/// The program the interpreter `executableName` runs with `arguments` (argv, its own name
/// first). Nothing when `executableName` is not an interpreter's.
std::optional<Script> scriptOf(QByteArrayView executableName, const QList<QByteArray>& arguments);

} // namespace Platform::ScriptInterpreter
