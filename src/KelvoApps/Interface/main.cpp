// The hub's entry point. Until the library window exists it lists the catalog's apps with
// their status.

#include "AppsCore/CatalogApp.h"
#include "KelvoApps/Model/AppRecord.h"
#include "Platform/ResourceBundle.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

namespace {

QByteArray readCatalog() {
    const auto url = Platform::ResourceBundle::url(QStringLiteral("catalog"), QStringLiteral("json"),
                                                   QStringLiteral("Resources"));
    if (!url)
        throw std::runtime_error("The catalog resource is missing.");
    QFile file(url->toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    return file.readAll();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    if (!Platform::ResourceBundle::find()) {
        err << Platform::ResourceBundle::missingBundleMessage() << Qt::endl;
        return EXIT_FAILURE;
    }

    QList<CatalogApp> catalog;
    try {
        catalog = CatalogApp::decodeCatalog(readCatalog());
    } catch (const std::exception& error) {
        err << QString::fromUtf8(error.what()) << Qt::endl;
        return EXIT_FAILURE;
    }

    std::vector<std::unique_ptr<AppRecord>> records;
    for (const CatalogApp& app : catalog)
        records.push_back(std::make_unique<AppRecord>(app));
    for (const auto& record : records)
        out << record->app().name << u'\t' << record->status() << Qt::endl;
    return EXIT_SUCCESS;
}
