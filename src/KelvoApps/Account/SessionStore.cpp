#include "Account/SessionStore.h"

#include "Account/AccountError.h"
#include "Platform/SecretStore.h"

namespace Account::SessionStore {
namespace {

using Status = Platform::SecretStore::Status;

Platform::SecretStore item(std::stop_token stop) {
    return Platform::SecretStore(QStringLiteral("labs.kelvo.apps.account"), QStringLiteral("session"),
                                 std::move(stop));
}

} // namespace

std::optional<Session> read(std::stop_token stop) {
    const auto result = item(std::move(stop)).read();
    if (result.status == Status::notFound)
        return std::nullopt;
    if (result.status != Status::success || !result.secret)
        Kelvo::throwError(AccountError::keychain);
    return Session::decode(*result.secret);
}

// A new item goes to the user's default collection, kept on this computer and unlocked with
// the user's login: the Secret Service has no accessibility classes and no synchronisation.
void save(const Session& session, std::stop_token stop) {
    const auto data = session.encode();
    const auto store = item(std::move(stop));
    auto status = store.update(data);
    if (status == Status::notFound)
        status = store.add(data);
    if (status != Status::success)
        Kelvo::throwError(AccountError::keychain);
}

bool remove(std::stop_token stop) {
    const auto status = item(std::move(stop)).remove();
    return status == Status::success || status == Status::notFound;
}

} // namespace Account::SessionStore
