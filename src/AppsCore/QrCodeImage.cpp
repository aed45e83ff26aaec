/*
 * Encodes bytes into a QR code with libqrencode and paints its module grid into a grayscale
 * QImage. The white border and the scaling are applied while painting.
 */
#include "AppsCore/QrCodeImage.h"

#include <qrencode.h>

#include <cstring>
#include <memory>

namespace QrCodeImage {

std::optional<QImage> levelM(const QByteArray& message, int moduleSize) {
    if (moduleSize <= 0 || message.isEmpty())
        return std::nullopt;
    // Version 0 asks libqrencode to pick the smallest symbol that fits. The unique_ptr frees the
    // code on every return path.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(message.size()), reinterpret_cast<const unsigned char*>(message.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return std::nullopt;

    constexpr int border = 1;
    // For example, a 21-module symbol with a one-module border on each side gives 23 modules,
    // which at moduleSize 4 makes a 92×92 image.
    const int modules = code->width + 2 * border;
    QImage image(modules * moduleSize, modules * moduleSize, QImage::Format_Grayscale8);
    // QImage gives a null image when the size cannot be allocated, and that case is reported as
    // nothing.
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        // Each module row is repeated over moduleSize scanlines, and each dark module fills
        // moduleSize bytes with zero, which is black in Grayscale8.
        for (int row = 0; row < moduleSize; ++row) {
            uchar* line = image.scanLine((y + border) * moduleSize + row);
            for (int x = 0; x < code->width; ++x) {
                // Bit 0 of each module byte is set for a dark module.
                if (code->data[y * code->width + x] & 1)
                    std::memset(line + (x + border) * moduleSize, 0, moduleSize);
            }
        }
    }
    return image;
}

} // namespace QrCodeImage
