/*
 * Checks how the updater judges release URLs, and the fixed messages and matching of its error
 * cases. The URL table expects trust only for https to the release domain or three listed
 * subdomains, in any letter case, on the default port or an explicit 443, with no user info of any
 * kind. A trailing dot, any other subdomain, another scheme or another port is refused. The error
 * tests pin each case's sentence and show that Kelvo::isError and Kelvo::isCancellation match by
 * case and by type.
 */
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

// One row: a URL as text and whether isTrustedReleaseURL must accept it.
struct UrlCase {
    const char* url;
    bool trusted;
};

void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << '"' << c.url << (c.trusted ? "\" trusted" : "\" untrusted");
}

class TrustedReleaseURL : public ::testing::TestWithParam<UrlCase> {};

// Each row is parsed by QUrl before the check, so the parsed form is judged, and an empty string
// becomes an empty URL; the URL is printed on failure.
TEST_P(TrustedReleaseURL, Decides) {
    const UrlCase c = GetParam();
    EXPECT_EQ(KelvoSelfUpdater::isTrustedReleaseURL(QUrl(QString::fromUtf8(c.url))), c.trusted) << c.url;
}

// Even an @ with an empty user name or password makes a URL untrusted, and so do ports 80 and
// 8443, while 443 matches the https default.
INSTANTIATE_TEST_SUITE_P(
    Urls, TrustedReleaseURL,
    ::testing::Values(UrlCase{"https://kelvolabs.example/kelvo-hub/latest.json", true},
                      UrlCase{"https://download.kelvolabs.example/a/b/App.zip?x=1#f", true},
                      UrlCase{"https://audio.kelvolabs.example:443/feed.json", true},
                      UrlCase{"https://utilities.kelvolabs.example/", true},
                      UrlCase{"https://DOWNLOAD.KelvoLabs.Example/App.zip", true},
                      UrlCase{"https://kelvolabs.example", true},
                      UrlCase{"http://download.kelvolabs.example/App.zip", false},
                      UrlCase{"HTTPS://download.kelvolabs.example/App.zip",
                              true /* QUrl lowers the scheme */},
                      UrlCase{"https://download.kelvolabs.example:8443/App.zip", false},
                      UrlCase{"https://download.kelvolabs.example:80/App.zip", false},
                      UrlCase{"https://user@download.kelvolabs.example/App.zip", false},
                      UrlCase{"https://user:pw@download.kelvolabs.example/App.zip", false},
                      UrlCase{"https://@download.kelvolabs.example/App.zip", false},
                      UrlCase{"https://:@download.kelvolabs.example/App.zip", false},
                      UrlCase{"https://:pw@download.kelvolabs.example/App.zip", false},
                      UrlCase{"https://evil.download.kelvolabs.example/App.zip", false},
                      UrlCase{"https://kelvolabs.example./App.zip", false},
                      UrlCase{"https://notkelvolabs.example/App.zip", false},
                      UrlCase{"https://kelvolabs.example.evil.test/App.zip", false},
                      UrlCase{"https://www.kelvolabs.example/App.zip", false},
                      UrlCase{"file:///Applications/App.zip", false}, UrlCase{"https:///App.zip", false},
                      UrlCase{"", false}, UrlCase{"ftp://kelvolabs.example/App.zip", false}),
    CaseNames::IndexedLabel{[](const UrlCase& c) { return std::string(c.url); }});

// Each case's what() is a fixed sentence shown to the user, so a changed message has to change
// here as well.
TEST(InstallerErrors, MessagesAreTheFixedSentences) {
    using M = KelvoManagedInstallError;
    using S = KelvoSelfUpdaterError;
    EXPECT_STREQ(Kelvo::CaseError(M::invalidRelease).what(), "The release URL or checksum is not valid.");
    EXPECT_STREQ(Kelvo::CaseError(M::unsafeArchive).what(),
                 "The download does not contain a safe app archive.");
    EXPECT_STREQ(Kelvo::CaseError(M::appRunning).what(),
                 "Close the app before updating. Your work will not be interrupted.");
    EXPECT_STREQ(Kelvo::CaseError(M::appStore).what(),
                 "This copy is managed by the Mac App Store. Update it there.");
    EXPECT_STREQ(Kelvo::CaseError(M::destinationChanged).what(),
                 "The installed app changed. Refresh and try again.");
    EXPECT_STREQ(Kelvo::CaseError(M::backupExists).what(),
                 "A recovery backup already exists beside the app. Restore or move it before retrying.");
    EXPECT_STREQ(Kelvo::CaseError(M::busy).what(), "Another installation is already in progress.");
    EXPECT_STREQ(Kelvo::CaseError(M::unsupportedSystem).what(),
                 "This release requires a newer version of Linux.");
    EXPECT_STREQ(Kelvo::CaseError(S::download).what(), "The update could not be downloaded.");
    EXPECT_STREQ(Kelvo::CaseError(S::checksum).what(),
                 "The downloaded update did not match its published checksum.");
    EXPECT_STREQ(Kelvo::CaseError(S::unpack).what(), "The downloaded update could not be opened.");
    EXPECT_STREQ(Kelvo::CaseError(S::notFound).what(), "The downloaded package did not contain the app.");
    EXPECT_STREQ(Kelvo::CaseError(S::badSignature).what(), "The update was not signed by Kelvo Labs.");
    EXPECT_STREQ(Kelvo::CaseError(S::wrongApp).what(),
                 "The downloaded update is for a different app or version.");
    EXPECT_STREQ(Kelvo::CaseError(S::readOnlyLocation).what(),
                 "Move the app to Applications before updating.");
}

TEST(InstallerErrors, CasesCompareAndAreRecognisedByCase) {
    // Two equal enum values collapse to one set entry, which also shows the enum works with
    // std::hash.
    std::unordered_set<KelvoManagedInstallError> set{KelvoManagedInstallError::busy,
                                                     KelvoManagedInstallError::busy};
    EXPECT_EQ(set.size(), 1u);
    // Inside an exception_ptr, isError matches only the same case of the same enum type, and
    // describe gives that case's sentence.
    const auto error = std::make_exception_ptr(Kelvo::CaseError(KelvoManagedInstallError::appRunning));
    EXPECT_TRUE(Kelvo::isError(error, KelvoManagedInstallError::appRunning));
    EXPECT_FALSE(Kelvo::isError(error, KelvoManagedInstallError::busy));
    EXPECT_FALSE(Kelvo::isError(error, KelvoSelfUpdaterError::download));
    EXPECT_EQ(Kelvo::describe(error),
              QStringLiteral("Close the app before updating. Your work will not be interrupted."));
    // A case error is not a cancellation; only a CancellationError is.
    EXPECT_FALSE(Kelvo::isCancellation(error));
    EXPECT_TRUE(Kelvo::isCancellation(std::make_exception_ptr(Kelvo::CancellationError())));
}

} // namespace
