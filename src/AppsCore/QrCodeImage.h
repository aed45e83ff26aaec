#pragma once
// QR codes drawn as bitmaps.

#include <QByteArray>
#include <QImage>

#include <optional>

namespace QrCodeImage {

/// A QR code of `message` as 8-bit data at error-correction level M, drawn black on white with
/// each module `moduleSize` × `moduleSize` pixels and a one-module white border. Nothing when
/// the message does not fit in a QR code or `moduleSize` is not positive.
std::optional<QImage> levelM(const QByteArray& message, int moduleSize);

} // namespace QrCodeImage
