// Revealing a file: the file manager is asked over the session bus (a private one, with a
// file manager of the test's own), and the caller never waits for its answer.
#include "Platform/Workspace.h"
#include "support/FakeFileManager.h"
#include "support/FileHelpers.h"
#include "support/PrivateKeyring.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <optional>

static const bool privateBus = PrivateKeyring::use();

namespace {

using namespace std::chrono_literals;

/// Stands in for the desktop's handler of file URLs: the folders opened instead of a reveal.
class OpenedFolders : public QObject {
    Q_OBJECT

public:
    OpenedFolders() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedFolders() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

// The file manager answers its calls in order, and the bus keeps that order: once a later
// call has its answer, the reveal's answer has reached this process, and its handling is
// queued ahead of anything queued now.
void waitUntilEarlierAnswersAreHandled() {
    auto probe = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    probe << QStringList() << QString();
    ASSERT_EQ(QDBusConnection::sessionBus().call(probe).type(), QDBusMessage::ReplyMessage);
    bool handled = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { handled = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled; }, 20000));
}

enum class FileManager { answers, refuses, absent };

struct RevealCase {
    const char* name;
    FileManager fileManager;
    bool opensFolder;
};

void PrintTo(const RevealCase& value, std::ostream* out) {
    *out << value.name;
}

class Reveal : public ::testing::TestWithParam<RevealCase> {
protected:
    TemporaryFolder root;
    OpenedFolders opened;
};

TEST_P(Reveal, AsksTheFileManagerWithoutWaitingAndElseOpensTheFolder) {
    const QString file = root.filePath(QStringLiteral("Notes.app"));
    ASSERT_TRUE(TestSupport::writeBytes(file, "x"));
    std::optional<FakeFileManager> fileManager;
    if (GetParam().fileManager != FileManager::absent)
        fileManager.emplace(GetParam().fileManager == FileManager::answers ? FakeFileManager::Answer::reply
                                                                           : FakeFileManager::Answer::refuse);
    // The file manager answers only once the caller has its thread back: a caller that waited
    // for the answer would wait for its whole time-out and then open the folder.
    if (fileManager)
        fileManager->hold();

    Platform::Workspace(QString()).revealFile(file);

    if (fileManager) {
        EXPECT_EQ(fileManager->answered(), 0);
        fileManager->release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return fileManager->answered() == 1; }, 20000));
        EXPECT_EQ(fileManager->shown(), QStringList{QUrl::fromLocalFile(file).toString()});
    }
    if (GetParam().opensFolder) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.urls.isEmpty(); }, 20000));
        EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(root.path())});
    } else {
        waitUntilEarlierAnswersAreHandled();
        EXPECT_TRUE(opened.urls.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(FileManagers, Reveal,
                         ::testing::Values(RevealCase{"Answers", FileManager::answers, false},
                                           RevealCase{"Refuses", FileManager::refuses, true},
                                           RevealCase{"Absent", FileManager::absent, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

#include "WorkspaceTest.moc"
