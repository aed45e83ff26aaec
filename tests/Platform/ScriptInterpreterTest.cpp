// Which program an interpreter runs, read from its command line as the interpreter reads it.
#include "Platform/ScriptInterpreter.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

using namespace Platform::ScriptInterpreter;

namespace {

struct CommandLineCase {
    const char* description;
    QByteArray executableName;
    QList<QByteArray> arguments;
    std::optional<Script> script;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.description;
}

Script file(const char* path) {
    return {Script::Source::file, path};
}
const Script standardInput{Script::Source::standardInput, {}};
const Script inlineProgram{Script::Source::none, {}};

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
    {"long option with a value", "bash", {"bash", "--rcfile", "rc", "run.sh"}, file("run.sh")},
    {"versioned python on a script",
     "python3.11",
     {"/usr/bin/python3", "-u", "-B", "main.py"},
     file("main.py")},
    {"python -W value is not the script", "python3", {"python3", "-W", "ignore", "main.py"}, file("main.py")},
    {"python -m names a module", "python3", {"python3", "-m", "http.server", "/a/B.app/x.py"}, inlineProgram},
    {"python -c names no file", "python3", {"python3", "-c", "pass", "/a/B.app/x.py"}, inlineProgram},
    {"python dash reads standard input", "python3", {"python3", "-"}, standardInput},
    {"perl -e is inline", "perl", {"perl", "-e", "1", "/a/B.app/x.pl"}, inlineProgram},
    {"perl on a script", "perl5.36.0", {"perl", "-w", "x.pl"}, file("x.pl")},
    {"ruby -I takes a value", "ruby3.1", {"ruby", "-I", "lib", "app.rb"}, file("app.rb")},
    {"node --require takes a value", "node", {"node", "--require", "hook.js", "app.js"}, file("app.js")},
    {"node --eval is inline", "nodejs", {"nodejs", "--eval=1", "app.js"}, inlineProgram},
    {"java -jar names the program",
     "java",
     {"java", "-cp", "x.jar", "-jar", "app.jar", "a"},
     file("app.jar")},
    {"php -f names the program", "php8.2", {"php", "-d", "x=1", "-f", "app.php"}, file("app.php")},
    {"lua -e runs before the script", "lua5.4", {"lua", "-e", "x=1", "app.lua"}, file("app.lua")},
    {"tclsh with an encoding", "tclsh8.6", {"tclsh", "-encoding", "utf-8", "app.tcl"}, file("app.tcl")},
    {"not an interpreter", "tail", {"tail", "-f", "/a/B.app/Contents/Info.plist"}, std::nullopt},
    {"a name that merely starts like one", "shred", {"shred", "/a/B.app/x"}, std::nullopt},
    {"a version must be digits", "python3-config", {"python3-config", "/a/B.app/x"}, std::nullopt},
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, FindsTheProgramTheInterpreterRuns) {
    const CommandLineCase& c = GetParam();
    EXPECT_EQ(scriptOf(c.executableName, c.arguments), c.script);
    EXPECT_EQ(isInterpreter(c.executableName), c.script.has_value());
}

INSTANTIATE_TEST_SUITE_P(Read, CommandLineTest, ::testing::ValuesIn(commandLineCases),
                         CaseNames::ByDescription());

} // namespace
