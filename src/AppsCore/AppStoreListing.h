#pragma once
// One of the maker's apps in Apple's App Store, with its store addresses and QR code.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

/// A listing of the "app-store" resource. Its identity is `id`; equality compares every field.
struct AppStoreListing {
    /// A device family the app runs on. The JSON form is rawValue().
    enum class Platform { mac, iphone, ipad };

    /// The App Store identifier; names the store page and the icon picture.
    qint64 id = 0;
    QString name;
    /// One-line description.
    QString summary;
    /// In the file's order.
    QList<Platform> platforms;

    friend bool operator==(const AppStoreListing&, const AppStoreListing&) = default;

    /// "https://<App Store web host>/app/id<id>".
    QUrl webURL() const;
    /// The same page as a Mac App Store link: "macappstore://<App Store web host>/app/id<id>".
    QUrl macURL() const;
    /// Whether `platforms` holds iphone or ipad.
    bool hasMobileVersion() const;
    /// A QR code of webURL() at error-correction level M, dark modules on a light ground, each
    /// module 6 × 6 pixels; nothing for an app without a mobile version or when no code can be
    /// made. Generated afresh on every call.
    std::optional<QImage> qrCode() const;

    /// The platforms in display order: mac, iphone, ipad.
    static constexpr std::array<Platform, 3> allCases{Platform::mac, Platform::iphone, Platform::ipad};
    /// "Mac", "iPhone", "iPad".
    static QString title(Platform platform);
    /// "mac", "iphone", "ipad".
    static QString rawValue(Platform platform);
    static std::optional<Platform> platform(const QString& rawValue);

    /// Decodes the resource: a JSON array of listings, each with "id" (a JSON integer in the
    /// signed 64-bit range, read exactly from the text), "name", "summary" and "platforms"
    /// (an array of raw values); other keys are ignored. Any listing that fails, for example
    /// with an unknown platform, a string id or an id with a fraction, makes the whole array
    /// fail with DecodingError.
    static QList<AppStoreListing> decodeList(const QByteArray& json);
};

size_t qHash(AppStoreListing::Platform platform, size_t seed = 0);
