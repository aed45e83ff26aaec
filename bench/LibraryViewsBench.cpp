// Benchmarks of the library views, in one process:
//   (default)      one installed-copy scan that changes nothing, with the library list shown:
//                  rows created and destroyed (goal 0) and the scan's time against the same
//                  scan with no view (ratio);
//   --bare-window  a bare Qt Quick window that stays open: the baseline process of
//                  window-bench.py's first-frame and memory figures.
#include "KelvoApps/Interface/Symbols.h"
#include "KelvoApps/Model/AppModel.h"
#include "QuietDesktop.h"
#include "support/SignedBundles.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// Links in the statically built QML plugin, so the component's import at instantiation resolves
// without a plugin on disk.
Q_IMPORT_QML_PLUGIN(KelvoAppsPlugin)

namespace {

// Of appCount catalog entries, bundles are made for indexes 0 to installedCount - 1 only; each
// timing is the median of scans scans.
constexpr int appCount = 100;
constexpr int installedCount = 40;
constexpr int scans = 15;

// Ids and bundle IDs carry the same index as the bundles made in scanBenchmark, so entries 0 to 39
// find installed copies and the rest do not.
QList<CatalogApp> catalog() {
    QList<CatalogApp> apps;
    for (int i = 0; i < appCount; ++i) {
        CatalogApp app;
        app.id = QStringLiteral("app-%1").arg(i);
        app.name = QStringLiteral("Kelvo App %1").arg(i);
        app.category = QStringLiteral("Utilities");
        app.summary = QStringLiteral("A benchmark app.");
        app.bundleID = QStringLiteral("labs.kelvo.bench.%1").arg(i);
        app.manifestURL = QUrl(QStringLiteral("https://utilities.kelvolabs.example/%1.json").arg(i));
        app.websiteURL = QUrl(QStringLiteral("https://kelvolabs.example/%1").arg(i));
        apps.append(app);
    }
    return apps;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// Milliseconds of each of `scans` scans until applied, with the event loop run after each.
std::vector<double> timeScans(AppModel& model) {
    std::vector<double> times;
    for (int i = 0; i < scans; ++i) {
        QElapsedTimer timer;
        timer.start();
        QEventLoop loop;
        bool done = false;
        auto applied = model.scanInstalled().then([&] {
            done = true;
            loop.quit();
        });
        if (!done)
            loop.exec();
        QCoreApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return times;
}

// Walks the item tree breadth first and picks rows by the class name QML generates for a
// QML-defined type, e.g. AppRow_QMLTYPE_12; rows are compared by pointer.
QSet<QObject*> rows(QQuickItem* root) {
    QSet<QObject*> found;
    QList<QQuickItem*> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (QString::fromLatin1(item->metaObject()->className()).startsWith(QStringLiteral("AppRow_QMLTYPE")))
            found.insert(item);
        pending.append(item->childItems());
    }
    return found;
}

// No QML and no model: only the window, open until the application quits.
int bareWindow() {
    QQuickWindow window;
    window.resize(1240, 860);
    window.setColor(Qt::white);
    window.show();
    return QCoreApplication::exec();
}

int scanBenchmark() {
    QTemporaryDir root;
    // Pointing HOME into the temporary root keeps anything the model writes under the home folder
    // inside that root.
    qputenv("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
    const QString applications = root.filePath(QStringLiteral("Applications"));
    QDir().mkpath(applications);
    for (int i = 0; i < installedCount; ++i) {
        TestSupport::BundleSpec spec;
        spec.bundleID = QStringLiteral("labs.kelvo.bench.%1").arg(i);
        TestSupport::makeBundle(applications, QStringLiteral("Kelvo App %1.app").arg(i), spec);
    }
    const QString catalogFile = root.filePath(QStringLiteral("catalog.json"));
    QFile file(catalogFile);
    file.open(QIODevice::WriteOnly);
    file.write(CatalogApp::encodeCatalog(catalog()));
    file.close();

    AppModel::Environment environment;
    environment.settings =
        std::make_shared<Platform::SettingsStore>(root.filePath(QStringLiteral("settings.json")));
    environment.loginItem = std::make_shared<QuietDesktop::NoLoginItem>();
    environment.alerts = std::make_shared<QuietDesktop::AnsweringAlerts>(-1);
    environment.systemApplicationsFolder = applications;
    environment.catalogFile = catalogFile;
    AppModel model(environment);

    // The baseline without a view runs first, before any QML engine or window exists.
    const double alone = median(timeScans(model));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    KelvoApps::SymbolImageProvider::install(engine);
    QQuickWindow window;
    window.resize(1240, 860);
    QQmlComponent component(&engine);
    // The inline QML gets a qrc URL as its base, so relative lookups resolve against qrc:/bench/.
    component.setData("import KelvoApps\nLibraryContent {}\n", QUrl(QStringLiteral("qrc:/bench/View.qml")));
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{"model", QVariant::fromValue(&model)}}));
    auto* view = qobject_cast<QQuickItem*>(object.get());
    if (!view) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(1000, 860));
    window.show();
    // Ten passes let the view lay out and create its rows before they are counted.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();

    const QSet<QObject*> before = rows(view);
    int destroyed = 0;
    for (QObject* row : before)
        QObject::connect(row, &QObject::destroyed, [&destroyed] { ++destroyed; });
    const double shown = median(timeScans(model));
    const QSet<QObject*> after = rows(view);
    // Rows present after the scans whose pointers were not in the earlier set.
    const int created = int((after - before).size());

    std::printf("Library list, %d apps (%d installed), %d scans that change nothing:\n", appCount,
                installedCount, scans);
    std::printf("  rows shown %lld; created %d, destroyed %d (goal 0 and 0)\n", qlonglong(before.size()),
                created, destroyed);
    std::printf("  scan with the list shown %.2f ms, without a view %.2f ms: ratio %.2f\n", shown, alone,
                alone > 0 ? shown / alone : 0.0);
    // Exits 1 if any row was created or destroyed.
    return created == 0 && destroyed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const bool bare = argc > 1 && qstrcmp(argv[1], "--bare-window") == 0;
    // The offscreen platform applies only outside bare mode and only when the caller set none; the
    // bare window uses the real platform.
    if (!bare && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    if (!bare)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Style and graphics API are chosen before the application, and so before any window, is
    // created.
    QApplication application(argc, argv);
    return bare ? bareWindow() : scanBenchmark();
}
