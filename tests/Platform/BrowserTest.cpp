// The browser is opened through the desktop's opener, and the address (which may hold a
// sign-in state) reaches no output: not Qt's messages, not the opener's standard error.
#include "Platform/Browser.h"

#include "support/TemporaryFolder.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QStringList messages;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    messages.append(message);
}

// PATH holds only a folder of the test's own, with a stand-in xdg-open when asked.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedPath_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(folder.path()));
        messages.clear();
        previousHandler_ = qInstallMessageHandler(recordMessage);
    }

    void TearDown() override {
        qInstallMessageHandler(previousHandler_);
        qputenv("PATH", savedPath_);
    }

    // Records its arguments and where its standard error goes, each line once complete.
    void installOpener() const {
        const QString path = folder.filePath(QStringLiteral("xdg-open"));
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "out='" +
                     QFile::encodeName(folder.filePath(QStringLiteral("record"))) +
                     "'\n"
                     "{ printf '%s\\n' \"$#\" \"$1\"; /usr/bin/readlink /proc/$$/fd/2; } > \"$out.part\"\n"
                     "/bin/mv \"$out.part\" \"$out\"\n");
        script.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QStringList record() const {
        QFile file(folder.filePath(QStringLiteral("record")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    static bool mentionsSecret() {
        return std::any_of(messages.cbegin(), messages.cend(),
                           [](const QString& message) { return message.contains(u"secret-state"); });
    }

    TemporaryFolder folder;
    const QUrl url{
        QStringLiteral("https://account.kelvolabs.example/authorize?app=kelvoapps&state=secret-state")};

private:
    QByteArray savedPath_;
    QtMessageHandler previousHandler_ = nullptr;
};

} // namespace

TEST_F(BrowserTest, OpensTheAddressThroughTheDesktopOpenerSilently) {
    installOpener();
    ASSERT_TRUE(Platform::Browser::open(url));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !record().isEmpty(); }, 20000));
    EXPECT_EQ(record(), (QStringList{"1", url.toString(QUrl::FullyEncoded), "/dev/null"}));
    EXPECT_FALSE(mentionsSecret()) << messages.join(u'\n').toStdString();
}

TEST_F(BrowserTest, WithoutAnOpenerItFailsWithoutPrintingTheAddress) {
    EXPECT_FALSE(Platform::Browser::open(url));
    EXPECT_FALSE(mentionsSecret()) << messages.join(u'\n').toStdString();
}

TEST_F(BrowserTest, RelativeAddressIsNotOpened) {
    installOpener();
    EXPECT_FALSE(Platform::Browser::open(QUrl(QStringLiteral("-x"))));
}
