/*
 * Turns a captured exception back into user-facing text or a cancellation test by rethrowing it
 * inside a try block. It also throws errno failures as std::system_error in the generic category.
 */
#include "Platform/Errors.h"

#include <system_error>

namespace Kelvo {

QString describe(const std::exception_ptr& error) {
    try {
        // A null exception_ptr skips the rethrow and falls through to the default result.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
    }
    return QStringLiteral("An unexpected error occurred.");
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

void throwSystemError(int code, const QString& context) {
    throw std::system_error(code, std::generic_category(), context.toStdString());
}

} // namespace Kelvo
