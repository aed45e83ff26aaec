#pragma once
// The App Store screen's model as QML reads it.

#include "AppStore/AppStoreListModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace KelvoApps {

/// `AppStoreModel {}`: the screen's filter, search and visible listings over the process's
/// shared listings, opening links as the desktop does. Each screen makes its own, so its view
/// state starts afresh whenever the screen is shown.
// The base is named in full so that the QML tooling finds it among the foreign types.
class AppStoreModel : public KelvoApps::AppStoreListModel {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit AppStoreModel(QObject* parent = nullptr);
};

} // namespace KelvoApps
