#include "Platform/ScriptInterpreter.h"

#include <algorithm>
#include <initializer_list>

namespace Platform::ScriptInterpreter {
namespace {

// What an option takes. Short options may be clustered ("-xe"), as getopt reads them; long
// options ("--name", "--name=value") and word options ("-jar") are matched whole.
enum class Takes {
    /// Nothing: a flag, after which the cluster goes on.
    nothing,
    /// The rest of the cluster, else the next argument (getopt's "o:"); a long option's
    /// value follows '=' or is the next argument.
    value,
    /// The rest of the cluster, if any, never the next argument (getopt's "o::"); a long
    /// option's value only follows '='.
    attachedValue,
    /// The octal digits that follow; the cluster goes on ("-l015n").
    octalDigits,
    /// Octal digits, or 'x' and hexadecimal digits ("-0777", "-0x1FF"); the cluster goes on.
    number,
    /// The one character that follows ("-Ku"); the cluster goes on.
    oneCharacter,
};

// What an option says of the program.
enum class Means {
    /// Nothing: a setting of the interpreter's own.
    setting,
    /// The program is inline, or a module found by name: no file runs. Reading ends.
    inlineProgram,
    /// The option's value is the program's file, and its only one. Reading ends.
    programFile,
    /// The program is read from standard input. Reading ends.
    standardInput,
    /// The option's value is one file of the program; more options may follow.
    programPart,
    /// The option's value lists, separated by ':', folders and archives code is loaded from.
    codePath,
};

struct Option {
    /// "e" for -e; "--eval"; "-jar" where options are words.
    QByteArrayView name;
    Takes takes = Takes::nothing;
    Means means = Means::setting;
};

// How the first argument that is not an option is read. Reading ends there.
enum class Operand {
    /// The program's file; with none, the program is read from standard input.
    programFile,
    /// The program's text, or data once an option gave the program (awk): never a file.
    programText,
    /// The main class, found on the class path, or a source file ending in ".java" (java).
    className,
};

// What a lone "-" means.
enum class LoneDash { standardInput, endOfOptions, operand };

// How one family of interpreters reads its command line, from its manual.
struct Family {
    std::initializer_list<QByteArrayView> names;
    std::initializer_list<Option> options = {};
    Operand operand = Operand::programFile;
    LoneDash loneDash = LoneDash::standardInput;
    /// Options are whole words after a single dash ("-jar", "-classpath").
    bool wordOptions = false;
    /// "+o name" sets an option as "-o name" does.
    bool plusOptions = false;
};

using enum Takes;
using enum Means;

const Family families[] = {
    {.names = {"sh", "bash", "dash", "ash", "hush", "zsh", "ksh", "ksh93", "mksh", "yash", "csh", "tcsh"},
     .options = {{"c", nothing, inlineProgram},
                 {"s", nothing, standardInput},
                 {"o", value},
                 {"O", value},
                 {"--rcfile", value},
                 {"--init-file", value}},
     .loneDash = LoneDash::endOfOptions,
     .plusOptions = true},
    {.names = {"fish"},
     .options = {{"c", value, inlineProgram},
                 {"--command", value, inlineProgram},
                 {"C", value},
                 {"--init-command", value},
                 {"d", value},
                 {"--debug", value},
                 {"D", value},
                 {"--debug-stack-frames", value},
                 {"f", value},
                 {"--features", value},
                 {"o", value},
                 {"--debug-output", value},
                 {"p", value},
                 {"--profile", value},
                 {"--profile-startup", value}}},
    {.names = {"awk", "gawk", "mawk", "nawk", "original-awk"},
     .options = {{"f", value, programPart},
                 {"--file", value, programPart},
                 {"E", value, programPart},
                 {"--exec", value, programPart},
                 {"i", value, programPart},
                 {"--include", value, programPart},
                 {"e", value},
                 {"--source", value},
                 {"F", value},
                 {"--field-separator", value},
                 {"v", value},
                 {"--assign", value},
                 {"l", value},
                 {"--load", value},
                 {"W", value},
                 {"d", attachedValue},
                 {"D", attachedValue},
                 {"L", attachedValue},
                 {"o", attachedValue},
                 {"p", attachedValue}},
     .operand = Operand::programText,
     .loneDash = LoneDash::operand},
    {.names = {"python", "pypy"},
     .options = {{"c", value, inlineProgram},
                 {"m", value, inlineProgram},
                 {"W", value},
                 {"X", value},
                 {"--check-hash-based-pycs", value}}},
    {.names = {"perl"},
     .options = {{"e", value, inlineProgram},
                 {"E", value, inlineProgram},
                 {"I", value},
                 {"M", attachedValue},
                 {"m", attachedValue},
                 {"C", attachedValue},
                 {"D", attachedValue},
                 {"F", attachedValue},
                 {"i", attachedValue},
                 {"x", attachedValue},
                 {"V", attachedValue},
                 {"0", number},
                 {"l", octalDigits},
                 // The debugger's module, after -d or -dt: "-d:Trace", "-dt:NYTProf=file".
                 {":", attachedValue},
                 {"=", attachedValue}}},
    {.names = {"ruby"},
     .options = {{"e", value, inlineProgram},
                 {"I", value},
                 {"r", value},
                 {"C", value},
                 {"X", value},
                 {"E", value},
                 {"F", attachedValue},
                 {"i", attachedValue},
                 {"x", attachedValue},
                 {"0", octalDigits},
                 {"T", octalDigits},
                 {"W", octalDigits},
                 {"K", oneCharacter},
                 // A warning category, after -W: "-W:no-deprecated".
                 {":", attachedValue},
                 {"--enable", value},
                 {"--disable", value},
                 {"--encoding", value},
                 {"--external-encoding", value},
                 {"--internal-encoding", value},
                 {"--dump", value},
                 {"--backtrace-limit", value}}},
    {.names = {"node", "nodejs"},
     .options = {{"e", value, inlineProgram},
                 {"--eval", value, inlineProgram},
                 {"p", value, inlineProgram},
                 {"--print", value, inlineProgram},
                 {"r", value},
                 {"--require", value},
                 {"C", value},
                 {"--conditions", value},
                 {"--allow-fs-read", value},
                 {"--allow-fs-write", value},
                 {"--build-snapshot-config", value},
                 {"--cpu-prof-dir", value},
                 {"--cpu-prof-interval", value},
                 {"--cpu-prof-name", value},
                 {"--debug-port", value},
                 {"--diagnostic-dir", value},
                 {"--disable-proto", value},
                 {"--disable-warning", value},
                 {"--dns-result-order", value},
                 {"--env-file", value},
                 {"--env-file-if-exists", value},
                 {"--experimental-default-type", value},
                 {"--experimental-loader", value},
                 {"--experimental-policy", value},
                 {"--experimental-sea-config", value},
                 {"--heap-prof-dir", value},
                 {"--heap-prof-interval", value},
                 {"--heap-prof-name", value},
                 {"--heapsnapshot-near-heap-limit", value},
                 {"--heapsnapshot-signal", value},
                 {"--icu-data-dir", value},
                 {"--import", value},
                 {"--input-type", value},
                 {"--inspect-port", value},
                 {"--inspect-publish-uid", value},
                 {"--loader", value},
                 {"--max-http-header-size", value},
                 {"--network-family-autoselection-attempt-timeout", value},
                 {"--openssl-config", value},
                 {"--policy-integrity", value},
                 {"--redirect-warnings", value},
                 {"--report-dir", value},
                 {"--report-directory", value},
                 {"--report-filename", value},
                 {"--report-signal", value},
                 {"--secure-heap", value},
                 {"--secure-heap-min", value},
                 {"--snapshot-blob", value},
                 {"--test-concurrency", value},
                 {"--test-name-pattern", value},
                 {"--test-reporter", value},
                 {"--test-reporter-destination", value},
                 {"--test-shard", value},
                 {"--test-timeout", value},
                 {"--title", value},
                 {"--tls-cipher-list", value},
                 {"--tls-keylog", value},
                 {"--trace-event-categories", value},
                 {"--trace-event-file-pattern", value},
                 {"--trace-require-module", value},
                 {"--unhandled-rejections", value},
                 {"--use-largepages", value},
                 {"--v8-pool-size", value},
                 {"--watch-path", value}}},
    {.names = {"php"},
     .options = {{"r", value, inlineProgram},
                 {"R", value, inlineProgram},
                 {"f", value, programFile},
                 {"F", value, programFile},
                 {"B", value},
                 {"E", value},
                 {"c", value},
                 {"d", value},
                 {"S", value},
                 {"t", value},
                 {"z", value},
                 {"--rf", value},
                 {"--rc", value},
                 {"--re", value},
                 {"--rz", value},
                 {"--ri", value}}},
    // luajit -b saves or lists a program's bytecode: it runs none.
    {.names = {"lua", "luajit"},
     .options =
         {{"e", value}, {"l", value}, {"j", value}, {"O", attachedValue}, {"b", nothing, inlineProgram}}},
    {.names = {"java"},
     .options = {{"-jar", value, programFile},
                 {"-m", value, inlineProgram},
                 {"--module", value, inlineProgram},
                 {"-cp", value, codePath},
                 {"-classpath", value, codePath},
                 {"--class-path", value, codePath},
                 {"-p", value, codePath},
                 {"--module-path", value, codePath},
                 {"--upgrade-module-path", value, codePath},
                 {"--add-modules", value},
                 {"--add-exports", value},
                 {"--add-opens", value},
                 {"--add-reads", value},
                 {"--limit-modules", value},
                 {"--patch-module", value},
                 {"-d", value},
                 {"--describe-module", value},
                 {"--enable-native-access", value},
                 {"--source", value}},
     .operand = Operand::className,
     .wordOptions = true},
    {.names = {"tclsh", "wish"},
     .options = {{"-encoding", value},
                 {"-display", value},
                 {"-geometry", value},
                 {"-name", value},
                 {"-use", value},
                 {"-visual", value},
                 {"-colormap", value}},
     .wordOptions = true},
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

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

bool isHexadecimal(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// How many characters of `text`, from its start, `accepted` accepts.
template <typename Accepts> qsizetype runOf(QByteArrayView text, Accepts accepted) {
    return std::find_if_not(text.begin(), text.end(), accepted) - text.begin();
}

// Reads the command line; `next_` is the index of the argument after the one being read.
class Reader {
public:
    Reader(const Family& family, const QList<QByteArray>& arguments)
        : family_(family), arguments_(arguments) {}

    Program program() {
        while (!finished_ && next_ < arguments_.size()) {
            const QByteArray& argument = arguments_.at(next_++);
            if (argument == "--")
                endOfOptions();
            else if (argument == "-")
                loneDash();
            else if (argument.startsWith('-') && (family_.wordOptions || argument.startsWith("--")))
                wholeOption(argument);
            else if (argument.size() > 1 &&
                     (argument.front() == '-' || (family_.plusOptions && argument.front() == '+')))
                cluster(argument);
            else
                operand(argument);
        }
        if (!finished_ && family_.operand == Operand::programFile)
            program_.fromStandardInput = true;
        return program_;
    }

private:
    const Option* optionNamed(QByteArrayView name) const {
        const auto found = std::find_if(family_.options.begin(), family_.options.end(),
                                        [&](const Option& candidate) { return candidate.name == name; });
        return found == family_.options.end() ? nullptr : found;
    }

    QByteArray takeNext() { return next_ < arguments_.size() ? arguments_.at(next_++) : QByteArray(); }

    void add(const QByteArray& file) {
        if (!file.isEmpty())
            program_.files.append(file);
    }

    void finish() { finished_ = true; }

    void apply(const Option& read, const QByteArray& given) {
        switch (read.means) {
        case setting:
            return;
        case inlineProgram:
            return finish();
        case programFile:
            // java -jar takes every class from the jar and ignores the class path.
            program_.files.clear();
            add(given);
            return finish();
        case standardInput:
            program_.fromStandardInput = true;
            return finish();
        case programPart:
            return add(given);
        case codePath:
            for (const QByteArray& entry : given.split(':'))
                add(entry);
            return;
        }
    }

    void operand(const QByteArray& argument) {
        switch (family_.operand) {
        case Operand::programFile:
            add(argument);
            break;
        case Operand::programText:
            break;
        case Operand::className:
            if (argument.endsWith(".java"))
                add(argument);
            break;
        }
        finish();
    }

    void endOfOptions() {
        if (next_ < arguments_.size())
            operand(arguments_.at(next_++));
    }

    void loneDash() {
        switch (family_.loneDash) {
        case LoneDash::standardInput:
            program_.fromStandardInput = true;
            return finish();
        case LoneDash::endOfOptions:
            return endOfOptions();
        case LoneDash::operand:
            return operand("-");
        }
    }

    // "--name", "--name=value", or a word option ("-jar").
    void wholeOption(const QByteArray& argument) {
        const qsizetype equals = argument.indexOf('=');
        const Option* found =
            optionNamed(equals < 0 ? QByteArrayView(argument) : QByteArrayView(argument).first(equals));
        if (!found)
            return;
        if (equals >= 0)
            apply(*found, argument.sliced(equals + 1));
        else
            apply(*found, found->takes == value ? takeNext() : QByteArray());
    }

    void cluster(const QByteArray& argument) {
        for (qsizetype at = 1; at < argument.size() && !finished_; ++at) {
            const Option* found = optionNamed(QByteArrayView(argument).sliced(at, 1));
            if (!found)
                continue;
            const QByteArrayView rest = QByteArrayView(argument).sliced(at + 1);
            switch (found->takes) {
            case nothing:
                break;
            case value:
                return apply(*found, rest.isEmpty() ? takeNext() : rest.toByteArray());
            case attachedValue:
                return apply(*found, rest.toByteArray());
            case octalDigits:
                at += runOf(rest, isOctal);
                break;
            case number:
                at += rest.startsWith('x') || rest.startsWith('X') ? 1 + runOf(rest.sliced(1), isHexadecimal)
                                                                   : runOf(rest, isOctal);
                break;
            case oneCharacter:
                at += std::min<qsizetype>(rest.size(), 1);
                break;
            }
            apply(*found, {});
        }
    }

    const Family& family_;
    const QList<QByteArray>& arguments_;
    qsizetype next_ = 1;
    bool finished_ = false;
    Program program_;
};

// "/bin/ash" and a login shell's "-ash" name the applet "ash".
QByteArrayView appletName(QByteArrayView argument) {
    argument = argument.sliced(argument.lastIndexOf('/') + 1);
    return argument.startsWith('-') ? argument.sliced(1) : argument;
}

// busybox runs the applet it was started as (through a link such as "ash"), or, started as
// itself, the one its first argument names ("busybox sh script").
std::optional<Program> busyboxProgram(QList<QByteArray> arguments) {
    while (!arguments.isEmpty() && appletName(arguments.front()).startsWith("busybox"))
        arguments.removeFirst();
    const Family* applet = arguments.isEmpty() ? nullptr : familyOf(appletName(arguments.front()));
    if (!applet)
        return std::nullopt;
    return Reader(*applet, arguments).program();
}

bool isBusybox(QByteArrayView executableName) {
    return isNamed(executableName, "busybox");
}

} // namespace

bool isInterpreter(QByteArrayView executableName) {
    return isBusybox(executableName) || familyOf(executableName) != nullptr;
}

std::optional<Program> programOf(QByteArrayView executableName, const QList<QByteArray>& arguments) {
    if (isBusybox(executableName))
        return busyboxProgram(arguments);
    const Family* family = familyOf(executableName);
    if (!family)
        return std::nullopt;
    return Reader(*family, arguments).program();
}

} // namespace Platform::ScriptInterpreter
