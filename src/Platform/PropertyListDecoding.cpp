/*
 * Checks UTF-16 text one code unit at a time, accepting a high surrogate only when a low one
 * follows and stepping over the pair.
 */
#include "Platform/PropertyListDecoding.h"

namespace Platform::PropertyList {

bool isAcceptableText(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit.isNull())
            return false;
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (unit.isSurrogate())
            return false;
    }
    return true;
}

} // namespace Platform::PropertyList
