#include "Platform/MimeAppsList.h"

#include <QList>

#include <optional>

namespace Platform::MimeAppsList {
namespace {

const QByteArray defaultsGroup = "[Default Applications]";
const QByteArray defaultsGroupName = "Default Applications";

// Blanks as GLib's key-file reader skips them: not the vertical tab.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isContinuationByte(char c) {
    return (uchar(c) & 0xc0) == 0x80;
}

// A line as desktops read it: GLib drops the carriage return of a CRLF ending, takes the line
// as a C string, so it ends at a NUL byte, and skips the blanks at its start.
QByteArray asRead(const QByteArray& line) {
    QByteArray read = line.endsWith('\r') ? line.chopped(1) : line;
    if (const qsizetype nul = read.indexOf('\0'); nul >= 0)
        read.truncate(nul);
    qsizetype start = 0;
    while (start < read.size() && isBlank(read[start]))
        ++start;
    return read.mid(start);
}

// The group a header line opens, as GLib reads it: what lies between '[' and the first ']'.
// After the ']' GLib accepts blanks and tabs, and steps over UTF-8 continuation bytes as part of
// the character before them, so "[Default Applications]\x9c" opens the defaults group too.
std::optional<QByteArray> groupName(const QByteArray& line) {
    const QByteArray read = asRead(line);
    const qsizetype close = read.indexOf(']');
    if (!read.startsWith('[') || close < 0)
        return std::nullopt;
    for (const char c : read.mid(close + 1)) {
        if (c != ' ' && c != '\t' && !isContinuationByte(c))
            return std::nullopt;
    }
    return read.mid(1, close - 1);
}

// Desktops read a line's key up to the '=', without the blanks before it.
bool namesType(const QByteArray& line, const QByteArray& mimeType) {
    const QByteArray read = asRead(line);
    qsizetype end = read.indexOf('=');
    if (end < 0)
        return false;
    while (end > 0 && isBlank(read[end - 1]))
        --end;
    return read.left(end) == mimeType;
}

void removeTrailingEmptyLines(QList<QByteArray>& lines) {
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
}

} // namespace

QByteArray withDefault(const QByteArray& list, const QByteArray& mimeType,
                       const QByteArray& desktopFileName) {
    const QByteArray entry = mimeType + '=' + desktopFileName + ';';
    const QList<QByteArray> lines = list.split('\n');

    QList<QByteArray> result;
    result.reserve(lines.size() + 3);
    qsizetype firstDefaults = -1;
    bool inDefaults = false;
    bool inFirstDefaults = false;
    bool written = false;
    for (const QByteArray& line : lines) {
        if (const auto group = groupName(line)) {
            // GLib merges every group of the same name into one.
            inDefaults = *group == defaultsGroupName;
            inFirstDefaults = inDefaults && firstDefaults < 0;
            if (inFirstDefaults)
                firstDefaults = result.size();
            result.append(line);
        } else if (!inDefaults || !namesType(line, mimeType)) {
            result.append(line);
        } else if (inFirstDefaults && !written) {
            // The first line for the type in the first defaults group: replaced in place.
            result.append(entry);
            written = true;
        }
        // Any other line for the type in a defaults group would override ours: dropped.
    }
    // Also where a dropped line ended the list: a second rewrite then finds the same text.
    removeTrailingEmptyLines(result);
    if (!written && firstDefaults >= 0) {
        result.insert(firstDefaults + 1, entry);
    } else if (!written) {
        if (!result.isEmpty())
            result.append(QByteArray());
        result.append(defaultsGroup);
        result.append(entry);
    }
    return result.join('\n') + '\n';
}

} // namespace Platform::MimeAppsList
