#include "Platform/ScriptInterpreter.h"

#include <algorithm>
#include <initializer_list>

namespace Platform::ScriptInterpreter {
namespace {

using Names = std::initializer_list<QByteArrayView>;

// How one family of interpreters reads its command line. Short options may be clustered
// ("-xe") and take their value from the rest of the cluster or the next argument, as
// getopt does; long options ("--name" or "--name=value") are matched whole.
struct Family {
    Names names;
    /// Short options after which the program is inline, or a module found by name.
    QByteArrayView inlineOptions;
    /// Short options that take a value.
    QByteArrayView valueOptions;
    /// Short options that read the program from standard input.
    QByteArrayView standardInputOptions;
    /// Short options whose value is the program's file.
    QByteArrayView scriptOptions;
    Names longInlineOptions = {};
    Names longValueOptions = {};
    Names longScriptOptions = {};
    /// Options are whole words after a single dash ("-jar", "-classpath").
    bool wordOptions = false;
    /// "+o name" sets an option as "-o name" does.
    bool plusOptions = false;
};

const Family families[] = {
    {{"sh", "bash", "dash", "ash", "zsh", "ksh", "ksh93", "mksh", "yash", "csh", "tcsh"},
     "c",
     "oO",
     "s",
     "",
     {},
     {"--rcfile", "--init-file"},
     {},
     false,
     true},
    {{"fish"}, "c", "C", "", "", {"--command"}, {"--init-command"}},
    {{"python", "pypy"}, "cm", "WX", "", "", {}, {"--check-hash-based-pycs"}},
    {{"perl"}, "eE", "", "", ""},
    {{"ruby"}, "e", "ICEr", "", ""},
    {{"node", "nodejs"},
     "ep",
     "r",
     "",
     "",
     {"--eval", "--print"},
     {"--require", "--import", "--loader", "--experimental-loader"}},
    {{"php"}, "rBRE", "cdz", "", "fF"},
    {{"lua", "luajit"}, "", "el", "", ""},
    {{"java"},
     "",
     "",
     "",
     "",
     {"-m", "--module"},
     {"-cp", "-classpath", "--class-path", "-p", "--module-path", "--upgrade-module-path", "--add-modules"},
     {"-jar"},
     true},
    {{"tclsh", "wish"},
     "",
     "",
     "",
     "",
     {},
     {"-encoding", "-display", "-geometry", "-name", "-use", "-visual", "-colormap"},
     {},
     true},
};

// "python3.11" is python: a name followed by nothing or by a version of digits and dots.
bool isNamed(QByteArrayView executableName, QByteArrayView name) {
    if (!executableName.startsWith(name))
        return false;
    const QByteArrayView version = executableName.sliced(name.size());
    return version.isEmpty() || (version.front() >= '0' && version.front() <= '9' &&
                                 std::all_of(version.begin(), version.end(),
                                             [](char c) { return (c >= '0' && c <= '9') || c == '.'; }));
}

const Family* familyOf(QByteArrayView executableName) {
    for (const Family& family : families) {
        for (const QByteArrayView name : family.names)
            if (isNamed(executableName, name))
                return &family;
    }
    return nullptr;
}

bool among(Names names, QByteArrayView name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

Script file(const QByteArray& path) {
    return {Script::Source::file, path};
}

const Script standardInput{Script::Source::standardInput, {}};
const Script inlineProgram{Script::Source::none, {}};

// Reads the command line; `next` is the index of the argument after the one being read.
class Reader {
public:
    Reader(const Family& family, const QList<QByteArray>& arguments)
        : family_(family), arguments_(arguments) {}

    Script script() {
        while (next_ < arguments_.size()) {
            const QByteArray& argument = arguments_.at(next_++);
            if (argument == "-")
                return standardInput;
            if (argument == "--")
                return next_ < arguments_.size() ? file(arguments_.at(next_)) : standardInput;
            std::optional<Script> decided;
            if (family_.wordOptions && argument.startsWith('-'))
                decided = longOption(argument);
            else if (argument.startsWith("--"))
                decided = longOption(argument);
            else if (isShortOptions(argument))
                decided = shortOptions(argument);
            else
                return file(argument);
            if (decided)
                return *decided;
        }
        return standardInput;
    }

private:
    bool isShortOptions(const QByteArray& argument) const {
        return argument.size() > 1 &&
               (argument.front() == '-' || (family_.plusOptions && argument.front() == '+'));
    }

    QByteArray takeValue() { return next_ < arguments_.size() ? arguments_.at(next_++) : QByteArray(); }

    std::optional<Script> named(QByteArrayView name, bool hasValue, const QByteArray& attached) {
        if (among(family_.longInlineOptions, name))
            return inlineProgram;
        if (among(family_.longScriptOptions, name))
            return file(hasValue ? attached : takeValue());
        if (among(family_.longValueOptions, name) && !hasValue)
            takeValue();
        return std::nullopt;
    }

    std::optional<Script> longOption(const QByteArray& argument) {
        const qsizetype equals = argument.indexOf('=');
        if (equals < 0)
            return named(argument, false, {});
        return named(QByteArrayView(argument).first(equals), true, argument.sliced(equals + 1));
    }

    std::optional<Script> shortOptions(const QByteArray& argument) {
        for (qsizetype at = 1; at < argument.size(); ++at) {
            const char option = argument.at(at);
            const QByteArray rest = argument.sliced(at + 1);
            if (family_.inlineOptions.contains(option))
                return inlineProgram;
            if (family_.standardInputOptions.contains(option))
                return standardInput;
            if (family_.scriptOptions.contains(option))
                return file(rest.isEmpty() ? takeValue() : rest);
            if (family_.valueOptions.contains(option)) {
                if (rest.isEmpty())
                    takeValue();
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    const Family& family_;
    const QList<QByteArray>& arguments_;
    qsizetype next_ = 1;
};

} // namespace

bool isInterpreter(QByteArrayView executableName) {
    return familyOf(executableName) != nullptr;
}

std::optional<Script> scriptOf(QByteArrayView executableName, const QList<QByteArray>& arguments) {
    const Family* family = familyOf(executableName);
    if (!family)
        return std::nullopt;
    return Reader(*family, arguments).script();
}

} // namespace Platform::ScriptInterpreter
