// The labelled list of one AI recommendation: order, labels, numbering with
// gaps, and duplicates recognised by id and by content key.

#include "ai/AssistRecommendedScripts.h"
#include "support/TestEnvironment.h"

namespace {

Script script(int id, const QString &title, const QString &content)
{
    Script s;
    s.id = id;
    s.title = title;
    s.plainContent = content;
    return s;
}

QStringList titles(const QList<AssistRecommendedScript> &list)
{
    QStringList out;
    for (const AssistRecommendedScript &e : list)
        out << e.script.title;
    return out;
}

QList<int> sources(const QList<AssistRecommendedScript> &list)
{
    QList<int> out;
    for (const AssistRecommendedScript &e : list)
        out << int(e.source);
    return out;
}

} // namespace

class TestRecommendEntries : public QObject
{
    Q_OBJECT

private slots:
    void listsChoiceLocalAndGeneratedInOrder()
    {
        DockAssistPipelineResult r;
        r.recommendedScript = script(9, QStringLiteral("运费"), QStringLiteral("运费由卖家承担"));
        r.scripts = {script(3, QStringLiteral("退货流程"), QStringLiteral("请在订单页申请退货")),
                     script(4, QString(), QStringLiteral("七天无理由"))};
        r.generatedScripts = {script(-10001, QString(), QStringLiteral("您好，可以退货的"))};
        const QList<AssistRecommendedScript> list = buildAssistRecommendedScripts(r);
        QCOMPARE(titles(list), (QStringList{QStringLiteral("【AI推荐】 运费"), QStringLiteral("【AI推荐】 退货流程"),
                                            QStringLiteral("【AI推荐】"), QStringLiteral("✨ AI生成 1")}));
        QCOMPARE(sources(list), (QList<int>{1, 2, 2, 3}));
        QCOMPARE(list.at(3).script.id, -10001);
        QVERIFY(list.at(3).script.isTemporary);
        QVERIFY(!list.at(1).script.isTemporary);
        QCOMPARE(list.at(1).script.plainContent, QStringLiteral("请在订单页申请退货"));
    }

    // Each case: the local scripts and generated replies of a result without
    // a choice, and the titles expected.
    void duplicatesAreDropped_data()
    {
        QTest::addColumn<QList<Script>>("local");
        QTest::addColumn<QList<Script>>("generated");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("generated equal to a local script keeps the next number")
            << QList<Script>{script(3, QStringLiteral("退货"), QStringLiteral("可以退货。"))}
            << QList<Script>{script(0, QString(), QStringLiteral("可以 退货！")),
                             script(0, QString(), QStringLiteral("请稍等"))}
            << QStringList{QStringLiteral("【AI推荐】 退货"), QStringLiteral("✨ AI生成 2")};
        QTest::newRow("same id")
            << QList<Script>{script(3, QStringLiteral("甲"), QStringLiteral("内容一")),
                             script(3, QStringLiteral("乙"), QStringLiteral("内容二"))}
            << QList<Script>{} << QStringList{QStringLiteral("【AI推荐】 甲")};
        QTest::newRow("punctuation and Latin case only")
            << QList<Script>{script(3, QStringLiteral("甲"), QStringLiteral("Hello, 你好")),
                             script(4, QStringLiteral("乙"), QStringLiteral("HELLO 你好!"))}
            << QList<Script>{} << QStringList{QStringLiteral("【AI推荐】 甲")};
        QTest::newRow("blank content and empty keys")
            << QList<Script>{script(3, QStringLiteral("空"), QStringLiteral("  ")),
                             script(4, QStringLiteral("表情"), QStringLiteral("👍")),
                             script(5, QStringLiteral("符号"), QStringLiteral("！！"))}
            << QList<Script>{} << QStringList{QStringLiteral("【AI推荐】 表情")};
    }
    void duplicatesAreDropped()
    {
        QFETCH(QList<Script>, local);
        QFETCH(QList<Script>, generated);
        QFETCH(QStringList, expected);
        DockAssistPipelineResult r;
        r.scripts = local;
        r.generatedScripts = generated;
        const QList<AssistRecommendedScript> list = buildAssistRecommendedScripts(r);
        QCOMPARE(titles(list), expected);
        // A generated reply without an id of its own gets the id of its number.
        for (const AssistRecommendedScript &e : list) {
            if (e.source == AssistScriptSource::Generated)
                QCOMPARE(e.script.id, -10000 - e.script.title.section(QLatin1Char(' '), -1).toInt());
        }
    }

    void localScriptWithTheChosenIdIsDropped()
    {
        DockAssistPipelineResult r;
        r.recommendedScript = script(7, QStringLiteral("选中"), QStringLiteral("甲"));
        r.scripts = {script(7, QStringLiteral("同号"), QStringLiteral("乙"))};
        QCOMPARE(titles(buildAssistRecommendedScripts(r)), QStringList{QStringLiteral("【AI推荐】 选中")});
    }

    void emptyResultGivesEmptyList()
    {
        QVERIFY(buildAssistRecommendedScripts(DockAssistPipelineResult()).isEmpty());
    }
};

TIVRA_TEST_MAIN_CORE(TestRecommendEntries)
#include "tst_recommendentries.moc"
