/*
 * Tests reach the private keyring's Secret Service over the session bus with raw method calls, so
 * they can lock and unlock its default collection, count items and freeze its daemon. use() only
 * registers a re-run of the process under with-private-keyring.sh through Rerun::under. The other
 * functions assume the process already runs inside that wrapper's bus. Every call goes through
 * callSecrets to the service's fixed object path, and each failure shows up as a false or -1
 * result, never as an exception.
 */
#include "support/PrivateKeyring.h"

#include "support/Rerun.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QList>

#include <csignal>

namespace PrivateKeyring {
namespace {

// Calls the service's object directly: a QDBusInterface would introspect it first, and QtDBus
// leaks part of the meta-object it builds from that.
QDBusMessage callSecrets(const QString& interface, const QString& method, const QVariantList& arguments) {
    // The well-known bus name and root object stay fixed; only the interface and method vary
    // between calls.
    auto message =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                       QStringLiteral("/org/freedesktop/secrets"), interface, method);
    message.setArguments(arguments);
    // call() blocks until a reply or an error message arrives, so callers decide success by
    // checking the reply's type.
    return QDBusConnection::sessionBus().call(message);
}

QDBusMessage callSecretService(const QString& method, const QVariantList& arguments) {
    return callSecrets(QStringLiteral("org.freedesktop.Secret.Service"), method, arguments);
}

} // namespace

bool use() {
    // The marker variable is what stops the process inside the wrapper from re-running itself
    // again.
    Rerun::under("KELVO_PRIVATE_KEYRING", {"dbus-run-session", "--", "/bin/bash",
                                           KELVO_SOURCE_DIR "/tests/support/with-private-keyring.sh"});
    // Always true, so a namespace-scope static can be initialised with it.
    return true;
}

bool lockDefaultCollection() {
    const QDBusReply<QDBusObjectPath> alias =
        callSecretService(QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    // ReadAlias answers the path "/" when no collection holds the alias "default", and then there
    // is nothing to lock.
    if (!alias.isValid() || alias.value().path() == QStringLiteral("/"))
        return false;
    // Lock takes a list of object paths; here the list holds just the one collection.
    const auto reply = callSecretService(QStringLiteral("Lock"),
                                         {QVariant::fromValue(QList<QDBusObjectPath>{alias.value()})});
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool unlockDefaultCollection() {
    const QDBusReply<QDBusObjectPath> alias =
        callSecretService(QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    if (!alias.isValid() || alias.value().path() == QStringLiteral("/"))
        return false;
    // The keyring's password is the one line with-private-keyring.sh wrote: a lone newline. A
    // "plain" session carries it unencrypted, which is fine on this private bus.
    const auto opened =
        callSecretService(QStringLiteral("OpenSession"),
                          {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    // OpenSession answers an output value and the session's path; the path, at index 1, is what
    // the secret below must name.
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
        return false;
    // Builds the Secret Service's secret structure by hand: session path, empty parameters (a
    // plain session needs none), the value bytes and their content type.
    QDBusArgument password;
    password.beginStructure();
    password << opened.arguments().at(1).value<QDBusObjectPath>() << QByteArray() << QByteArray("\n")
             << QStringLiteral("text/plain");
    password.endStructure();
    const auto reply =
        callSecrets(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                    QStringLiteral("UnlockWithMasterPassword"),
                    {QVariant::fromValue(alias.value()), QVariant::fromValue(password)});
    return reply.type() == QDBusMessage::ReplyMessage;
}

int itemCount(const QString& service, const QString& account) {
    using Attributes = QMap<QString, QString>;
    // Registers the string-to-string map type so it can be sent as a D-Bus dictionary; this must
    // come before QVariant::fromValue below.
    qDBusRegisterMetaType<Attributes>();
    const Attributes attributes{{QStringLiteral("service"), service}, {QStringLiteral("account"), account}};
    const auto reply = callSecretService(QStringLiteral("SearchItems"), {QVariant::fromValue(attributes)});
    // SearchItems answers two path lists, unlocked items then locked ones; anything else counts as
    // failure and gives -1.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    int count = 0;
    // Both lists are summed, so locked items count too: 1 unlocked and 2 locked give 3.
    for (const auto& argument : reply.arguments())
        count += static_cast<int>(qdbus_cast<QList<QDBusObjectPath>>(argument).size());
    return count;
}

Pause::Pause() {
    const QDBusReply<uint> owner =
        QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
    // The bus reports the PID owning the service name; the PID is kept only when SIGSTOP
    // succeeded, so stopped() and resume() act only on a process this object stopped.
    if (owner.isValid() && owner.value() > 0 && ::kill(static_cast<pid_t>(owner.value()), SIGSTOP) == 0)
        daemon_ = static_cast<pid_t>(owner.value());
}

void Pause::resume() {
    // A daemon_ of 0 means nothing was stopped; sending SIGCONT again to a running process changes
    // nothing, so resume() may be called repeatedly.
    if (daemon_ > 0)
        ::kill(daemon_, SIGCONT);
}

} // namespace PrivateKeyring
