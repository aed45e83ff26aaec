#pragma once
// The brand palette: seven named colours, each with a light and a dark value, resolved for
// the current appearance (Appearance.h) whenever they are read.

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace KelvoApps {

/// A colour with one value per appearance, each 0xRRGGBB in sRGB.
struct BrandColor {
    quint32 light;
    quint32 dark;

    /// The dark value under a dark appearance, else the light one; alpha 1.
    QColor resolve(bool dark) const;
};

constexpr BrandColor brandColor(quint32 light, quint32 dark) {
    return BrandColor{light, dark};
}

namespace BrandPalette {
inline constexpr BrandColor accent = brandColor(0x765015, 0xF4C66C);
inline constexpr BrandColor ink = brandColor(0x233A4B, 0xFFF3DF);
inline constexpr BrandColor canvas = brandColor(0xFFF3DF, 0x1E1E1E);
inline constexpr BrandColor panel = brandColor(0xFAF0DC, 0x2A2A2A);
inline constexpr BrandColor muted = brandColor(0x43514F, 0xD0D0D0);
inline constexpr BrandColor warning = brandColor(0x873C20, 0xFFAF78);
inline constexpr BrandColor wash = brandColor(0x233A4B, 0xFFFFFF);

} // namespace BrandPalette

/// The palette as QML reads it: `Brand.accent`, …, changing with the appearance.
class Palette : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Brand)
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor ink READ ink NOTIFY changed)
    Q_PROPERTY(QColor canvas READ canvas NOTIFY changed)
    Q_PROPERTY(QColor panel READ panel NOTIFY changed)
    Q_PROPERTY(QColor muted READ muted NOTIFY changed)
    Q_PROPERTY(QColor warning READ warning NOTIFY changed)
    Q_PROPERTY(QColor wash READ wash NOTIFY changed)
    Q_PROPERTY(QColor stroke READ stroke NOTIFY changed)

public:
    explicit Palette(QObject* parent = nullptr);

    bool dark() const;
    QColor accent() const { return BrandPalette::accent.resolve(dark()); }
    QColor ink() const { return BrandPalette::ink.resolve(dark()); }
    QColor canvas() const { return BrandPalette::canvas.resolve(dark()); }
    QColor panel() const { return BrandPalette::panel.resolve(dark()); }
    QColor muted() const { return BrandPalette::muted.resolve(dark()); }
    QColor warning() const { return BrandPalette::warning.resolve(dark()); }
    QColor wash() const { return BrandPalette::wash.resolve(dark()); }
    /// The boundary of controls: `muted` at 75 %, at least 3 : 1 against `canvas` and `panel`
    /// in either appearance.
    QColor stroke() const { return faded(muted(), 0.75); }

    /// `color` with alpha `opacity` (0…1), for the faint `wash` fills.
    Q_INVOKABLE QColor faded(const QColor& color, qreal opacity) const;

Q_SIGNALS:
    void changed();
};

} // namespace KelvoApps
