#include "Platform/MimeAppsList.h"

#include <QList>

namespace Platform::MimeAppsList {
namespace {

const QByteArray defaultsGroup = "[Default Applications]";

// A line as desktops read it: GLib takes each line as a C string, so it ends at a NUL byte,
// and drops the carriage return of a CRLF ending.
QByteArray asRead(const QByteArray& line) {
    QByteArray read = line.left(line.indexOf('\0') < 0 ? line.size() : line.indexOf('\0'));
    if (read.endsWith('\r'))
        read.chop(1);
    return read.trimmed();
}

bool isGroupHeader(const QByteArray& line) {
    return asRead(line).startsWith('[');
}

// Desktops read a line's key up to the '=', blanks around it ignored.
bool namesType(const QByteArray& line, const QByteArray& mimeType) {
    const QByteArray read = asRead(line);
    const qsizetype equals = read.indexOf('=');
    return equals >= 0 && read.left(equals).trimmed() == mimeType;
}

void removeTrailingEmptyLines(QList<QByteArray>& lines) {
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
}

} // namespace

QByteArray withDefault(const QByteArray& list, const QByteArray& mimeType, const QByteArray& desktopFileName) {
    const QByteArray entry = mimeType + '=' + desktopFileName + ';';
    const QList<QByteArray> lines = list.split('\n');

    QList<QByteArray> result;
    result.reserve(lines.size() + 3);
    qsizetype firstDefaults = -1;
    bool inDefaults = false;
    bool inFirstDefaults = false;
    bool written = false;
    for (const QByteArray& line : lines) {
        if (isGroupHeader(line)) {
            inDefaults = asRead(line) == defaultsGroup;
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
