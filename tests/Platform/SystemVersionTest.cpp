// The running system's version, read from the kernel release.

#include "Platform/SystemVersion.h"

#include <gtest/gtest.h>

namespace {

using Platform::SystemVersion;

TEST(SystemVersion, TakesTheLeadingNumbersOfTheRelease) {
    // Parsing stops at a suffix, ignores a fourth number, stops at an empty part ("6..1" gives
    // 6.0.0), and gives 0.0.0 when the text has no leading number.
    const struct {
        const char* release;
        SystemVersion expected;
    } cases[] = {
        {"6.1.0-18-amd64", {6, 1, 0}}, {"6.8.12+bpo-amd64", {6, 8, 12}},
        {"5.15", {5, 15, 0}},          {"6.1.0.99", {6, 1, 0}},
        {"6.1-rc2", {6, 1, 0}},        {"6", {6, 0, 0}},
        {"6..1", {6, 0, 0}},           {"", {0, 0, 0}},
        {"generic", {0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemVersion::fromRelease(QString::fromLatin1(c.release)), c.expected) << c.release;
}

TEST(SystemVersion, ComparesMajorThenMinorThenPatch) {
    SystemVersion::setCurrentForTesting(SystemVersion{14, 5, 0});
    EXPECT_TRUE(SystemVersion::isAtLeast({14, 0, 0}));
    EXPECT_TRUE(SystemVersion::isAtLeast({14, 5, 0}));
    EXPECT_TRUE(SystemVersion::isAtLeast({13, 99, 99}));
    EXPECT_FALSE(SystemVersion::isAtLeast({14, 5, 1}));
    EXPECT_FALSE(SystemVersion::isAtLeast({15, 0, 0}));
    // Clearing the override makes current() read the real kernel release, which must parse above
    // 0.0.0.
    SystemVersion::setCurrentForTesting(std::nullopt);
    EXPECT_GT(SystemVersion::current(), (SystemVersion{0, 0, 0}));
}

} // namespace
