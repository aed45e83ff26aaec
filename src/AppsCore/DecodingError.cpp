/*
 * Holds a decoding failure's kind and detail and maps the four kinds onto two fixed user-facing
 * messages; the detail never appears in what().
 */
#include "AppsCore/DecodingError.h"

DecodingError::DecodingError(Kind kind, QString detail) : kind_(kind), detail_(std::move(detail)) {}

const char* DecodingError::what() const noexcept {
    switch (kind_) {
    case Kind::keyNotFound:
    case Kind::valueNotFound:
        return "The data couldn\u2019t be read because it is missing.";
    case Kind::dataCorrupted:
    case Kind::typeMismatch:
        break;
    }
    return "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
}
