// The account session's item in a real gnome-keyring on a private session bus.
#include "Account/SessionStore.h"
#include "Account/AccountError.h"
#include "Platform/SecretStore.h"
#include "support/PrivateKeyring.h"

#include <gtest/gtest.h>

namespace SessionStore = Account::SessionStore;
using Account::Session;

// Initialising at namespace scope makes PrivateKeyring::use() run before any test body, so every
// SessionStore call below reaches the private keyring.
static const bool privateKeyring = PrivateKeyring::use();

namespace {

const QString service = QStringLiteral("labs.kelvo.apps.account");
const QString account = QStringLiteral("session");

// Opens the same service and account pair that the item counts below are taken for, so a test can
// write or read the stored bytes directly, without SessionStore's encoding.
Platform::SecretStore rawItem() {
    return Platform::SecretStore(service, account);
}

// Only the token varies between calls, so comparing a read-back session shows which save won; exp
// keeps a fractional part, so a round trip that lost it would fail the comparison.
Session session(const QString& token) {
    return Session{
        .token = token, .exp = 1700000000.25, .refresh = "r", .subject = "s", .email = "a@example.com"};
}

class SessionStoreTest : public ::testing::Test {
protected:
    // Run in one process, the tests share one keyring: leave it unlocked and empty.
    ~SessionStoreTest() override {
        // Unlocks first because the locked-keyring test leaves the collection locked, and there
        // remove() reports false.
        EXPECT_TRUE(PrivateKeyring::unlockDefaultCollection());
        EXPECT_TRUE(SessionStore::remove());
    }
};

// Passes only when operation throws CaseError<AccountError> with code keychain; a normal return
// records a failure, and any other exception leaves the test.
void expectKeychainError(const std::function<void()>& operation) {
    try {
        operation();
        ADD_FAILURE() << "no error";
    } catch (const Kelvo::CaseError<AccountError>& error) {
        EXPECT_EQ(error.code(), AccountError::keychain);
    }
}

TEST_F(SessionStoreTest, NoItemReadsAsNothingAndDeletesAsSuccess) {
    EXPECT_EQ(SessionStore::read(), std::nullopt);
    EXPECT_TRUE(SessionStore::remove());
}

TEST_F(SessionStoreTest, FirstSaveCreatesTheItemAndLaterSavesReplaceIt) {
    SessionStore::save(session("first"));
    EXPECT_EQ(SessionStore::read(), session("first"));
    SessionStore::save(session("second"));
    SessionStore::save(session("third"));

    EXPECT_EQ(SessionStore::read(), session("third"));
    EXPECT_EQ(PrivateKeyring::itemCount(service, account), 1);

    EXPECT_TRUE(SessionStore::remove());
    EXPECT_EQ(SessionStore::read(), std::nullopt);
    EXPECT_EQ(PrivateKeyring::itemCount(service, account), 0);
}

// The three entries are text that is not JSON, a record without email, and a record whose exp is a
// string.
TEST_F(SessionStoreTest, DamagedItemThrowsItsDecodingErrorAndStays) {
    const QByteArray damaged[] = {
        "not json",
        R"({"token":"t","exp":1,"refresh":"r","subject":"s"})",
        R"({"token":"t","exp":"1","refresh":"r","subject":"s","email":"e"})",
    };
    for (const auto& data : damaged) {
        SCOPED_TRACE(data.toStdString());
        // Each entry starts from an empty keyring so that add() creates the item; after the throw,
        // the raw bytes must still be there unchanged.
        ASSERT_TRUE(SessionStore::remove());
        ASSERT_EQ(rawItem().add(data), Platform::SecretStore::Status::success);
        EXPECT_THROW(SessionStore::read(), Account::DecodingError);
        EXPECT_EQ(rawItem().read().secret, data);
    }
}

// After the lock, read and save both throw the keychain error and remove reports false; the count
// of 1 shows the kept item was neither removed nor duplicated.
TEST_F(SessionStoreTest, LockedKeyringIsTheKeychainErrorAndNothingChanges) {
    SessionStore::save(session("kept"));
    ASSERT_TRUE(PrivateKeyring::lockDefaultCollection());

    expectKeychainError([] { SessionStore::read(); });
    expectKeychainError([] { SessionStore::save(session("new")); });
    EXPECT_FALSE(SessionStore::remove());
    EXPECT_EQ(PrivateKeyring::itemCount(service, account), 1);
}

} // namespace
