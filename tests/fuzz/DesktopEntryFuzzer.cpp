// Desktop entries and the user's mimeapps.list, checked against GLib's own reading of them.
// Input, used three ways: a desktop entry as the hub reads its autostart entry; the user's
// mimeapps.list that the scheme registration rewrites; a program path the hub writes into an
// Exec line (after a leading '/').

#include "FuzzInput.h"
#include "Platform/DesktopEntry.h"
#include "Platform/MimeAppsList.h"

#include <glib.h>

#include <QList>

#include <memory>
#include <optional>
#include <system_error>

namespace {

const QByteArray defaultsGroup = "[Default Applications]";
const QByteArray defaultsGroupName = "Default Applications";
const QByteArray mimeType = "x-scheme-handler/kelvoapps";
const QByteArray handler = "labs.kelvo.apps.desktop";
const QByteArray url = "kelvoapps://account?state=a%20b&code=c";

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

KeyFile loaded(const QByteArray& text) {
    KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), text.constData(), gsize(text.size()), G_KEY_FILE_NONE,
                                   nullptr))
        return nullptr;
    return file;
}

std::optional<QByteArray> stringValue(GKeyFile* file, const char* group, const char* key) {
    gchar* value = g_key_file_get_string(file, group, key, nullptr);
    if (!value)
        return std::nullopt;
    QByteArray text(value);
    g_free(value);
    return text;
}

std::optional<QList<QByteArray>> shellWords(const QByteArray& command) {
    gint count = 0;
    gchar** words = nullptr;
    if (!g_shell_parse_argv(command.constData(), &count, &words, nullptr))
        return std::nullopt;
    QList<QByteArray> result;
    for (gint index = 0; index < count; ++index)
        result.append(words[index]);
    g_strfreev(words);
    return result;
}

// Field codes as a desktop expands them when it starts the entry with `url`.
QByteArray expanded(const QByteArray& exec) {
    QByteArray result;
    for (qsizetype index = 0; index < exec.size(); ++index) {
        if (exec[index] != '%' || index + 1 == exec.size()) {
            result += exec[index];
            continue;
        }
        const char code = exec[++index];
        if (code == '%')
            result += '%';
        else if (code == 'u') {
            gchar* quoted = g_shell_quote(url.constData());
            result += quoted;
            g_free(quoted);
        }
    }
    return result;
}

void checkEntryReading(const QByteArray& entry) {
    for (const QString& key : {QStringLiteral("Exec"), QStringLiteral("Hidden")}) {
        const auto value = Platform::DesktopEntry::value(entry, key);
        if (value)
            Fuzz::require(!value->contains(u'\n') && *value == value->trimmed());
    }
}

// A desktop looks the program up in the raw Exec line, then starts the expanded one.
void checkExecLine(const QString& program) {
    QString exec;
    try {
        exec = Platform::DesktopEntry::execValue(program, QStringLiteral("%u"));
    } catch (const std::system_error& error) {
        Fuzz::require(error.code() == std::errc::illegal_byte_sequence);
        return;
    }
    const KeyFile file = loaded("[Desktop Entry]\nExec=" + exec.toUtf8() + "\n");
    Fuzz::require(file != nullptr);
    const auto command = stringValue(file.get(), "Desktop Entry", "Exec");
    Fuzz::require(command.has_value());
    const QByteArray path = program.toUtf8();
    const auto lookedUp = shellWords(*command);
    Fuzz::require(lookedUp && !lookedUp->isEmpty());
    Fuzz::require(lookedUp->first() == (path.contains('%') ? QByteArray("/bin/sh") : path));
    const auto started = shellWords(expanded(*command));
    Fuzz::require(started.has_value());
    const QList<QByteArray> expected =
        path.contains('%') ? QList<QByteArray>{"/bin/sh", "-c", "exec \"$0\" \"$@\"", path, url}
                           : QList<QByteArray>{path, url};
    Fuzz::require(*started == expected);
}

// A line as GLib reads it: without a CRLF's carriage return, up to a NUL byte, without the
// blanks at its start (GLib's blanks leave out the vertical tab).
bool isGLibBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

QByteArray asRead(const QByteArray& line) {
    QByteArray read = line.endsWith('\r') ? line.chopped(1) : line;
    read = read.left(read.indexOf('\0') < 0 ? read.size() : read.indexOf('\0'));
    while (!read.isEmpty() && isGLibBlank(read.front()))
        read.remove(0, 1);
    return read;
}

// The group a header opens as GLib reads it: '[', a name, ']', then nothing but blanks, tabs and
// UTF-8 continuation bytes, which GLib steps over.
std::optional<QByteArray> groupOf(const QByteArray& line) {
    const QByteArray read = asRead(line);
    const qsizetype close = read.indexOf(']');
    if (!read.startsWith('[') || close < 0)
        return std::nullopt;
    for (const char c : read.mid(close + 1)) {
        if (c != ' ' && c != '\t' && (uchar(c) & 0xc0) != 0x80)
            return std::nullopt;
    }
    return read.mid(1, close - 1);
}

// The key a line sets as GLib reads it: up to the '=', blanks before it dropped.
std::optional<QByteArray> keyOf(const QByteArray& line) {
    const QByteArray read = asRead(line);
    const qsizetype equals = read.indexOf('=');
    if (equals < 0)
        return std::nullopt;
    QByteArray key = read.left(equals);
    while (!key.isEmpty() && isGLibBlank(key.back()))
        key.chop(1);
    return key;
}

void checkListRewrite(const QByteArray& list) {
    const QByteArray rewritten = Platform::MimeAppsList::withDefault(list, mimeType, handler);
    Fuzz::require(rewritten.endsWith('\n'));
    const QByteArray again = Platform::MimeAppsList::withDefault(rewritten, mimeType, handler);
    // Only our line is new; only lines that would override it are gone.
    const QByteArray entry = mimeType + '=' + handler + ';';
    QList<QByteArray> after = rewritten.split('\n');
    after.removeLast();
    // Ours is the first line for the type in the first defaults group.
    qsizetype ours = -1;
    bool inFirstDefaults = false;
    for (qsizetype index = 0, defaultsSeen = 0; index < after.size() && ours < 0; ++index) {
        if (const auto group = groupOf(after[index]))
            inFirstDefaults = *group == defaultsGroupName && defaultsSeen++ == 0;
        else if (inFirstDefaults && after[index] == entry)
            ours = index;
    }
    Fuzz::require(ours >= 0);
    after.removeAt(ours);
    // Blank lines at the end of the list are not kept: compared without them on both sides.
    while (!after.isEmpty() && after.last().isEmpty())
        after.removeLast();
    QList<QByteArray> before = list.split('\n');
    while (!before.isEmpty() && before.last().isEmpty())
        before.removeLast();
    bool inDefaults = false;
    bool hasDefaults = false;
    QList<QByteArray> kept;
    for (const QByteArray& line : before) {
        if (const auto group = groupOf(line)) {
            inDefaults = *group == defaultsGroupName;
            hasDefaults = hasDefaults || inDefaults;
        } else if (inDefaults && keyOf(line) == mimeType) {
            continue;
        }
        kept.append(line);
    }
    while (!kept.isEmpty() && kept.last().isEmpty())
        kept.removeLast();
    if (!hasDefaults) {
        if (!kept.isEmpty())
            kept.append(QByteArray());
        kept.append(defaultsGroup);
    }
    Fuzz::require(after == kept);
    Fuzz::require(again == rewritten);
    // Wherever GLib can read the list, it finds our handler as the default.
    if (const KeyFile file = loaded(rewritten))
        Fuzz::require(stringValue(file.get(), "Default Applications", mimeType.constData()) ==
                      entry.mid(mimeType.size() + 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = Fuzz::bytes(data, size);
    checkEntryReading(bytes);
    checkListRewrite(bytes);
    checkExecLine(QLatin1Char('/') + Fuzz::utf8(data, size));
    return 0;
}
