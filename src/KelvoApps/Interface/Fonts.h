#pragma once
// The brand font: registered for this process when the resource bundle has it, and the face
// large titles use. Without the brand font file, titles take a heavy serif face of the system
// (the bootstrap installs Roboto Slab), never the sans default.

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace KelvoApps {

namespace BrandFont {
/// Registers "Resources/Brand/Fraunces-Regular.ttf" of the resource bundle for this process.
/// A missing or unreadable file is skipped without a message.
void registerForProcess();
/// The family of large titles: the brand family once registered, else a heavy serif.
QString titleFamily();
} // namespace BrandFont

/// `Fonts.title` (family) and `Fonts.titleWeight` for QML.
class Fonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(int titleWeight READ titleWeight CONSTANT)

public:
    using QObject::QObject;
    QString title() const { return BrandFont::titleFamily(); }
    int titleWeight() const { return QFont::Black; }
};

} // namespace KelvoApps
