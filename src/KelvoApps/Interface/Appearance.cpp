/*
 * Resolves the dark flag from three sources in order: a forced scheme, then the portal's
 * color-scheme value, then the lightness of the application palette's window colour. The
 * constructor first answers from the palette, then starts an asynchronous portal read and
 * subscribes to SettingChanged. Every later change to a source calls update, including palette
 * changes caught by the event filter, and update emits darkChanged only when the resolved value
 * flips.
 */
#include "Appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace KelvoApps {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

/// The portal wraps the value in one or two variants, depending on its version.
std::optional<uint> colorSchemeValue(QVariant value) {
    // Peels off nested QDBusVariant layers until a plain value remains. A value that does not
    // convert to a number gives nullopt, which resolve treats as no preference.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}

} // namespace

Appearance& Appearance::shared() {
    // Built on the first call; every later call returns the same object.
    static Appearance* appearance = new Appearance();
    return *appearance;
}

Appearance::Appearance() {
    if (qApp)
        qApp->installEventFilter(this);
    dark_ = resolve();
    readPortal();
}

bool Appearance::dark() const {
    return dark_;
}

void Appearance::force(std::optional<Scheme> scheme) {
    forced_ = scheme;
    update();
}

void Appearance::setPortalPreference(std::optional<uint> colorScheme) {
    portal_ = colorScheme;
    update();
}

bool Appearance::resolve() const {
    if (forced_)
        return *forced_ == Scheme::dark;
    if (portal_ == 1u)
        return true;
    if (portal_ == 2u)
        return false;
    if (!qApp)
        return false;
    // Lightness runs from 0 to 255, so a window colour of lightness 40 reads as dark and one of
    // 200 as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void Appearance::update() {
    const bool dark = resolve();
    if (dark == dark_)
        return;
    dark_ = dark;
    Q_EMIT darkChanged();
}

void Appearance::readPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceGroup << colorSchemeKey;
    // Asked without waiting: a desktop without the portal must not hold up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        // The watcher deletes itself once it has handled its one reply.
        call->deleteLater();
        const QDBusPendingReply<QVariant> reply = *call;
        // An error reply, such as a desktop without the portal, leaves the current preference and
        // the palette fallback in place.
        if (!reply.isError())
            setPortalPreference(colorSchemeValue(reply.value()));
    });
}

void Appearance::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group == appearanceGroup && key == colorSchemeKey)
        setPortalPreference(colorSchemeValue(value.variant()));
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

} // namespace KelvoApps
