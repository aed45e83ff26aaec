#include "Symbols.h"

#include <QFile>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QQmlEngine>
#include <QUrlQuery>

namespace KelvoApps {
namespace {

const QString ownPictureFolder = QStringLiteral(":/KelvoApps/symbols/");

/// Symbol name → freedesktop icon name. A symbol missing here is one the hub draws itself
/// (symbols/<name>.svg).
const QHash<QString, QString>& themeNames() {
    // Built once on first use and shared by every later call.
    static const QHash<QString, QString> names{
        {QStringLiteral("waveform"), QStringLiteral("audio-x-generic-symbolic")},
        {QStringLiteral("photo"), QStringLiteral("image-x-generic-symbolic")},
        {QStringLiteral("film"), QStringLiteral("video-x-generic-symbolic")},
        {QStringLiteral("doc.richtext"), QStringLiteral("x-office-document-symbolic")},
        {QStringLiteral("text.alignleft"), QStringLiteral("format-justify-left-symbolic")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid-symbolic")},
        {QStringLiteral("list.bullet"), QStringLiteral("view-list-symbolic")},
        {QStringLiteral("internaldrive"), QStringLiteral("drive-harddisk-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find-symbolic")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("edit-clear-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("avatar-default-symbolic")},
    };
    return names;
}

QString colored(const QString& symbolName, const QColor& color) {
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(QStringLiteral("symbol"));
    url.setPath(u'/' + symbolName);
    QUrlQuery query;
    // HexArgb yields "#AARRGGBB" and the leading '#' is dropped; for example, opaque red becomes
    // color=ffff0000, and requestPixmap adds the '#' back before parsing.
    query.addQueryItem(QStringLiteral("color"), color.name(QColor::HexArgb).mid(1));
    url.setQuery(query);
    return url.toString();
}

QIcon iconFor(const QString& symbolName) {
    // A symbol mapped to a theme name that the current theme lacks falls through to the own
    // picture; a symbol with neither gives a null icon.
    if (const auto name = SymbolTable::themeIconName(symbolName)) {
        const QIcon icon = QIcon::fromTheme(*name);
        if (!icon.isNull())
            return icon;
    }
    if (const auto picture = SymbolTable::ownPicture(symbolName))
        return QIcon(*picture);
    return {};
}

} // namespace

QString symbol(const QString& collection) {
    static const QHash<QString, QString> symbols{
        {QStringLiteral("Audio"), QStringLiteral("waveform")},
        {QStringLiteral("Image"), QStringLiteral("photo")},
        {QStringLiteral("Video"), QStringLiteral("film")},
        {QStringLiteral("PDF"), QStringLiteral("doc.richtext")},
        {QStringLiteral("Markdown"), QStringLiteral("text.alignleft")},
    };
    // The default name is not in themeNames, so it can only come from the own pictures.
    return symbols.value(collection, QStringLiteral("square.stack.3d.up"));
}

std::optional<QString> SymbolTable::themeIconName(const QString& symbol) {
    const auto found = themeNames().constFind(symbol);
    if (found == themeNames().cend())
        return std::nullopt;
    return *found;
}

std::optional<QString> SymbolTable::ownPicture(const QString& symbol) {
    const QString path = ownPictureFolder + symbol + QStringLiteral(".svg");
    // A name containing '/' is refused, which keeps the resulting path inside ownPictureFolder.
    if (symbol.contains(u'/') || !QFile::exists(path))
        return std::nullopt;
    return path;
}

void SymbolTable::prepareIconTheme() {
    QStringList paths = QIcon::themeSearchPaths();
    // Appended only when absent, so repeated calls do not grow the list.
    if (!paths.contains(QStringLiteral("/usr/share/icons")))
        paths.append(QStringLiteral("/usr/share/icons"));
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // Only an empty or hicolor theme name is replaced; any other theme the session chose is kept.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

QPixmap SymbolImageProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) {
    const QUrl url(QStringLiteral("image://symbol/") + id);
    const QString symbolName = url.path().mid(1);
    const QString hex = QUrlQuery(url).queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded);
    // With no color query the QColor is invalid, and the icon then keeps its own colours.
    const QColor color(hex.isEmpty() ? QString() : u'#' + hex);
    // A missing or empty requested size falls back to 32×32, and that size is reported back
    // through size.
    const QSize edge = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(32, 32);
    if (size)
        *size = edge;

    QPixmap pixmap(edge);
    pixmap.fill(Qt::transparent);
    const QIcon icon = iconFor(symbolName);
    // An unknown symbol still yields a transparent pixmap of the requested size rather than a null
    // one.
    if (icon.isNull())
        return pixmap;
    {
        // The painter lives in this block so that it has finished with the pixmap before the
        // pixmap is returned.
        QPainter painter(&pixmap);
        icon.paint(&painter, QRect(QPoint(), edge));
        if (color.isValid()) {
            // SourceIn keeps each pixel's alpha from the icon and takes the colour from the fill,
            // so the whole icon becomes one flat colour.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), color);
        }
    }
    return pixmap;
}

void SymbolImageProvider::install(QQmlEngine& engine) {
    SymbolTable::prepareIconTheme();
    // The engine takes ownership of the provider.
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider());
}

QUrl Symbols::source(const QString& symbolName, const QColor& color) const {
    return QUrl(colored(symbolName, color));
}

} // namespace KelvoApps
