/*
 * A test harness for QML views. QmlWarnings swaps in a process-wide Qt message handler that
 * collects messages naming a .qml location and passes every message on to the handler it replaced;
 * its destructor puts that handler back. QmlHarness compiles QML source in its own engine under a
 * fixed qrc URL and keeps each created object in a unique_ptr list, so the objects die before the
 * engine does. TestBundle builds a Test.app tree in a temporary folder and points
 * Platform::MainBundle at it until it is destroyed; addResource and addBuiltResource write files
 * into its resource folder. The free helpers render a solid PNG and walk a QQuickItem tree
 * depth-first.
 */
#include "QmlHarness.h"

#include "KelvoApps/Interface/Symbols.h"
#include "Platform/MainBundle.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlComponent>
#include <QTest>
#include <gtest/gtest.h>

namespace InterfaceTest {
namespace {

// State shared by all QmlWarnings instances, because a Qt message handler is a plain function
// pointer with no room for context.
QtMessageHandler passOn = nullptr;
QStringList recorded;

// Keeps only messages with a .qml location, such as "qrc:/test/Test.qml:5:3: Binding loop
// detected", and still forwards every message so output prints as before.
void recordQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String(".qml:")))
        recorded.append(message);
    if (passOn)
        passOn(type, context, message);
}

} // namespace

QmlWarnings::QmlWarnings() {
    recorded.clear();
    passOn = qInstallMessageHandler(recordQmlWarning);
}

QmlWarnings::~QmlWarnings() {
    // The old handler is restored before passOn is cleared, so forwarding works up to the moment
    // the recorder is removed.
    qInstallMessageHandler(passOn);
    passOn = nullptr;
}

QStringList QmlWarnings::messages() const {
    return recorded;
}

QmlHarness::QmlHarness() {
    engine_.addImportPath(QStringLiteral("qrc:/"));
    KelvoApps::SymbolImageProvider::install(engine_);
}

QmlHarness::~QmlHarness() {
    // The destructor body runs before members are destroyed, so every object goes before engine_,
    // newest first.
    while (!objects_.empty())
        objects_.pop_back();
}

QObject* QmlHarness::create(const QByteArray& qml, const QVariantMap& initialProperties) {
    QQmlComponent component(&engine_);
    // The fixed file URL gives relative imports a base in qrc:/test/ and puts ".qml:" into
    // warnings, which lets QmlWarnings record them.
    component.setData(qml, QUrl(QStringLiteral("qrc:/test/Test.qml")));
    // Creating from a component with errors crashes in Qt 6.4; report the errors instead.
    if (component.isError()) {
        // A non-fatal failure, so callers must check for the null return.
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties(initialProperties);
    EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    // The harness takes ownership only of objects that were actually created.
    if (object)
        objects_.emplace_back(object);
    return object;
}

TestBundle::TestBundle() {
    EXPECT_TRUE(QDir().mkpath(resourcesPath()));
    EXPECT_TRUE(QDir().mkpath(folder_.filePath(QStringLiteral("Test.app/Contents/MacOS"))));
    // The bundle stays in effect until the destructor passes std::nullopt.
    Platform::MainBundle::setPathForTesting(folder_.filePath(QStringLiteral("Test.app")));
}

TestBundle::~TestBundle() {
    Platform::MainBundle::setPathForTesting(std::nullopt);
}

QString TestBundle::resourcesPath() const {
    return folder_.filePath(
        QStringLiteral("Test.app/Contents/Resources/KelvoApps_KelvoApps.bundle/Resources"));
}

void TestBundle::addResource(const QString& relativePath, const QByteArray& contents) {
    // relativePath may hold subfolders: "icons/a.png" makes mkpath create Resources/icons first.
    const QString path = resourcesPath() + u'/' + relativePath;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    // ASSERT_TRUE in a void function returns early, and nothing is written.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

void TestBundle::addBuiltResource(const QString& relativePath) {
    // The compile-time executable directory is joined to a path that climbs to the built hub
    // bundle's resources.
    QFile built(
        QStringLiteral(KELVO_HUB_EXECUTABLE_DIR "/../Resources/KelvoApps_KelvoApps.bundle/Resources/") +
        relativePath);
    ASSERT_TRUE(built.open(QIODevice::ReadOnly)) << relativePath.toStdString();
    addResource(relativePath, built.readAll());
}

QByteArray pngPicture(int width, int height, unsigned rgb) {
    // RGB32 has no alpha channel, so pngPicture(2, 2, 0xff0000) gives an opaque red 2×2 picture.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(rgb));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QStringList labelTexts(QQuickItem* root) {
    QStringList texts;
    // An invisible item ends the walk, so none of its descendants are listed.
    if (!root || !root->isVisible())
        return texts;
    // The match is by class name, so subclasses of QQuickLabel count too, and each parent's text
    // comes before its children's.
    if (root->inherits("QQuickLabel"))
        texts.append(root->property("text").toString());
    for (QQuickItem* child : root->childItems())
        texts.append(labelTexts(child));
    return texts;
}

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    // The root itself can match; children are searched in order and hidden items are included,
    // unlike labelTexts.
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace InterfaceTest
