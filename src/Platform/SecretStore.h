#pragma once
// One secret in the user's secret store, identified by a service and an account name.
//
// No operation ever unlocks the store or asks the user anything: a locked store, or one
// that would need the user's confirmation, refuses at once. The secret is held only by the
// store; nothing here writes it anywhere else.

#include <QByteArray>
#include <QString>

#include <optional>
#include <stop_token>

namespace Platform {

class SecretStore {
public:
    enum class Status {
        success,
        /// No item with this service and account exists.
        notFound,
        /// The item or its collection is locked, or the store denied access.
        refused,
        /// Any other failure: no store running, a broken reply, …
        failure,
    };

    struct ReadResult {
        Status status = Status::failure;
        /// The secret, when `status` is success and the store returned one.
        std::optional<QByteArray> secret;
    };

    /// Once `stop` is requested, a call under way ends as soon as it can, with `failure`, and
    /// later calls fail at once.
    SecretStore(QString service, QString account, std::stop_token stop = {});

    /// Reads the item's secret.
    ReadResult read() const;

    /// Replaces the secret of the existing item; notFound when there is none.
    Status update(const QByteArray& secret) const;

    /// Creates the item in the user's default collection. Never creates a collection.
    Status add(const QByteArray& secret) const;

    /// Deletes the item; notFound when there is none.
    Status remove() const;

private:
    QString service_;
    QString account_;
    std::stop_token stop_;
};

} // namespace Platform
