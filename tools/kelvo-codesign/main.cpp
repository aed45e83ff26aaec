// kelvo-codesign: checks and makes the code signatures of app bundles.
//
//   kelvo-codesign --verify [--deep] [--strict] <bundle>
//   kelvo-codesign --sign --cert <leaf.pem> --key <key.pem> [--chain <intermediates.pem>] <bundle>
//
// Verification is always deep and strict: exit status 0 only when the signature verifies
// with the certificate it embeds and the bundle holds exactly what its manifest lists.
// Any signer passes here; who signed is the requirement check's business, not the tool's.
// Exit status 1: the bundle failed; 2: the command line is wrong.

#include "Platform/CodeSignature.h"

#include <QFile>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

enum class Mode { verify, sign };

struct Command {
    Mode mode = Mode::verify;
    std::string bundle;
    Platform::CodeSignature::SigningFiles files;
};

constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

void printUsage() {
    std::fputs(
        "usage: kelvo-codesign --verify [--deep] [--strict] <bundle>\n"
        "       kelvo-codesign --sign --cert <leaf.pem> --key <key.pem> [--chain <chain.pem>] <bundle>\n",
        stderr);
}

QString fromArgument(const std::string& argument) {
    return QFile::decodeName(QByteArray::fromStdString(argument));
}

// Reads the value after an option into `target`; false when it is missing or given twice.
bool takeValue(const std::vector<std::string>& arguments, size_t& index, QString& target) {
    if (index + 1 >= arguments.size() || !target.isEmpty())
        return false;
    target = fromArgument(arguments[++index]);
    return !target.isEmpty();
}

std::optional<Command> parse(const std::vector<std::string>& arguments) {
    Command command;
    std::optional<Mode> mode;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        bool ok = true;
        if (argument == "--verify" || argument == "--sign") {
            ok = !mode;
            mode = argument == "--verify" ? Mode::verify : Mode::sign;
        } else if (argument == "--deep" || argument == "--strict") {
            continue;
        } else if (argument == "--cert") {
            ok = takeValue(arguments, i, command.files.certificate);
        } else if (argument == "--key") {
            ok = takeValue(arguments, i, command.files.key);
        } else if (argument == "--chain") {
            ok = takeValue(arguments, i, command.files.chain);
        } else if (argument.rfind("-", 0) == 0 || !command.bundle.empty()) {
            ok = false;
        } else {
            command.bundle = argument;
        }
        if (!ok)
            return std::nullopt;
    }
    if (!mode || command.bundle.empty())
        return std::nullopt;
    command.mode = *mode;
    const bool hasSigningFiles = !command.files.certificate.isEmpty() && !command.files.key.isEmpty();
    const bool hasAnySigningFile = hasSigningFiles || !command.files.certificate.isEmpty() ||
                                   !command.files.key.isEmpty() || !command.files.chain.isEmpty();
    if (command.mode == Mode::sign ? !hasSigningFiles : hasAnySigningFile)
        return std::nullopt;
    return command;
}

int run(const Command& command) {
    const QString bundle = fromArgument(command.bundle);
    try {
        if (command.mode == Mode::sign)
            Platform::CodeSignature::sign(bundle, command.files);
        else
            Platform::CodeSignature::verifySeal(bundle);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", command.bundle.c_str(), error.what());
        return exitFailed;
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto command = parse(arguments);
    if (!command) {
        printUsage();
        return exitUsage;
    }
    return run(*command);
}
