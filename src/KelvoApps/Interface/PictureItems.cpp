/*
 * Two painted Qt Quick items. One reads a local picture file once, each time its source changes,
 * and paints it stretched to the item, clipped to a rounded rectangle and smoothly scaled. The
 * other paints an image it is handed, stretched with smoothing turned off. Each setter ignores an
 * unchanged value; otherwise it stores the value, schedules a repaint and emits its change signal,
 * and paint draws nothing while no picture is held.
 */
#include "PictureItems.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace KelvoApps {

RoundedPicture::RoundedPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RoundedPicture::setSource(const QUrl& source) {
    if (source == source_)
        return;
    source_ = source;
    // A URL that is not a local file, such as qrc: or http:, gives a null image, so loaded turns
    // false and nothing is painted.
    picture_ = source.isLocalFile() ? QImageReader(source.toLocalFile()).read() : QImage();
    update();
    Q_EMIT sourceChanged();
}

void RoundedPicture::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, radius_))
        return;
    radius_ = radius;
    update();
    Q_EMIT radiusChanged();
}

void RoundedPicture::paint(QPainter* painter) {
    if (picture_.isNull())
        return;
    const QRectF bounds(0, 0, width(), height());
    QPainterPath shape;
    // A radius of 0 gives plain square corners.
    shape.addRoundedRect(bounds, radius_, radius_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(shape);
    painter->drawImage(bounds, picture_);
}

SharpImage::SharpImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
}

void SharpImage::setImage(const QImage& image) {
    if (image == image_)
        return;
    image_ = image;
    update();
    Q_EMIT imageChanged();
}

void SharpImage::paint(QPainter* painter) {
    if (image_.isNull())
        return;
    // Turning smoothing off makes each source pixel a solid block when the item is larger than the
    // image.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(QRectF(0, 0, width(), height()), image_);
}

} // namespace KelvoApps
