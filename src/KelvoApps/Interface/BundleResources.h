#pragma once
// The resource bundle's files as QML reads them: `Resources.url(name, type, subdirectory)`.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace KelvoApps {

class BundleResources : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Resources)
    QML_SINGLETON

public:
    using QObject::QObject;

    /// The file URL of `name`.`type` in `subdirectory` of the resource bundle; an empty URL
    /// when there is no such file (or no name).
    Q_INVOKABLE QUrl url(const QString& name, const QString& type, const QString& subdirectory) const;
};

} // namespace KelvoApps
