#pragma once
// The error family shared by every layer.
//
// Every error a user may see is a std::exception whose what() is its user-facing
// description in UTF-8. Errors with fixed messages are cases of small enumerations,
// thrown as CaseError<Enum>, so callers tell them apart by type and case. Cancellation
// is its own type and is never shown to the user. File-system and process errors are
// std::system_error; transport errors are Platform::TransportError (UrlSession.h).

#include <QString>

#include <exception>
#include <stop_token>
#include <string>

namespace Kelvo {

/// One case of an error enumeration `E`. The enumeration's namespace provides
/// `const char* describe(E)`, the case's fixed English message (UTF-8).
template <typename E>
class CaseError : public std::exception {
public:
    explicit CaseError(E code) : code_(code) {}
    E code() const noexcept { return code_; }
    const char* what() const noexcept override { return describe(code_); }

private:
    E code_;
};

template <typename E>
[[noreturn]] void throwError(E code) {
    throw CaseError<E>(code);
}

/// True when `error` holds a CaseError<E> of the given case.
template <typename E>
bool isError(const std::exception_ptr& error, E code) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CaseError<E>& e) {
        return e.code() == code;
    } catch (...) {
    }
    return false;
}

/// A failure that is a plain text rather than a case of an enumeration.
class TextError : public std::exception {
public:
    explicit TextError(QString text) : utf8_(text.toStdString()) {}
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    std::string utf8_;
};

/// The task was cancelled. Callers tell it apart by type and never show it.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

/// Throws CancellationError when a stop was requested.
inline void throwIfCancelled(const std::stop_token& stop) {
    if (stop.stop_requested())
        throw CancellationError();
}

/// The user-facing description of an error.
inline QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

/// The user-facing description of a caught error; an exception that is not a
/// std::exception has a generic text.
QString describe(const std::exception_ptr& error);

/// True when `error` is a CancellationError.
bool isCancellation(const std::exception_ptr& error);

/// Throws std::system_error for errno `code`, its what() being "<context>: <strerror>".
[[noreturn]] void throwSystemError(int code, const QString& context);

} // namespace Kelvo
