/*
 * Specifies Version::parse and the two update rules built on it. Parsing accepts one to four
 * dot-separated runs of ASCII digits, each within the signed 64-bit range, and fills missing parts
 * with zero; anything else yields no value. isUpdate and permitsAutomatic take the available
 * version first and the installed one second. Both answer false whenever either text fails to
 * parse.
 */
#include "AppsCore/Version.h"
#include "support/CaseNames.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>

namespace {

// An empty parts means parse must give no value.
struct ParseCase {
    const char16_t* text;
    std::optional<Version::Parts> parts;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << QString::fromUtf16(c.text).toStdString() << '"';
}

class VersionParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VersionParsing, GivesFourPartsOrNothing) {
    const ParseCase c = GetParam();
    const auto version = Version::parse(QStringView(c.text));
    // ASSERT stops the test on a mismatch, so *c.parts is only read when both sides hold a value.
    ASSERT_EQ(version.has_value(), c.parts.has_value()) << QString::fromUtf16(c.text).toStdString();
    if (version)
        EXPECT_EQ(version->parts(), *c.parts);
}

constexpr auto none = std::nullopt;

// Leading zeros are read as decimal: "007.010" gives 7 and 10. 9223372036854775807 is the largest
// accepted part, and one more fails. Whitespace, signs, letters, commas and non-ASCII digits are
// all refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionParsing,
    ::testing::Values(
        ParseCase{u"0", Version::Parts{0, 0, 0, 0}}, ParseCase{u"1.2", Version::Parts{1, 2, 0, 0}},
        ParseCase{u"1.2.3.4", Version::Parts{1, 2, 3, 4}}, ParseCase{u"007.010", Version::Parts{7, 10, 0, 0}},
        ParseCase{u"9223372036854775807", Version::Parts{9223372036854775807, 0, 0, 0}},
        ParseCase{u"1.9223372036854775807.0.9223372036854775807",
                  Version::Parts{1, 9223372036854775807, 0, 9223372036854775807}},
        ParseCase{u"9223372036854775808", none}, ParseCase{u"1.99999999999999999999", none},
        ParseCase{u"1.2.3.4.5", none}, ParseCase{u"", none}, ParseCase{u".", none}, ParseCase{u"1..2", none},
        ParseCase{u".1", none}, ParseCase{u"1.", none}, ParseCase{u"1.2 ", none}, ParseCase{u" 1.2", none},
        ParseCase{u"+1.2", none}, ParseCase{u"-1", none}, ParseCase{u"v1.2", none},
        ParseCase{u"1.2-beta", none}, ParseCase{u"1.2 (45)", none}, ParseCase{u"1,2", none},
        ParseCase{u"\uFF11.2", none /* full-width one */},
        ParseCase{u"1.\u0662", none /* Arabic-Indic two */}),
    CaseNames::IndexedLabel{[](const ParseCase& c) { return QString::fromUtf16(c.text).toStdString(); }});

// Missing parts compare as zero, so 1.2 equals 1.2.0.0. Order goes part by part from the first, so
// 2 is greater than 1.9223372036854775807 although the latter's second part is huge.
TEST(Version, EqualityAndOrderFollowTheNumbers) {
    const auto v = [](const char16_t* text) { return *Version::parse(QStringView(text)); };
    EXPECT_EQ(v(u"1.2"), v(u"1.2.0"));
    EXPECT_EQ(v(u"1.2"), v(u"1.2.0.0"));
    EXPECT_EQ(v(u"1.2"), v(u"01.02"));
    EXPECT_LT(v(u"1.9"), v(u"1.10"));
    EXPECT_LT(v(u"1.2.3"), v(u"1.2.3.1"));
    EXPECT_GT(v(u"2"), v(u"1.9223372036854775807"));
    EXPECT_EQ(v(u"3.4").major(), 3);
}

struct RuleCase {
    const char16_t* available;
    const char16_t* installed;
    bool isUpdate;
    bool permitsAutomatic;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << '"' << QString::fromUtf16(c.available).toStdString() << "\" over \""
        << QString::fromUtf16(c.installed).toStdString() << '"';
}

class UpdateRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(UpdateRules, AnswerWithTheAvailableVersionFirst) {
    const RuleCase c = GetParam();
    const QStringView available(c.available);
    const QStringView installed(c.installed);
    EXPECT_EQ(Version::isUpdate(available, installed), c.isUpdate)
        << available.toString().toStdString() << " over " << installed.toString().toStdString();
    EXPECT_EQ(Version::permitsAutomatic(available, installed), c.permitsAutomatic)
        << available.toString().toStdString() << " over " << installed.toString().toStdString();
}

// permitsAutomatic holds only when the update keeps the first part: 2.0 over 1.9.9 is an update
// but not automatic, while 1.3 over 1.2.9 is both. Equal versions such as 1.2.0 over 1.2 are not
// updates.
INSTANTIATE_TEST_SUITE_P(
    Pairs, UpdateRules,
    ::testing::Values(RuleCase{u"2.0", u"1.9.9", true, false}, RuleCase{u"1.3", u"1.2.9", true, true},
                      RuleCase{u"1.2.0", u"1.2", false, false}, RuleCase{u"1.2", u"1.3", false, false},
                      RuleCase{u"1.10", u"1.9", true, true}, RuleCase{u"0.0.1", u"0", true, true},
                      RuleCase{u"1.3a", u"1.2", false, false}, RuleCase{u"1.3", u"1.2b", false, false},
                      RuleCase{u"1.3", u"1.2 (45)", false, false},
                      RuleCase{u"9223372036854775808", u"1.0", false, false},
                      RuleCase{u"1.9223372036854775807", u"1.9223372036854775806", true, true},
                      RuleCase{u"1.0", u"", false, false}, RuleCase{u"", u"1.0", false, false}),
    CaseNames::IndexedLabel{[](const RuleCase& c) {
        // Names each instance "available over installed" so gtest's output shows the pair.
        return QString::fromUtf16(c.available).toStdString() + " over " +
               QString::fromUtf16(c.installed).toStdString();
    }});

} // namespace
