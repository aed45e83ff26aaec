// The sign-in service's replies: the session of a code exchange, a token refresh, and the
// error body of a refusal. Input: the reply body.

#include "Account/SessionRecords.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = Fuzz::bytes(data, size);
    try {
        const auto session = Account::Session::decode(body);
        // The session is stored as its own encoding and read back at the next start.
        const auto stored = Account::Session::decode(session.encode());
        Fuzz::require(stored.exp == session.exp);
    } catch (const Account::DecodingError&) {
    }
    try {
        (void)Account::Refresh::decode(body);
    } catch (const Account::DecodingError&) {
    }
    try {
        (void)Account::Failure::decode(body);
    } catch (const Account::DecodingError&) {
    }
    return 0;
}
