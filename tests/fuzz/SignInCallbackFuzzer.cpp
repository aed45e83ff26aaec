// The sign-in callback URL: untrusted text from the command line of a second hub process,
// taken as the hub takes it (SingleInstance::urlArguments), handed over the single-instance
// channel as encoded text, then checked by SignInCallback::code.
// Input: the URL as it appears on the command line.

#include "Account/AccountError.h"
#include "Account/SignInCallback.h"
#include "FuzzInput.h"
#include "Platform/SingleInstance.h"

#include <QUrlQuery>

#include <optional>

namespace {

const QString state = QStringLiteral("q8Zr2x-Fh3Ln_0pWc5VbT1yKd9sGm4Ej7uAo6iXe2Hw");

struct Outcome {
    std::optional<QString> code;
    std::optional<AccountError> error;
    bool operator==(const Outcome&) const = default;
};

Outcome outcome(const QUrl& callback) {
    try {
        return {Account::SignInCallback::code(callback, state), std::nullopt};
    } catch (const Kelvo::CaseError<AccountError>& error) {
        Fuzz::require(error.code() == AccountError::invalidResponse ||
                      error.code() == AccountError::emailNotVerified);
        return {std::nullopt, error.code()};
    }
}

void check(const QUrl& callback) {
    const Outcome direct = outcome(callback);
    if (direct.code) {
        Fuzz::require(!direct.code->isEmpty());
        Fuzz::require(QUrlQuery(callback).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) ==
                      state);
    }
    // The hand-off sends one URL per line: a URL must never write a line break, and what
    // arrives must mean what was sent.
    const QByteArray line = callback.toEncoded();
    Fuzz::require(!line.contains('\n') && !line.contains('\r'));
    const QUrl received = QUrl::fromEncoded(line, QUrl::StrictMode);
    if (received.isValid())
        Fuzz::require(outcome(received) == direct);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto urls =
        Platform::SingleInstance::urlArguments({Fuzz::utf8(data, size)}, QStringLiteral("kelvoapps"));
    for (const QUrl& url : urls)
        check(url);
    return 0;
}
