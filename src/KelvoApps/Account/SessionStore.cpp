#include "Account/SessionStore.h"

#include "Account/AccountError.h"
#include "Platform/SecretStore.h"

namespace Account::SessionStore {
namespace {

using Status = Platform::SecretStore::Status;

Platform::SecretStore item() {
    return Platform::SecretStore(QStringLiteral("labs.kelvo.apps.account"), QStringLiteral("session"));
}

} // namespace

std::optional<Session> read() {
    const auto result = item().read();
    if (result.status == Status::notFound)
        return std::nullopt;
    if (result.status != Status::success || !result.secret)
        Kelvo::throwError(AccountError::keychain);
    return Session::decode(*result.secret);
}

// A new item goes to the user's default collection, kept on this computer and unlocked with
// the user's login: the Secret Service has no accessibility classes and no synchronisation.
void save(const Session& session) {
    const auto data = session.encode();
    const auto store = item();
    auto status = store.update(data);
    if (status == Status::notFound)
        status = store.add(data);
    if (status != Status::success)
        Kelvo::throwError(AccountError::keychain);
}

bool remove() {
    const auto status = item().remove();
    return status == Status::success || status == Status::notFound;
}

} // namespace Account::SessionStore
