#include "Palette.h"

#include "Appearance.h"

namespace KelvoApps {

QColor BrandColor::resolve(bool dark) const {
    const quint32 value = dark ? this->dark : light;
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

QPalette BrandPalette::controls(bool dark) {
    const QColor canvasColor = canvas.resolve(dark);
    const QColor panelColor = panel.resolve(dark);
    const QColor inkColor = ink.resolve(dark);
    const QColor accentColor = accent.resolve(dark);
    const QColor mutedColor = muted.resolve(dark);
    QPalette palette(inkColor, panelColor, panelColor.lighter(dark ? 140 : 103),
                     panelColor.darker(dark ? 80 : 125), panelColor.darker(dark ? 70 : 112), inkColor,
                     inkColor, panelColor, canvasColor);
    palette.setColor(QPalette::Highlight, accentColor);
    palette.setColor(QPalette::HighlightedText, canvasColor);
    palette.setColor(QPalette::Link, accentColor);
    palette.setColor(QPalette::PlaceholderText, mutedColor);
    palette.setColor(QPalette::ToolTipBase, panelColor);
    palette.setColor(QPalette::ToolTipText, inkColor);
    palette.setColor(QPalette::Disabled, QPalette::Text, mutedColor);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, mutedColor);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, mutedColor);
    return palette;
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
