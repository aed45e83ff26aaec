#pragma once
// Installing an event filter for the whole process, once.

#include <QCoreApplication>

namespace KelvoApps {

/// Makes a `Filter` (a QObject taking its parent) see every event of the application from now
/// on. Installing the same type again does nothing.
template <typename Filter>
void installApplicationFilter() {
    static const bool installed = [] {
        QCoreApplication* application = QCoreApplication::instance();
        application->installEventFilter(new Filter(application));
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace KelvoApps
