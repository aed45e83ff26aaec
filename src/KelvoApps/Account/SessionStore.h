#pragma once
// The account session's one item in the user's secret store (service
// "labs.kelvo.apps.account", account "session"), and nowhere else. Once `stop` is requested,
// a call ends as soon as it can, as a store that failed.

#include "Account/SessionRecords.h"

#include <optional>
#include <stop_token>

namespace Account::SessionStore {

/// The stored session, or nothing when no item exists. Never prompts: a locked or refusing
/// store throws AccountError::keychain; an item that does not decode throws the
/// DecodingError and stays in place.
std::optional<Session> read(std::stop_token stop = {});

/// Replaces the stored session, or creates the item when there is none. Throws
/// AccountError::keychain when the store refuses or fails.
void save(const Session& session, std::stop_token stop = {});

/// Deletes the item. True when it is gone, also when there was none.
bool remove(std::stop_token stop = {});

} // namespace Account::SessionStore
