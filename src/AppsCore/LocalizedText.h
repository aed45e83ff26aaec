#pragma once
// The one rule for ordering and searching display texts: names in lists, search fields.

#include <QString>

namespace LocalizedText {

/// Orders two display texts as a person expects: case-insensitive, numbers by value
/// ("App 2" before "App 10"), in the user's locale, or English under the C/POSIX locale
/// (whose collator ignores the numeric rule). Negative, zero or positive.
int compare(const QString& lhs, const QString& rhs);

/// Whether `text` contains `query`, ignoring case and diacritics ("cafe" finds "Café").
/// An empty query is contained in every text.
bool contains(const QString& text, const QString& query);

/// `text` folded for matching: compatibility-decomposed, combining marks removed, case-folded.
QString folded(const QString& text);

} // namespace LocalizedText
