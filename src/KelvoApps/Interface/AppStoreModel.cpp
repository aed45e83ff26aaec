/*
 * Binds the list model to the shared catalog and the desktop's link opener.
 */
#include "AppStoreModel.h"

namespace KelvoApps {

AppStoreModel::AppStoreModel(QObject* parent)
    : AppStoreListModel(AppStoreCatalog::shared(), &AppStoreLinks::openWithDesktop, parent) {}

} // namespace KelvoApps
