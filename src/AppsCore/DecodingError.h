#pragma once
// The failure of decoding one of the catalog and release records from JSON.

#include <QString>

#include <exception>
#include <string>

/// JSON that does not hold the expected record. what() is the user-facing description;
/// `detail()` names the key or the problem, for tests and diagnostics.
class DecodingError : public std::exception {
public:
    enum class Kind {
        /// The text is not JSON, or a value is not usable (an invalid URL).
        dataCorrupted,
        /// A required key is absent.
        keyNotFound,
        /// A required key holds null.
        valueNotFound,
        /// A value has another JSON type than the record expects.
        typeMismatch,
    };

    DecodingError(Kind kind, QString detail);

    Kind kind() const noexcept { return kind_; }
    const QString& detail() const noexcept { return detail_; }
    const char* what() const noexcept override;

private:
    Kind kind_;
    QString detail_;
};
