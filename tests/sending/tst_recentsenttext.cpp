// The registry of texts recently typed into QQ: normalising, matching in
// both directions, and the one-hour expiry on the virtual clock.

#include "support/TestEnvironment.h"

#include "platform/fake/FakePlatform.h"
#include "sending/RecentSentTextRegistry.h"

using tivra::platform::ScopedPlatform;
using tivra::platform::testing::FakePlatform;
using R = RecentSentTextRegistry;

class TestRecentSentText : public QObject
{
    Q_OBJECT

    FakePlatform fake;
    ScopedPlatform use{fake};

private slots:
    void normalize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normal");
        QTest::newRow("runs of spaces") << "  您好   亲 " << "您好 亲";
        QTest::newRow("tab and line breaks") << "a\t\r\nb" << "a b";
        QTest::newRow("full-width space inside stays") << QString::fromUtf8("好\u3000的") << QString::fromUtf8("好\u3000的");
        QTest::newRow("full-width space at the ends goes") << QString::fromUtf8("\u3000好的\u3000") << "好的";
    }

    void normalize()
    {
        QFETCH(QString, text);
        QFETCH(QString, normal);
        QCOMPARE(R::normalize(text), normal);
    }

    void matching()
    {
        R::record(QStringLiteral("  已为您 安排   发货 "));
        QVERIFY(R::contains(QStringLiteral("已为您 安排 发货")));
        QVERIFY(R::contains(QStringLiteral("安排 发货")));                 // part of it
        QVERIFY(R::contains(QStringLiteral("亲，已为您\t安排 发货，请留意")));  // holds it
        QVERIFY(!R::contains(QStringLiteral("货")));                        // under 2 characters
        R::record(QStringLiteral("Hello There"));
        QVERIFY(!R::contains(QStringLiteral("hello there")));
        R::record(QStringLiteral(" x "));
        QVERIFY(!R::contains(QStringLiteral("x")));
    }

    void expiry()
    {
        R::record(QStringLiteral("到期测试 一"));
        fake.advance(1000);
        // Recording again refreshes the entry.
        R::record(QStringLiteral("到期测试\t一"));
        fake.advance(3600 * 1000);
        QVERIFY(R::contains(QStringLiteral("到期测试 一")));  // exactly 3600 s old
        fake.advance(1000);
        QVERIFY(!R::contains(QStringLiteral("到期测试 一")));  // 3601 s
    }
};

TIVRA_TEST_MAIN(TestRecentSentText)
#include "tst_recentsenttext.moc"
