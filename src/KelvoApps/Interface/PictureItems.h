#pragma once
// Two pictures Qt Quick's Image cannot draw: a file picture clipped to rounded corners, and
// an in-memory image scaled without interpolation.

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace KelvoApps {

/// `RoundedPicture { source; radius }`: the picture file at `source` stretched to the item
/// and clipped to a rounded rectangle, smoothly scaled. `loaded` is false for a missing or
/// unreadable file, and then nothing is drawn.
class RoundedPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY sourceChanged)

public:
    explicit RoundedPicture(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl& source);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    bool loaded() const { return !picture_.isNull(); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void radiusChanged();

private:
    QUrl source_;
    QImage picture_;
    qreal radius_ = 0;
};

/// `SharpImage { image }`: `image` scaled to the item without interpolation, so that each
/// pixel stays a crisp square (a QR code's modules). `undefined` clears it.
class SharpImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    /// A QImage. Declared as a variant because the QML tooling knows no image type.
    Q_PROPERTY(QVariant image READ imageVariant WRITE setImageVariant RESET resetImage NOTIFY imageChanged)

public:
    explicit SharpImage(QQuickItem* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    void resetImage() { setImage(QImage()); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void imageChanged();

private:
    QVariant imageVariant() const { return image_; }
    void setImageVariant(const QVariant& image) { setImage(image.value<QImage>()); }

    QImage image_;
};

} // namespace KelvoApps
