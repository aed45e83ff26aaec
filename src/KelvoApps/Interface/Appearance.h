#pragma once
// Whether the desktop asks for light or dark: the freedesktop settings portal's
// "org.freedesktop.appearance" "color-scheme" when the portal answers (and as it changes),
// otherwise the lightness of the application palette's window colour. Tests and the
// screenshot tool force either appearance.

#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace KelvoApps {

class Appearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

public:
    enum class Scheme { light, dark };

    /// The process's one appearance; created on first use.
    static Appearance& shared();

    bool dark() const;

    /// Makes every palette colour resolve for `scheme`, whatever the desktop says; nothing
    /// follows the desktop again.
    void force(std::optional<Scheme> scheme);

    /// The portal's value: 1 prefers dark, 2 prefers light, anything else has no preference
    /// (then the palette's lightness decides).
    void setPortalPreference(std::optional<uint> colorScheme);

Q_SIGNALS:
    void darkChanged();

private:
    Appearance();
    bool resolve() const;
    void update();
    void readPortal();
    Q_SLOT void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::optional<Scheme> forced_;
    std::optional<uint> portal_;
    bool dark_ = false;
};

} // namespace KelvoApps
