#pragma once
// Qt types that Qt 6.4's QML tooling does not describe, declared for it: without them the
// list models' base class is unknown, and qmllint cannot check how the views use them.

#include <QAbstractItemModel>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace KelvoApps {

struct ForeignAbstractItemModel {
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};

} // namespace KelvoApps
