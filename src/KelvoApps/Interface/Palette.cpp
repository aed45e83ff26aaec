/*
 * Resolves brand colours for the current appearance and gives QML faded variants. Palette re-emits
 * the shared appearance's dark change as changed.
 */
#include "Palette.h"

#include "Appearance.h"

namespace KelvoApps {

QColor BrandColor::resolve(bool dark) const {
    const quint32 value = dark ? this->dark : light;
    // The value is packed as 0xRRGGBB: any top byte is ignored, and the colour comes out opaque.
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

Palette::Palette(QObject* parent) : QObject(parent) {
    connect(&Appearance::shared(), &Appearance::darkChanged, this, &Palette::changed);
}

bool Palette::dark() const {
    return Appearance::shared().dark();
}

QColor Palette::faded(const QColor& color, qreal opacity) const {
    QColor result = color;
    result.setAlphaF(std::clamp(opacity, 0.0, 1.0));
    return result;
}

} // namespace KelvoApps
