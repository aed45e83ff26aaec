#pragma once
// The library views loaded offscreen from the interface's QML module on a real library model
// (ModelFixture.h): each test creates one view with its properties and reads the properties
// of the QML items inside it, found by object name.

#include "FrameWait.h"
#include "KelvoApps/Model/ModelFixture.h"

#include "KelvoApps/Interface/Appearance.h"
#include "KelvoApps/Interface/Palette.h"
#include "KelvoApps/Interface/Symbols.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace ViewTesting {

/// Calls `visit` on `root` and every object below it, searching the item tree and the object
/// tree (Loader and delegate items are found either way), each object once, until `visit`
/// returns true.
template <typename Visit> void walk(QObject* root, Visit visit) {
    QList<QObject*> pending{root};
    QSet<QObject*> seen;
    while (!pending.isEmpty()) {
        QObject* object = pending.takeFirst();
        if (!object || seen.contains(object))
            continue;
        seen.insert(object);
        if (visit(object))
            return;
        if (auto* item = qobject_cast<QQuickItem*>(object))
            for (QQuickItem* child : item->childItems())
                pending.append(child);
        pending.append(object->children());
    }
}

/// The first object named `name` below `root`; null when there is none.
inline QObject* find(QObject* root, const QString& name) {
    QObject* found = nullptr;
    walk(root, [&](QObject* object) {
        if (object != root && object->objectName() == name)
            found = object;
        return found != nullptr;
    });
    return found;
}

/// Every object named `name`, `root` included.
inline QList<QObject*> findAll(QObject* root, const QString& name) {
    QList<QObject*> found;
    walk(root, [&](QObject* object) {
        if (object->objectName() == name)
            found.append(object);
        return false;
    });
    return found;
}

/// Whether `object` is shown: it and every item above it visible.
inline bool shown(QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    return item && item->isVisible();
}

/// A QML engine with the interface's module, a window to show views in, and a library model.
class Views : public ModelTesting::Library {
public:
    void SetUp() override {
        Library::SetUp();
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        engine.addImportPath(QStringLiteral("qrc:/"));
        KelvoApps::SymbolImageProvider::install(engine);
        // Light unless the screenshot script asks for dark.
        const bool dark = qEnvironmentVariable("VIEW_SHOTS_APPEARANCE") == QStringLiteral("dark");
        KelvoApps::Appearance::shared().force(dark ? KelvoApps::Appearance::Scheme::dark
                                                   : KelvoApps::Appearance::Scheme::light);
        window = brandWindow();
        window->resize(1100, 800);
    }

    /// A window as the hub's are: `canvas` behind, the brand palette for the stock controls.
    std::unique_ptr<QQuickWindow> brandWindow() {
        QQmlComponent component(&engine);
        component.setData("import KelvoApps\nBrandWindow {}\n", QUrl(QStringLiteral("qrc:/test/Window.qml")));
        std::unique_ptr<QQuickWindow> created(qobject_cast<QQuickWindow*>(component.create()));
        if (!created) {
            ADD_FAILURE() << component.errorString().toStdString();
            return std::make_unique<QQuickWindow>();
        }
        return created;
    }

    /// With VIEW_SHOTS set to a folder, each test leaves a picture of its view's last state
    /// there, and one for each snapshot() on the way (scripts/screenshots-views.sh).
    void TearDown() override {
        snapshot({});
        view.reset();
        window.reset();
        QCoreApplication::processEvents();
        Library::TearDown();
    }

    /// Creates the module's type `type` with `properties`, sized `width` × `height` (its
    /// implicit height when 0), and shows it.
    QQuickItem* load(const QString& type, const QVariantMap& properties, qreal width = 1000,
                     qreal height = 0) {
        QQmlComponent component(&engine);
        component.setData("import KelvoApps\n" + type.toUtf8() + " {}\n",
                          QUrl(QStringLiteral("qrc:/test/View.qml")));
        QObject* object = component.createWithInitialProperties(properties);
        if (!object) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        view.reset(qobject_cast<QQuickItem*>(object));
        if (!view) {
            ADD_FAILURE() << type.toStdString() << " is not an item";
            delete object;
            return nullptr;
        }
        view->setParentItem(window->contentItem());
        view->setWidth(width);
        view->setHeight(height > 0 ? height : view->implicitHeight());
        if (height <= 0) // follows its content, as a layout would place it
            QObject::connect(view.get(), &QQuickItem::implicitHeightChanged, view.get(),
                             [item = view.get()] { item->setHeight(item->implicitHeight()); });
        window->show();
        settle();
        return view.get();
    }

    /// Lets queued work run, asks the view to lay itself out again and waits until the window
    /// has drawn the frame that does it.
    void settle() {
        if (view)
            view->polish();
        EXPECT_TRUE(InterfaceTest::waitForFrameAtItsSize(window.get())) << "the window drew no frame";
    }

    /// The object named `name` in the view: the first one shown, else the first one at all.
    QObject* named(const QString& name) {
        const QList<QObject*> all = findAll(view.get(), name);
        for (QObject* object : all)
            if (shown(object))
                return object;
        return all.value(0);
    }

    /// Property `property` of the object named `name`; invalid when there is no such object.
    QVariant read(const QString& name, const char* property) {
        QObject* object = named(name);
        return object ? object->property(property) : QVariant();
    }

    QString text(const QString& name) { return read(name, "text").toString(); }

    /// The accessible name that the QML gives the object named `name`.
    QString accessibleName(const QString& name) {
        QObject* object = named(name);
        return object ? QQmlProperty::read(object, QStringLiteral("Accessible.name"), qmlContext(object))
                            .toString()
                      : QString();
    }
    bool isShown(const QString& name) { return shown(named(name)); }

    /// Clicks the control named `name` as a user would: a real mouse press at its centre.
    void click(const QString& name) { click(named(name), name); }
    void click(QObject* object, const QString& name = {}) {
        auto* item = qobject_cast<QQuickItem*>(object);
        ASSERT_TRUE(item) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }

    /// Saves the window as "<suite>_<test>[_<label>].png" in the VIEW_SHOTS folder, if set.
    void snapshot(const QString& label) {
        if (!qEnvironmentVariableIsSet("VIEW_SHOTS") || !view)
            return;
        settle();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QString file = QString::fromUtf8(info->test_suite_name()) + u'_' + QString::fromUtf8(info->name());
        if (!label.isEmpty())
            file += u'_' + label;
        file.replace(u'/', u'_');
        window->grabWindow().save(qEnvironmentVariable("VIEW_SHOTS") + u'/' + file + QStringLiteral(".png"));
    }

    /// A palette colour as the views resolve it now.
    static QColor resolved(const KelvoApps::BrandColor& colour) {
        return colour.resolve(KelvoApps::Appearance::shared().dark());
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> view;
};

} // namespace ViewTesting
