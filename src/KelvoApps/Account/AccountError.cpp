/*
 * Maps each AccountError value to its fixed user-facing message. A value outside the listed
 * enumerators falls through to an empty string.
 */
#include "Account/AccountError.h"

const char* describe(AccountError error) {
    switch (error) {
    case AccountError::unavailable:
        return "Sign-in is unavailable right now. Try again in a moment.";
    case AccountError::invalidResponse:
        return "Couldn\u2019t verify sign-in. Please start again.";
    case AccountError::emailNotVerified:
        return "Verify the email address of your Kelvo Labs account, then sign in again.";
    case AccountError::expired:
        return "Please sign in again.";
    case AccountError::keychain:
        return "Your sign-in couldn\u2019t be read or saved securely in the keyring.";
    }
    return "";
}
