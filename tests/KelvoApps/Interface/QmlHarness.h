#pragma once
// Loads QML offscreen with the interface's module, as the hub does, and a resource bundle
// of the test's own.

#include "support/TemporaryFolder.h"

#include <QByteArray>
#include <QObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <ostream>

namespace InterfaceTest {

/// A QML engine with the interface's import path and symbol images.
class QmlHarness {
public:
    QmlHarness();
    ~QmlHarness();

    QQmlEngine& engine() { return engine_; }
    /// Creates the object described by `qml` (which imports what it needs); fails the test
    /// and returns null on a QML error. The harness owns the object.
    QObject* create(const QByteArray& qml, const QVariantMap& initialProperties = {});

private:
    QQmlEngine engine_;
    std::vector<std::unique_ptr<QObject>> objects_;
};

/// A main bundle of the test's own ("Test.app") with a resource bundle, made the running
/// bundle for as long as this object lives.
class TestBundle {
public:
    TestBundle();
    ~TestBundle();

    /// Writes `contents` to Resources/`relativePath` in the resource bundle.
    void addResource(const QString& relativePath, const QByteArray& contents);
    /// Copies a picture rendered by the build (the hub bundle's resources) into the bundle.
    void addBuiltResource(const QString& relativePath);
    QString resourcesPath() const;

private:
    TemporaryFolder folder_;
};

/// Records, while it lives, the warnings printed about QML (a binding loop, a failed binding):
/// each names its QML file. Other messages pass on as before.
class QmlWarnings {
public:
    QmlWarnings();
    ~QmlWarnings();
    QmlWarnings(const QmlWarnings&) = delete;
    QmlWarnings& operator=(const QmlWarnings&) = delete;

    QStringList messages() const;
};

/// A PNG of `width` × `height` filled with `rgb`.
QByteArray pngPicture(int width, int height, unsigned rgb);

/// The texts of every Label shown in `root`'s visual tree, in tree order.
QStringList labelTexts(QQuickItem* root);

/// The first item in `root`'s visual tree whose objectName is `name`.
QQuickItem* findItem(QQuickItem* root, const QString& name);

} // namespace InterfaceTest

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace InterfaceTest {} // namespace InterfaceTest
