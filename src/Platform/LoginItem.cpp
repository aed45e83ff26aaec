#include "Platform/LoginItem.h"

#include "Platform/DesktopEntry.h"
#include "Platform/HubLauncher.h"
#include "Platform/UserFile.h"

#include <QDir>
#include <QStringList>

namespace Platform {
namespace {

const QString entryName = QStringLiteral("labs.kelvo.apps.desktop");
// Ours is a few hundred bytes; the cap only stops an absurd file from filling memory.
constexpr qint64 maximumEntryBytes = 1024 * 1024;

QString configFolder() {
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative value.
    if (QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

// The entry names the launcher, pointed at the running bundle first.
QString execValue() {
    return DesktopEntry::execValue(HubLauncher::pointAtRunningHub());
}

QByteArray entryContent() {
    const QStringList lines{
        QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"),
        QStringLiteral("Name=Kelvo Hub"),  QStringLiteral("Exec=") + execValue(),
        QStringLiteral("Terminal=false"),  QStringLiteral("X-GNOME-Autostart-enabled=true"),
    };
    return (lines.join(u'\n') + u'\n').toUtf8();
}

/// The user's autostart entry for the hub. The session starts it at login unless it is
/// hidden; an entry that cannot be read starts nothing either.
class AutostartEntry final : public LoginItem {
public:
    explicit AutostartEntry(QString path) : path_(std::move(path)) {}

    Status status() const override {
        const auto content = read();
        return content && DesktopEntry::value(*content, QStringLiteral("Hidden")) != QLatin1String("true")
                   ? Status::enabled
                   : Status::notRegistered;
    }

    void registerItem() override { UserFile::write(path_, entryContent()); }

    void unregisterItem() override { UserFile::remove(path_); }

    void followBundle() {
        if (status() != Status::enabled)
            return;
        if (DesktopEntry::value(read().value_or(QByteArray()), QStringLiteral("Exec")) != execValue())
            registerItem();
    }

private:
    std::optional<QByteArray> read() const {
        const UserFile file = UserFile::read(path_, maximumEntryBytes);
        return file.wasRead() ? std::optional(file.content) : std::nullopt;
    }

    QString path_;
};

AutostartEntry hubEntry() {
    return AutostartEntry(configFolder() + QStringLiteral("/autostart/") + entryName);
}

} // namespace

std::shared_ptr<LoginItem> hubLoginItem() {
    return std::make_shared<AutostartEntry>(hubEntry());
}

void updateHubLoginItemLocation() {
    hubEntry().followBundle();
}

} // namespace Platform
