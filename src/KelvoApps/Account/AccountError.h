#pragma once
#include "Platform/Errors.h"

/// The account model's errors, each with one fixed user-facing description.
enum class AccountError {
    unavailable,
    invalidResponse,
    emailNotVerified,
    expired,
    keychain,
};

const char* describe(AccountError error);
