// Which program an interpreter runs, read from its command line as the interpreter reads it.
#include "Platform/ScriptInterpreter.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

using namespace Platform::ScriptInterpreter;

namespace {

// One command line to read: the name of the executable file that runs, the arguments as the
// process got them with argument 0 first, and the Program expected from programOf. An empty
// program means none is found, either because the name is no interpreter or, for busybox, because
// the applet named is none or is missing.
struct CommandLineCase {
    const char* description;
    // Can differ from argument 0, which the process sets freely: "dash" runs as "/bin/sh",
    // "python3.11" as "/usr/bin/python3", and busybox as "/usr/local/bin/ash" or "-ash".
    QByteArray executableName;
    // Argument 0 matters for busybox, whose applet comes from the last path part of argument 0 or,
    // when that is busybox itself, from argument 1; a leading dash, as in "-ash", still selects
    // the shell.
    QList<QByteArray> arguments;
    std::optional<Program> program;
};

// gtest finds this overload by argument-dependent lookup and prints a failing case by its
// description instead of as raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.description;
}

// Expected result for a program read from files, in the order the interpreter takes them; the
// second member stays false, unlike in standardInput.
Program files(std::initializer_list<QByteArray> paths) {
    return {paths, false};
}
Program file(const char* path) {
    return files({path});
}
// Expected when the interpreter reads its program from standard input: a shell with no arguments
// or with -s, a busybox login shell, or a lone "-" for python and perl. It names no path even when
// one follows, as after "-s".
const Program standardInput{{}, true};
// Default-constructed, with no path and no standard-input flag; expected when the program is text
// on the command line (-c, -e, -r, --eval, awk's first operand), a python module after -m, or a
// java main class. Paths that follow are then only the program's data and must not be reported.
const Program inlineProgram{};

// Together the cases fix how options are read: an option that takes a value takes the next
// argument when alone ("-W", "ignore") but only the rest of its own argument when attached
// ("-Wignore", "-I/tmp"), so the script after it is still found; in a cluster the letters are read
// in turn, so "-ec" is inline, while perl's -l eats only digits and "-lne" still reaches e; "--"
// and, for shells, a lone "-" end the options; java prefers -jar, then class path entries split at
// colons, then the module path.
const CommandLineCase commandLineCases[] = {
    {"shell on a script", "dash", {"/bin/sh", "/a/B.app/run"}, file("/a/B.app/run")},
    {"bash with clustered and separate options",
     "bash",
     {"bash", "-x", "-e", "run.sh", "-c"},
     file("run.sh")},
    {"bash option taking a value",
     "bash",
     {"bash", "-o", "errexit", "+O", "extglob", "run.sh"},
     file("run.sh")},
    {"shell with an inline program naming a file as data",
     "dash",
     {"sh", "-c", "sleep 300; :", "viewer", "/a/B.app/Contents/Info.plist"},
     inlineProgram},
    {"inline flag inside a cluster", "bash", {"bash", "-ec", "true", "/a/B.app/run"}, inlineProgram},
    {"shell reading standard input explicitly", "dash", {"sh", "-s", "/a/B.app/run"}, standardInput},
    {"shell without arguments reads standard input", "zsh", {"zsh"}, standardInput},
    {"end of options", "bash", {"bash", "--", "-odd name"}, file("-odd name")},
    {"a lone dash ends a shell's options", "dash", {"sh", "-", "/a/B.app/run"}, file("/a/B.app/run")},
    {"long option with a value", "bash", {"bash", "--rcfile", "rc", "run.sh"}, file("run.sh")},
    {"fish -c is inline", "fish", {"fish", "-c", "sleep 300", "/a/B.app/run.fish"}, inlineProgram},
    {"fish --command= is inline",
     "fish",
     {"fish", "--command=sleep 300", "/a/B.app/run.fish"},
     inlineProgram},
    {"fish option taking a value", "fish", {"fish", "-C", "set x 1", "run.fish"}, file("run.fish")},
    {"versioned python on a script",
     "python3.11",
     {"/usr/bin/python3", "-u", "-B", "main.py"},
     file("main.py")},
    {"python -W value is not the script", "python3", {"python3", "-W", "ignore", "main.py"}, file("main.py")},
    {"python -W value attached does not eat the script",
     "python3",
     {"python3", "-Wignore", "main.py"},
     file("main.py")},
    {"python -m names a module", "python3", {"python3", "-m", "http.server", "/a/B.app/x.py"}, inlineProgram},
    {"python -c names no file", "python3", {"python3", "-c", "pass", "/a/B.app/x.py"}, inlineProgram},
    {"python dash reads standard input", "python3", {"python3", "-"}, standardInput},
    {"python on a descriptor's path", "python3", {"python3", "/dev/fd/3"}, file("/dev/fd/3")},
    {"perl -e is inline", "perl", {"perl", "-e", "1", "/a/B.app/x.pl"}, inlineProgram},
    {"perl -wE is inline", "perl", {"perl", "-wE", "say 1", "/a/B.app/x.pl"}, inlineProgram},
    {"perl on a script", "perl5.36.0", {"perl", "-w", "x.pl"}, file("x.pl")},
    {"perl -I folder is not the script",
     "perl",
     {"perl", "-I", "/tmp", "/a/B.app/main.pl"},
     file("/a/B.app/main.pl")},
    {"perl -I with its folder attached, as a #! line gives it",
     "perl",
     {"/usr/bin/perl", "-I/usr/share/perl5", "/a/B.app/main.pl"},
     file("/a/B.app/main.pl")},
    {"perl -I naming a bundle's folder does not run it",
     "perl",
     {"perl", "-I", "/a/Demo.app/Contents/Resources", "/elsewhere/tool.pl"},
     file("/elsewhere/tool.pl")},
    {"perl -I with a bundle's folder attached does not run it",
     "perl",
     {"perl", "-I/a/Demo.app/Contents/Resources", "/elsewhere/tool.pl"},
     file("/elsewhere/tool.pl")},
    {"perl -M takes its module", "perl", {"perl", "-MFile::Temp", "/a/B.app/x.pl"}, file("/a/B.app/x.pl")},
    {"perl -M takes its module's arguments", "perl", {"perl", "-Mfeature=say", "x.pl"}, file("x.pl")},
    {"perl -l takes only digits", "perl", {"perl", "-lne", "print", "/a/B.app/x"}, inlineProgram},
    {"perl -l with digits", "perl", {"perl", "-l015e", "print", "/a/B.app/x"}, inlineProgram},
    {"perl -0 takes octal digits", "perl", {"perl", "-0777n", "x.pl"}, file("x.pl")},
    {"perl -0x takes hexadecimal digits", "perl", {"perl", "-0x1e", "x.pl"}, file("x.pl")},
    {"perl -i takes its extension", "perl", {"perl", "-pi.before", "x.pl"}, file("x.pl")},
    {"perl -x takes its folder", "perl", {"perl", "-x/home/me", "x.pl"}, file("x.pl")},
    {"perl -F takes its pattern", "perl", {"perl", "-F/e/", "-a", "x.pl"}, file("x.pl")},
    {"perl -d takes its module after a colon", "perl", {"perl", "-dt:Trace=level", "x.pl"}, file("x.pl")},
    {"perl -d followed by -e", "perl", {"perl", "-de", "0"}, inlineProgram},
    {"perl -C takes its letters", "perl", {"perl", "-COE", "x.pl"}, file("x.pl")},
    {"perl dash reads standard input", "perl", {"perl", "-w", "-"}, standardInput},
    {"ruby -I takes a value", "ruby3.1", {"ruby", "-I", "lib", "app.rb"}, file("app.rb")},
    {"ruby -F takes its pattern", "ruby", {"ruby", "-Fe", "app.rb"}, file("app.rb")},
    {"ruby -K takes one letter", "ruby", {"ruby", "-Ke", "app.rb"}, file("app.rb")},
    {"ruby -K then -e", "ruby", {"ruby", "-Kue", "1", "/a/B.app/app.rb"}, inlineProgram},
    {"ruby -W takes its category", "ruby", {"ruby", "-W:no-deprecated", "app.rb"}, file("app.rb")},
    {"ruby long option with a value", "ruby", {"ruby", "--encoding", "utf-8", "app.rb"}, file("app.rb")},
    {"ruby -e is inline", "ruby", {"ruby", "-e", "1", "/a/B.app/app.rb"}, inlineProgram},
    {"node --require takes a value", "node", {"node", "--require", "hook.js", "app.js"}, file("app.js")},
    {"node -C takes a condition", "node", {"node", "-C", "dev", "app.js"}, file("app.js")},
    {"node --title takes a title", "node", {"node", "--title", "x", "app.js"}, file("app.js")},
    {"node --eval is inline", "nodejs", {"nodejs", "--eval=1", "app.js"}, inlineProgram},
    {"node -pe is inline", "node", {"node", "-pe", "1", "app.js"}, inlineProgram},
    {"java -jar names the program, and java ignores the class path",
     "java",
     {"java", "-cp", "x.jar", "-jar", "app.jar", "a"},
     file("app.jar")},
    {"java option with a value before -jar",
     "java",
     {"java", "--add-opens", "java.base/java.lang=ALL-UNNAMED", "-jar", "/a/B.app/app.jar"},
     file("/a/B.app/app.jar")},
    {"java class path naming a jar",
     "java",
     {"java", "-cp", "/a/B.app/app.jar", "Main"},
     file("/a/B.app/app.jar")},
    {"java class path of several entries",
     "java",
     {"java", "-Xmx1g", "-classpath", "/usr/share/java/x.jar:/a/B.app/lib/*", "com.example.Main",
      "/c/D.app/x"},
     files({"/usr/share/java/x.jar", "/a/B.app/lib/*"})},
    {"java class path after =",
     "java",
     {"java", "--class-path=/a/B.app/app.jar", "Main"},
     file("/a/B.app/app.jar")},
    {"java module path and module",
     "java",
     {"java", "-p", "/a/B.app/mods", "-m", "app/app.Main"},
     file("/a/B.app/mods")},
    {"java on a source file", "java", {"java", "Main.java"}, file("Main.java")},
    {"java main class names no file", "java", {"java", "-Dx=y", "Main", "/a/B.app/x"}, inlineProgram},
    {"php -f names the program", "php8.2", {"php", "-d", "x=1", "-f", "app.php"}, file("app.php")},
    {"php -f with its file attached", "php", {"php", "-fapp.php"}, file("app.php")},
    {"php -F after -B code", "php", {"php", "-B", "$n=0;", "-F", "app.php"}, file("app.php")},
    {"php -r is inline", "php", {"php", "-r", "echo 1;", "/a/B.app/app.php"}, inlineProgram},
    {"lua -e runs before the script", "lua5.4", {"lua", "-e", "x=1", "app.lua"}, file("app.lua")},
    {"tclsh with an encoding", "tclsh8.6", {"tclsh", "-encoding", "utf-8", "app.tcl"}, file("app.tcl")},
    {"awk -f names the program",
     "awk",
     {"awk", "-f", "/a/B.app/prog.awk", "data"},
     file("/a/B.app/prog.awk")},
    {"gawk with several program files",
     "gawk",
     {"gawk", "-F:", "-f", "lib.awk", "--file=/a/B.app/prog.awk", "-v", "x=1", "data"},
     files({"lib.awk", "/a/B.app/prog.awk"})},
    {"mawk -f with its file attached",
     "mawk",
     {"mawk", "-W", "interactive", "-f/a/B.app/p.awk"},
     file("/a/B.app/p.awk")},
    {"awk program text names no file", "nawk", {"nawk", "{ print }", "/a/B.app/prog.awk"}, inlineProgram},
    {"awk -e program text", "gawk", {"gawk", "-e", "BEGIN { }", "/a/B.app/prog.awk"}, inlineProgram},
    {"busybox sh on a script", "busybox", {"busybox", "sh", "/a/B.app/run.sh"}, file("/a/B.app/run.sh")},
    {"busybox started through an applet's link",
     "busybox",
     {"/usr/local/bin/ash", "-e", "/a/B.app/run.sh"},
     file("/a/B.app/run.sh")},
    {"busybox login shell", "busybox", {"-ash"}, standardInput},
    {"busybox awk -f",
     "busybox",
     {"/bin/busybox", "awk", "-f", "/a/B.app/prog.awk"},
     file("/a/B.app/prog.awk")},
    {"busybox applet that is no interpreter", "busybox", {"busybox", "cat", "/a/B.app/run.sh"}, std::nullopt},
    {"busybox alone", "busybox", {"busybox"}, std::nullopt},
    {"not an interpreter", "tail", {"tail", "-f", "/a/B.app/Contents/Info.plist"}, std::nullopt},
    {"a name that merely starts like one", "shred", {"shred", "/a/B.app/x"}, std::nullopt},
    {"a version must be digits", "python3-config", {"python3-config", "/a/B.app/x"}, std::nullopt},
};

// Runs the test below once for each entry of commandLineCases.
class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

// The same executable name feeds both checks, so "shred", which starts like "sh", and
// "python3-config", whose suffix is no version, must be rejected by both, while versioned names
// such as "python3.11", "perl5.36.0" and "tclsh8.6" must pass.
TEST_P(CommandLineTest, FindsTheProgramTheInterpreterRuns) {
    const CommandLineCase& c = GetParam();
    // Optional equality needs both sides empty, or both set with equal Programs, so a wrong path,
    // a wrong order of files, or a wrong standard-input flag each fails here.
    EXPECT_EQ(programOf(c.executableName, c.arguments), c.program);
    // busybox is an interpreter whichever applet it runs.
    EXPECT_EQ(isInterpreter(c.executableName), c.program.has_value() || c.executableName == "busybox");
}

// gtest requires every instance name to be unique and made of letters, digits and underscores, so
// each description must map through CaseNames::ByDescription to a distinct valid name.
INSTANTIATE_TEST_SUITE_P(Read, CommandLineTest, ::testing::ValuesIn(commandLineCases),
                         CaseNames::ByDescription());

} // namespace
