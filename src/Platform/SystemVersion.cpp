/*
 * Reads the running kernel's version from uname once per process and parses its release text; a
 * test override, guarded by a mutex, takes precedence while set.
 */
#include "Platform/SystemVersion.h"

#include <sys/utsname.h>

#include <mutex>

namespace Platform {
namespace {

std::mutex overrideMutex;
std::optional<SystemVersion> overriddenVersion;

qsizetype leadingDigits(QStringView text) {
    qsizetype count = 0;
    while (count < text.size() && text[count] >= u'0' && text[count] <= u'9')
        ++count;
    return count;
}

SystemVersion runningSystem() {
    utsname names{};
    if (uname(&names) != 0)
        return {};
    return SystemVersion::fromRelease(QString::fromUtf8(names.release));
}

} // namespace

SystemVersion SystemVersion::fromRelease(const QString& release) {
    qint64 parts[3] = {0, 0, 0};
    QStringView rest(release);
    // Stops at the first part without leading digits or not followed by a dot: "6.1.0-18" gives
    // 6.1.0, "5.15" gives 5.15.0.
    for (qint64& part : parts) {
        const qsizetype digits = leadingDigits(rest);
        bool ok = false;
        const qint64 number = rest.left(digits).toLongLong(&ok);
        // !ok catches a digit run too long for qint64, which leaves this and later parts 0.
        if (digits == 0 || !ok)
            break;
        part = number;
        rest = rest.mid(digits);
        if (!rest.startsWith(u'.'))
            break;
        rest = rest.mid(1);
    }
    return {parts[0], parts[1], parts[2]};
}

SystemVersion SystemVersion::current() {
    {
        std::lock_guard lock(overrideMutex);
        if (overriddenVersion)
            return *overriddenVersion;
    }
    // Read once; the override is still checked before it on every call.
    static const SystemVersion real = runningSystem();
    return real;
}

bool SystemVersion::isAtLeast(const SystemVersion& required) {
    return current() >= required;
}

void SystemVersion::setCurrentForTesting(std::optional<SystemVersion> version) {
    std::lock_guard lock(overrideMutex);
    overriddenVersion = version;
}

} // namespace Platform
