#pragma once
// Which program an interpreter process runs, read from its executable's name and its
// arguments the way the interpreter itself reads them.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace Platform::ScriptInterpreter {

/// Where an interpreter takes the program it runs from. Neither files nor standard input: an
/// inline program (`sh -c …`) or one found by name (`python3 -m …`), whose other arguments
/// are data.
struct Program {
    /// The files its code is read from, as it was given them (perhaps relative): its script,
    /// each of awk's program files, or each folder and archive on java's class path.
    QList<QByteArray> files;
    /// The program is read from the interpreter's standard input.
    bool fromStandardInput = false;

    friend bool operator==(const Program&, const Program&) = default;
};

/// Whether `executableName` (a file name, no folder) is a known interpreter's: a shell, awk,
/// python, perl, ruby, node, java, php, lua, tcl, or busybox, with or without a version
/// ("python3.11", "tclsh8.6").
bool isInterpreter(QByteArrayView executableName);

/// The program the interpreter `executableName` runs with `arguments` (argv, its own name
/// first). Nothing when `executableName` is not an interpreter's, nor for busybox when the
/// applet it runs is not one.
std::optional<Program> programOf(QByteArrayView executableName, const QList<QByteArray>& arguments);

} // namespace Platform::ScriptInterpreter
