/*
 * Checks the locale-aware text helpers: compare must order digit runs by their numeric value and
 * ignore letter case, and contains must match regardless of case and diacritics, with an empty
 * query always found.
 */
#include "AppsCore/LocalizedText.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

// Only the sign of compare's result is checked, whatever its magnitude; for example -7 gives 0 - 1
// = -1.
int sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(LocalizedText, OrdersNumbersByValueAndIgnoresCase) {
    // The test runs in the environment's locale, which is C/POSIX under CI.
    EXPECT_EQ(sign(LocalizedText::compare(u"App 2"_qs, u"App 10"_qs)), -1);
    EXPECT_EQ(sign(LocalizedText::compare(u"apple"_qs, u"Banana"_qs)), -1);
    EXPECT_EQ(sign(LocalizedText::compare(u"Banana"_qs, u"apple"_qs)), 1);
    EXPECT_EQ(sign(LocalizedText::compare(u"Kelvo"_qs, u"kelvo"_qs)), 0);
}

TEST(LocalizedText, SearchIgnoresCaseAndDiacritics) {
    struct Case {
        const char16_t* text;
        const char16_t* query;
        bool found;
    };
    // The ligature row requires the single ligature character to contain the two plain letters
    // "fi".
    for (const Case c :
         {Case{u"Café Bar", u"cafe", true}, Case{u"cafe", u"CAFÉ", true}, Case{u"Kelvo Markdown", u"", true},
          Case{u"Kelvo PDF", u"pdfs", false}, Case{u"ﬁle", u"fi", true}}) {
        EXPECT_EQ(LocalizedText::contains(QString::fromUtf16(c.text), QString::fromUtf16(c.query)), c.found)
            << QString::fromUtf16(c.text).toStdString() << " / " << QString::fromUtf16(c.query).toStdString();
    }
}

} // namespace
