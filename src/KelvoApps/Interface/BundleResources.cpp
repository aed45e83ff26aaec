#include "BundleResources.h"

#include "Platform/ResourceBundle.h"

namespace KelvoApps {

QUrl BundleResources::url(const QString& name, const QString& type, const QString& subdirectory) const {
    // A name from the catalog must not climb out of its folder.
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.') || !Platform::ResourceBundle::find())
        return {};
    return Platform::ResourceBundle::url(name, type, subdirectory).value_or(QUrl());
}

} // namespace KelvoApps
