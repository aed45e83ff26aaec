/*
 * Registers the brand font file for the process and picks the family that large titles use: the
 * registered family first, then an installed serif face, then the generic serif.
 */
#include "Fonts.h"

#include "Platform/ResourceBundle.h"

#include <QFontDatabase>
#include <QStringList>

namespace KelvoApps {
namespace {

// Empty until registerForProcess succeeds, and read by titleFamily.
QString& registeredFamily() {
    static QString family;
    return family;
}

} // namespace

void BrandFont::registerForProcess() {
    const auto url = Platform::ResourceBundle::url(QStringLiteral("Fraunces-Regular"), QStringLiteral("ttf"),
                                                   QStringLiteral("Resources/Brand"));
    if (!url)
        return;
    const int id = QFontDatabase::addApplicationFont(url->toLocalFile());
    // addApplicationFont returns -1 on failure, so an unreadable file leaves the family empty.
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty())
        registeredFamily() = families.first();
}

QString BrandFont::titleFamily() {
    if (!registeredFamily().isEmpty())
        return registeredFamily();
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : {QStringLiteral("Roboto Slab"), QStringLiteral("DejaVu Serif")}) {
        if (installed.contains(family))
            return family;
    }
    return QStringLiteral("serif");
}

} // namespace KelvoApps
