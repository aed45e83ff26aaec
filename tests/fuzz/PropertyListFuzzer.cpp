// Info.plist files, read from apps in the user's folders, from running processes and from a
// downloaded bundle before its signature is checked. Both formats: an input that starts with
// "bplist00" goes to the binary decoder, any other to the XML decoder.
// Input: the file's bytes.

#include "FuzzInput.h"
#include "Platform/PropertyList.h"
#include "Platform/PropertyListDecoding.h"

#include <QVariantList>

#include <QVariantMap>
#include <algorithm>

namespace {

using Platform::PropertyList::DecodingBudget;

struct Totals {
    qint64 values = 0;
    int depth = 0;
};

// Walks what was decoded: every text must be acceptable, and the whole within the budget.
void walk(const QVariant& value, int depth, Totals& totals) {
    ++totals.values;
    totals.depth = std::max(totals.depth, depth);
    Fuzz::require(totals.values <= DecodingBudget::maxValues && depth <= DecodingBudget::maxDepth);
    switch (value.typeId()) {
    case QMetaType::QString:
        Fuzz::require(Platform::PropertyList::isAcceptableText(value.toString()));
        break;
    case QMetaType::QVariantList:
        for (const QVariant& item : value.toList())
            walk(item, depth + 1, totals);
        break;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            Fuzz::require(Platform::PropertyList::isAcceptableText(it.key()));
            walk(it.value(), depth + 1, totals);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto dictionary = Platform::PropertyList::parseDictionary(Fuzz::bytes(data, size));
    if (!dictionary)
        return 0;
    Totals totals;
    walk(*dictionary, 0, totals);
    return 0;
}
