// The secret store against a real gnome-keyring on a private session bus.
#include "Platform/SecretStore.h"
#include "support/PrivateKeyring.h"

#include <QUuid>
#include <gtest/gtest.h>

#include <stop_token>

using Platform::SecretStore;
using Status = SecretStore::Status;

// A namespace-scope initialiser runs during static initialisation, so PrivateKeyring::use() is
// called before any test here builds a store; the flag itself is not read in this file.
static const bool privateKeyring = PrivateKeyring::use();

namespace {

class SecretStoreTest : public ::testing::Test {
protected:
    // A fresh account name per test keeps the cases apart even on a shared keyring.
    const QString account = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Every test's store uses the same service with its own account, so the item it adds is the
    // only one matching both.
    SecretStore store{QStringLiteral("labs.kelvo.test"), account};

    // Runs even after a failed ASSERT returns early, so a test that locked the collection cannot
    // leave it locked for the tests after it.
    ~SecretStoreTest() override { EXPECT_TRUE(PrivateKeyring::unlockDefaultCollection()); }
};

TEST_F(SecretStoreTest, MissingItemIsNotFoundForEveryOperation) {
    EXPECT_EQ(store.read().status, Status::notFound);
    EXPECT_EQ(store.update("x"), Status::notFound);
    EXPECT_EQ(store.remove(), Status::notFound);
}

TEST_F(SecretStoreTest, AddThenUpdateReplacesTheOneItemsSecret) {
    ASSERT_EQ(store.add("first"), Status::success);
    EXPECT_EQ(store.read().secret, QByteArray("first"));

    // The explicit length of 23 keeps the zero byte a C string would end at, so reading back all
    // 23 bytes shows the secret is kept as bytes.
    ASSERT_EQ(store.update(QByteArray("second\0with a zero byte", 23)), Status::success);
    const auto read = store.read();
    EXPECT_EQ(read.status, Status::success);
    EXPECT_EQ(read.secret, QByteArray("second\0with a zero byte", 23));

    EXPECT_EQ(store.remove(), Status::success);
    EXPECT_EQ(store.read().status, Status::notFound);
}

TEST_F(SecretStoreTest, ItemsAreIdentifiedByServiceAndAccountTogether) {
    // Each differs from store in one part only, so a store matching on either part alone would
    // find the item here.
    const SecretStore otherService(QStringLiteral("labs.kelvo.other"), QStringLiteral("session"));
    const SecretStore sameServiceOtherAccount(QStringLiteral("labs.kelvo.test"), QStringLiteral("other"));
    ASSERT_EQ(store.add("mine"), Status::success);
    EXPECT_EQ(otherService.read().status, Status::notFound);
    EXPECT_EQ(sameServiceOtherAccount.read().status, Status::notFound);
    EXPECT_EQ(sameServiceOtherAccount.remove(), Status::notFound);
    EXPECT_EQ(store.read().secret, QByteArray("mine"));
}

TEST_F(SecretStoreTest, AStoppedStoreFailsEveryOperationAndChangesNothing) {
    ASSERT_EQ(store.add("kept"), Status::success);
    std::stop_source stop;
    stop.request_stop();
    // The token is already stopped when this store is built, so every call must give failure; the
    // checks after show the kept item unchanged and no second item added.
    const SecretStore stopped(QStringLiteral("labs.kelvo.test"), account, stop.get_token());

    EXPECT_EQ(stopped.read().status, Status::failure);
    EXPECT_EQ(stopped.update("changed"), Status::failure);
    EXPECT_EQ(stopped.add("another"), Status::failure);
    EXPECT_EQ(stopped.remove(), Status::failure);

    EXPECT_EQ(store.read().secret, QByteArray("kept"));
    EXPECT_EQ(PrivateKeyring::itemCount(QStringLiteral("labs.kelvo.test"), account), 1);
    EXPECT_EQ(store.remove(), Status::success);
}

TEST_F(SecretStoreTest, LockedCollectionRefusesEveryOperationWithoutUnlocking) {
    ASSERT_EQ(store.add("kept"), Status::success);
    ASSERT_TRUE(PrivateKeyring::lockDefaultCollection());

    // A locked collection gives refused, not failure, and the read after unlocking shows nothing
    // was changed.
    EXPECT_EQ(store.read().status, Status::refused);
    EXPECT_EQ(store.update("changed"), Status::refused);
    EXPECT_EQ(store.add("another"), Status::refused);
    EXPECT_EQ(store.remove(), Status::refused);

    ASSERT_TRUE(PrivateKeyring::unlockDefaultCollection());
    EXPECT_EQ(store.read().secret, QByteArray("kept"));
}

} // namespace
