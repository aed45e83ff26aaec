// The catalog: a JSON array of entries, decoded as the hub decodes its bundled catalog.
// Input: the catalog's bytes.

#include "AppsCore/CatalogApp.h"
#include "AppsCore/DecodingError.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QList<CatalogApp> apps;
    try {
        apps = CatalogApp::decodeCatalog(Fuzz::bytes(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    for (const CatalogApp& app : apps)
        Fuzz::require(app.manifestURL.isValid() && app.websiteURL.isValid());
    // Encoding what was decoded must give a catalog that decodes again.
    try {
        Fuzz::require(CatalogApp::decodeCatalog(CatalogApp::encodeCatalog(apps)).size() == apps.size());
    } catch (const DecodingError&) {
        Fuzz::require(false);
    }
    return 0;
}
