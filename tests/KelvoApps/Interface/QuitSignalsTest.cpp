// SIGTERM, SIGINT and SIGHUP reach the main thread as a Qt signal instead of ending the process.
#include "KelvoApps/Interface/QuitSignals.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(QuitSignals, EachQuitSignalArrivesOnceOnTheMainThread) {
    KelvoApps::QuitSignals quitSignals;
    QSignalSpy received(&quitSignals, &KelvoApps::QuitSignals::received);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        received.clear();
        ASSERT_EQ(::raise(number), 0);
        ASSERT_TRUE(received.wait(5000)) << number;
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received.first().first().toInt(), number);
    }
}

} // namespace
