// An account switch while another connection holds the store's write lock,
// on a real X server (a private Xvfb) with a window shown: the closing
// account's search history cannot be written and the closing waits for it
// (at most a second) before it keeps the history for the account's next
// opening.
//
// Printed for both ways of waiting, in the same run: the switch's time and
// the longest hold of the GUI thread's event loop during it (the longest gap
// of a 2 ms timer, less the interval), as the median and the maximum over
// the rounds: the wait blocking the thread, and the wait the switch makes
// now, with the event loop turning. "--rounds N" sets the rounds (5).
// Nothing is asserted.

#include "BenchHoldMeter.h"
#include "platform/X11TestServer.h"
#include "support/TestEnvironment.h"

#include "storage/DatabaseManager.h"
#include "storage/SearchHistoryStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdio>

using tivra::bench::HoldMeter;

namespace {

constexpr int kUser = 1;
constexpr int kOtherUser = 2;

struct Round
{
    double holdMs = 0;
    qint64 switchMs = 0;
};

// One switch from kUser to kOtherUser behind another writer's lock.
Round switchBehindLock(bool blockingWait, int round)
{
    DatabaseManager *manager = DatabaseManager::instance();
    const QString path = manager->database().databaseName();
    const QString holderName = QStringLiteral("bench-lock-holder");
    Round result;
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holderName);
        holder.setDatabaseName(path);
        QSqlQuery hold(holder);
        if (!holder.open() || !hold.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            std::printf("could not take the store's write lock\n");
            return result;
        }
        SearchHistoryStore::recordQueryLater(QStringLiteral("退款流程 %1").arg(round));
        HoldMeter meter;
        meter.start();
        QTest::qWait(50);
        meter.take();
        QElapsedTimer clock;
        clock.start();
        if (blockingWait)
            SearchHistoryStore::settleAccount(manager->database(), 1000, SearchHistoryStore::Wait::Blocking);
        manager->reopenForUser(kOtherUser);
        result.switchMs = clock.elapsed();
        QTest::qWait(20);   // the tick after the switch ends its gap
        result.holdMs = meter.take();
        meter.stop();
        hold.exec(QStringLiteral("COMMIT"));
        hold.finish();
        holder.close();
    }
    QSqlDatabase::removeDatabase(holderName);
    manager->reopenForUser(kUser);
    SearchHistoryStore::waitForPendingWrites();
    return result;
}

void print(const char *way, QList<Round> rounds)
{
    if (rounds.isEmpty())
        return;
    std::sort(rounds.begin(), rounds.end(), [](const Round &a, const Round &b) { return a.holdMs < b.holdMs; });
    const double holdMedian = rounds.at(rounds.size() / 2).holdMs;
    const double holdMax = rounds.last().holdMs;
    std::sort(rounds.begin(), rounds.end(), [](const Round &a, const Round &b) { return a.switchMs < b.switchMs; });
    std::printf("%s: %d switches; longest GUI-thread hold: median %.1f ms, max %.1f ms; switch: median %lld ms, "
                "max %lld ms\n",
                way, int(rounds.size()), holdMedian, holdMax, static_cast<long long>(rounds.at(rounds.size() / 2).switchMs),
                static_cast<long long>(rounds.last().switchMs));
}

} // namespace

int main(int argc, char **argv)
{
    int roundCount = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--rounds") == 0)
            roundCount = qMax(1, QByteArray(argv[i + 1]).toInt());
    }
    tivra::test::X11TestServer server;
    if (!server.start()) {
        std::printf("skipped: no X server (Xvfb)\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    tivra::test::prepareIsolatedEnvironment("bench_account_switch");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    QWidget window;
    window.resize(480, 320);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::printf("skipped: the window was not shown\n");
        return 0;
    }
    DatabaseManager *manager = DatabaseManager::instance();
    if (!manager->initialize(kUser)) {
        std::printf("could not open the store\n");
        return 1;
    }
    for (int i = 0; i < 20; ++i)
        SearchHistoryStore::recordQuery(QStringLiteral("查询 %1").arg(i));

    QList<Round> blocking;
    QList<Round> turning;
    for (int round = 0; round < roundCount; ++round) {
        blocking << switchBehindLock(true, round);
        turning << switchBehindLock(false, round);
    }
    print("waiting with the GUI thread blocked", blocking);
    print("waiting with the event loop turning (now)", turning);
    DatabaseManager::shutDown(5000);
    return 0;
}
