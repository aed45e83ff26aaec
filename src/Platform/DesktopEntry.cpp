#include "Platform/DesktopEntry.h"

#include "Platform/Errors.h"

#include <QStringList>

#include <cerrno>

namespace Platform::DesktopEntry {
namespace {

const QString shellProgram = QStringLiteral("/bin/sh");
// "$0" is the program's path, "$@" what the desktop appends.
const QString shellCommand = QStringLiteral("exec \"$0\" \"$@\"");

bool isWritable(QChar c) {
    if (c == QChar::ReplacementCharacter)
        return false;
    return c == u'\t' || c == u'\n' || c == u'\r' || (c.unicode() >= 0x20 && c.unicode() != 0x7f);
}

// One argument in double quotes, as the Exec key's quoting rules ask.
QString quoted(const QString& argument) {
    QString text = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            text += u'\\';
        text += c;
    }
    return text + u'"';
}

// `text` as a string value: the general escapes, then '%' as the field code "%%".
QString stringValue(const QString& text) {
    QString value;
    for (const QChar c : text) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else if (c == u'%')
            value += QStringLiteral("%%");
        else
            value += c;
    }
    return value;
}

QString argument(const QString& text) {
    return stringValue(quoted(text));
}

bool isPlain(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'/' ||
           c == u'.' || c == u'_' || c == u'-' || c == u'+';
}

// Every ASCII character that is not plain behind a backslash, as one string value. dex keeps
// the backslash of an escape inside quotes and xdg-open's generic mode keeps the quotes, but
// both read an escape outside quotes as GLib, KDE and a shell do; no launcher gives a
// character beyond ASCII a meaning.
QString escaped(const QString& argument) {
    QString text;
    for (const QChar c : argument) {
        if (c.unicode() < 0x80 && !isPlain(c))
            text += u'\\';
        text += c;
    }
    return stringValue(text);
}

} // namespace

void requireNameable(const QString& program) {
    for (const QChar c : program) {
        if (!isWritable(c))
            Kelvo::throwSystemError(EILSEQ, QStringLiteral("A desktop entry cannot name “%1”").arg(program));
    }
}

QString execValue(const QString& program, const QString& fieldCodes) {
    requireNameable(program);
    QStringList words;
    if (program.contains(u'%'))
        words << shellProgram << QStringLiteral("-c") << argument(shellCommand) << argument(program);
    else if (program.contains(u'\n') || program.contains(u'\r') || program.contains(u'\t'))
        words << argument(program);
    else
        words << escaped(program);
    if (!fieldCodes.isEmpty())
        words << fieldCodes;
    return words.join(u' ');
}

std::optional<QString> value(const QByteArray& entry, const QString& key) {
    bool inMainGroup = false;
    for (const QString& rawLine : QString::fromUtf8(entry).split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

} // namespace Platform::DesktopEntry
