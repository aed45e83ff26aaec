#pragma once
// The brand font: registered for this process when the resource bundle has it, and the face
// large titles use. Without the brand font file, titles take a heavy serif face of the system
// (the bootstrap installs Roboto Slab), never the sans default.

#include <QFont>
#include <QGuiApplication>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <algorithm>

namespace KelvoApps {

namespace BrandFont {
/// Registers "Resources/Brand/Fraunces-Regular.ttf" of the resource bundle for this process.
/// A missing or unreadable file is skipped without a message.
void registerForProcess();
/// The family of large titles: the brand family once registered, else a heavy serif.
QString titleFamily();
} // namespace BrandFont

/// The smallest text the hub draws, in logical pixels: what a desktop's smallest caption
/// reads as at 96 dpi.
inline constexpr int smallestReadablePixels = 10;

/// `Fonts.title` (family), `Fonts.titleWeight`, `Fonts.text` (the desktop's text family) and
/// `Fonts.caption(size)` for QML.
class Fonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(int titleWeight READ titleWeight CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    using QObject::QObject;
    QString title() const { return BrandFont::titleFamily(); }
    int titleWeight() const { return QFont::Black; }
    QString text() const { return QGuiApplication::font().family(); }
    /// A caption's or badge's pixel size: `pixels`, but never below the smallest readable
    /// size, so that the smallest captions end up the same size rather than unreadable.
    Q_INVOKABLE int caption(int pixels) const { return std::max(pixels, smallestReadablePixels); }
};

} // namespace KelvoApps
