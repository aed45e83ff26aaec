/*
 * Supplies one collation and one matching rule for display text. A thread-local QCollator, with
 * numeric ordering and case-insensitive comparison in the system locale, orders texts. folded()
 * reduces text to a form in which substring search ignores case and diacritics.
 */
#include "LocalizedText.h"

#include <QCollator>
#include <QLocale>

namespace {

QLocale collationLocale() {
    const QLocale system = QLocale::system();
    // The C locale is replaced by English because numeric ordering does not apply under C.
    return system.language() == QLocale::C ? QLocale(QLocale::English) : system;
}

// QCollator is not thread-safe; each thread keeps its own.
const QCollator& collator() {
    thread_local const QCollator instance = [] {
        QCollator c(collationLocale());
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return instance;
}

} // namespace

namespace LocalizedText {

int compare(const QString& lhs, const QString& rhs) {
    return collator().compare(lhs, rhs);
}

QString folded(const QString& text) {
    // Compatibility decomposition splits accented letters into a base letter plus combining marks.
    // Dropping the marks then turns "Café" into "Cafe", and case folding turns that into "cafe".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            result.append(c);
    }
    return result.toCaseFolded();
}

bool contains(const QString& text, const QString& query) {
    // Both sides are folded the same way, so the match does not depend on how either text was
    // composed.
    return query.isEmpty() || folded(text).contains(folded(query));
}

} // namespace LocalizedText
