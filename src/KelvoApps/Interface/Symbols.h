#pragma once
// Symbols: the collections' symbols, and every symbol name the interface uses mapped to an
// icon of the desktop's theme (freedesktop icon names), or to the hub's own picture for a
// symbol no theme has. QML shows a symbol with SymbolImage, which loads
// "image://symbol/<name>?color=<aarrggbb>".

#include <QColor>
#include <QObject>
#include <QQuickImageProvider>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;

namespace KelvoApps {

/// The symbol of a collection: exact, case-sensitive names; "square.stack.3d.up" for any
/// collection not in the table.
QString symbol(const QString& collection);

namespace SymbolTable {
/// The freedesktop icon name drawn for `symbol`; nothing when the hub draws it itself.
std::optional<QString> themeIconName(const QString& symbol);
/// The hub's own picture of `symbol` (a resource path), when it ships one.
std::optional<QString> ownPicture(const QString& symbol);
/// Makes theme icons findable without a desktop session: Adwaita as the fallback theme.
void prepareIconTheme();
} // namespace SymbolTable

/// Renders symbols for "image://symbol/…": the theme's icon (or the own picture), recoloured.
class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider();
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

    /// Registers the provider with `engine` under "symbol".
    static void install(QQmlEngine& engine);
};

/// `Symbols.symbol(collection)` and `Symbols.source(symbol, color)` for QML.
class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString symbol(const QString& collection) const { return KelvoApps::symbol(collection); }
    Q_INVOKABLE QUrl source(const QString& symbol, const QColor& color) const;
};

} // namespace KelvoApps
