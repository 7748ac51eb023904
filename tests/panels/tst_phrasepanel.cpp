// The phrase strip below the main views: the incremental rebuild of its chip
// row (which chips survive a change), its phrase commands with their tips,
// sending a phrase into the target window, tabs, visibility and height.

#include "PhrasePanelFixture.h"
#include "support/TestEnvironment.h"

#include <QScrollArea>
#include <QSignalSpy>

using namespace phrasepanel;

namespace {

const int kUser = 57;

QList<int> phraseIds()
{
    QList<int> ids;
    QSqlQuery q(tivra::test::sql::mainDb());
    q.exec(QStringLiteral("SELECT id FROM frequent_phrases ORDER BY sort_order, id"));
    while (q.next())
        ids << q.value(0).toInt();
    return ids;
}

} // namespace

class TestPhrasePanel : public QObject
{
    Q_OBJECT

    Rig m_rig;
    std::unique_ptr<Desk> &m_desk = m_rig.desk;
    std::unique_ptr<MainWindowFrequentPhrasePanel> &m_panel = m_rig.panel;

    ScriptController *controller() { return m_desk->controller.get(); }

    void addPhrases(const QStringList &texts)
    {
        for (const QString &text : texts)
            QVERIFY2(controller()->addFrequentPhrase(text), qPrintable(controller()->lastError()));
    }

    // Guarded pointers to the chips now shown.
    QList<QPointer<FrequentPhraseChip>> snapshot()
    {
        QList<QPointer<FrequentPhraseChip>> out;
        for (FrequentPhraseChip *chip : chips(*m_panel))
            out << chip;
        return out;
    }

private slots:
    void initTestCase() { QVERIFY(openAccount(kUser)); }

    void init() { QVERIFY(m_rig.start(600)); }
    void cleanup() { m_rig.stop(); }

    // Each small change touches only the chips it must; the others are the
    // same widgets as before.
    void smallChangesKeepTheOtherChips()
    {
        addPhrases({QStringLiteral("您好"), QStringLiteral("稍等"), QStringLiteral("好的"), QStringLiteral("谢谢"),
                    QStringLiteral("再见")});
        QCOMPARE(chipTexts(*m_panel), QStringList({"您好", "稍等", "好的", "谢谢", "再见"}));
        auto before = snapshot();

        // Append: one new chip at the end.
        addPhrases({QStringLiteral("在的")});
        auto after = snapshot();
        QCOMPARE(after.size(), 6);
        QCOMPARE(after.mid(0, 5), before);
        QCOMPARE(chipTexts(*m_panel).last(), QStringLiteral("在的"));
        QVERIFY(chipsLaidOut(*m_panel));

        // Removal in the middle: exactly that chip goes.
        const QList<int> ids = phraseIds();
        QVERIFY(controller()->deleteFrequentPhrase(ids.at(2)));
        flushDeletes();
        QVERIFY(!after.at(2));
        QList<QPointer<FrequentPhraseChip>> expected = after;
        expected.removeAt(2);
        QCOMPARE(snapshot(), expected);
        QCOMPARE(chipTexts(*m_panel), QStringList({"您好", "稍等", "谢谢", "再见", "在的"}));

        // Move up: the two neighbours are updated in place.
        before = snapshot();
        QVERIFY(controller()->moveFrequentPhraseUp(phraseIds().at(3)));
        QCOMPARE(snapshot(), before);
        QCOMPARE(chipTexts(*m_panel), QStringList({"您好", "稍等", "再见", "谢谢", "在的"}));
        QCOMPARE(before.at(2)->property("phraseContent").toString(), QStringLiteral("再见"));

        // Edit: one chip changes its text, none is replaced.
        QVERIFY(controller()->updateFrequentPhrase(phraseIds().at(0), QStringLiteral("您好呀")));
        QCOMPARE(snapshot(), before);
        QCOMPARE(chipTexts(*m_panel).first(), QStringLiteral("您好呀"));

        // A reload with nothing changed keeps everything.
        controller()->notifyFrequentPhrasesChanged();
        QCOMPARE(snapshot(), before);
    }

    // Changes the incremental paths do not cover rebuild the row: two
    // independent swaps, and a change of sort orders alone.
    void otherChangesRebuildTheRow_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::newRow("two separate swaps") << QStringLiteral(
            "UPDATE frequent_phrases SET sort_order = CASE content WHEN 'a1' THEN 2 WHEN 'a2' THEN 1"
            " WHEN 'a4' THEN 5 WHEN 'a5' THEN 4 ELSE sort_order END");
        QTest::newRow("sort orders only") << QStringLiteral("UPDATE frequent_phrases SET sort_order = sort_order + 10");
    }
    void otherChangesRebuildTheRow()
    {
        QFETCH(QString, statement);
        addPhrases({"a1", "a2", "a3", "a4", "a5"});
        QVERIFY(sql(QStringLiteral("UPDATE frequent_phrases SET sort_order = CASE content WHEN 'a1' THEN 1"
                                   " WHEN 'a2' THEN 2 WHEN 'a3' THEN 3 WHEN 'a4' THEN 4 ELSE 5 END")));
        controller()->notifyFrequentPhrasesChanged();
        const auto before = snapshot();
        QVERIFY(sql(statement));
        controller()->notifyFrequentPhrasesChanged();
        flushDeletes();
        for (const auto &chip : before)
            QVERIFY(!chip);
        QCOMPARE(chips(*m_panel).size(), 5);
        QVERIFY(chipsLaidOut(*m_panel));
    }

    // Deleting a phrase from its own chip's menu removes that chip while its
    // menu callback runs; the chip goes afterwards, not under the callback.
    void deleteFromTheChipsOwnMenu()
    {
        addPhrases({QStringLiteral("第一"), QStringLiteral("第二"), QStringLiteral("第三")});
        FrequentPhraseChip *middle = chips(*m_panel).at(1);
        const QPointer<FrequentPhraseChip> guard(middle);
        const QStringList offered = chooseFromMenu(middle, QObject::tr("删除"));
        QVERIFY(offered.contains(QObject::tr("编辑")));
        flushDeletes();
        QVERIFY(!guard);
        QCOMPARE(chipTexts(*m_panel), QStringList({"第一", "第三"}));
        QCOMPARE(takeTips(), QStringList());  // no question, no tip
    }

    void addButton()
    {
        PromptQueue prompts;
        auto *add = m_panel->findChild<QPushButton *>(QStringLiteral("PhrasePanelAdd"));
        QVERIFY(add && add->isVisible());

        prompts.answers = {std::nullopt};  // cancelled: nothing
        add->click();
        QCOMPARE(chips(*m_panel).size(), 0);
        QCOMPARE(prompts.asked, QStringList{MainWindowFrequentPhrasePanel::tr("新增常用短语")});
        QCOMPARE(prompts.maxLengths, QList<int>{40});

        prompts.answers = {QStringLiteral("欢迎光临")};
        add->click();
        QCOMPARE(chipTexts(*m_panel), QStringList{"欢迎光临"});
        QCOMPARE(takeTips(), QStringList());

        // The store refuses a duplicate: its own text is the tip.
        prompts.answers = {QStringLiteral("欢迎光临")};
        add->click();
        QCOMPARE(takeTips(), QStringList{controller()->lastError()});
        QVERIFY(!controller()->lastError().isEmpty());
        QCOMPARE(chips(*m_panel).size(), 1);
    }

    void editFromTheMenu()
    {
        PromptQueue prompts;
        addPhrases({QStringLiteral("旧的"), QStringLiteral("别的")});
        const auto before = snapshot();
        prompts.answers = {QStringLiteral("新的")};
        chooseFromMenu(chips(*m_panel).first(), QObject::tr("编辑"));
        QCOMPARE(prompts.initials, QStringList{"旧的"});
        QCOMPARE(chipTexts(*m_panel), QStringList({"新的", "别的"}));
        QCOMPARE(snapshot(), before);

        // A text another phrase has: refused with the store's reason.
        prompts.answers = {QStringLiteral("别的")};
        chooseFromMenu(chips(*m_panel).first(), QObject::tr("编辑"));
        const QStringList tips = takeTips();
        QCOMPARE(tips.size(), 1);
        QCOMPARE(tips.first(), controller()->lastError());
        QCOMPARE(chipTexts(*m_panel), QStringList({"新的", "别的"}));
    }

    void withoutController()
    {
        MainWindowFrequentPhrasePanel panel(nullptr);
        panel.show();
        QCOMPARE(chips(panel).size(), 0);
        panel.findChild<QPushButton *>(QStringLiteral("PhrasePanelAdd"))->click();
        QCOMPARE(takeTips(), QStringList{MainWindowFrequentPhrasePanel::tr("常用短语暂不可用，请稍后重试")});
    }

    void cloudFailuresShowTheirMessage()
    {
        emit controller()->frequentPhraseSyncFailed(QStringLiteral("新增常用短语已撤销：网络错误"));
        QCOMPARE(takeTips(), QStringList{"新增常用短语已撤销：网络错误"});
        emit controller()->frequentPhraseSyncFailed(QString());
        QCOMPARE(takeTips(), QStringList());
    }

    // A left press types the phrase into the target window; Enter follows
    // only with auto-send on.
    void pressSendsThePhrase_data()
    {
        QTest::addColumn<bool>("autoSend");
        QTest::newRow("auto-send") << true;
        QTest::newRow("paste only") << false;
    }
    void pressSendsThePhrase()
    {
        QFETCH(bool, autoSend);
        AppSettings::instance().setFrequentPhraseAutoSend(autoSend);
        addPhrases({QStringLiteral("马上为您处理")});
        QSignalSpy done(controller(), &ScriptController::sendCompleted);
        QTest::mousePress(chips(*m_panel).first(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(m_desk->fake.runUntil([&] { return done.size() >= 1; }, 20000));
        QCOMPARE(done.first().first().toBool(), true);
        const FakeChatInput &chat = *m_desk->editor.chat;
        if (autoSend) {
            QCOMPARE(chat.messageTexts(), QStringList{"text:马上为您处理"});
        } else {
            QVERIFY(chat.messages().isEmpty());
            QCOMPARE(chat.draft().size(), 1);
            QVERIFY(chat.draft().first().describe().contains(QStringLiteral("马上为您处理")));
        }
    }

    void tabsAndHeader()
    {
        auto *phraseTab = m_panel->findChildren<QPushButton *>(QStringLiteral("PhrasePanelTab")).value(0);
        auto *clipTab = m_panel->findChildren<QPushButton *>(QStringLiteral("PhrasePanelTab")).value(1);
        auto *add = m_panel->findChild<QPushButton *>(QStringLiteral("PhrasePanelAdd"));
        auto *clear = m_panel->findChild<QPushButton *>(QStringLiteral("PhrasePanelClear"));
        QVERIFY(phraseTab && clipTab && add && clear);
        QVERIFY(phraseTab->isChecked() && !clipTab->isChecked());
        QVERIFY(add->isVisible() && !clear->isVisible());
        QVERIFY(m_panel->height() >= 80);

        // The checked tab clicked again stays checked and reloads nothing.
        addPhrases({QStringLiteral("一")});
        const auto before = snapshot();
        phraseTab->click();
        QVERIFY(phraseTab->isChecked());
        QCOMPARE(snapshot(), before);

        clipTab->click();
        QCOMPARE(m_panel->currentTab(), int(MainWindowFrequentPhrasePanel::ClipboardTab));
        QVERIFY(!add->isVisible() && clear->isVisible());
        QVERIFY(clipTab->isChecked() && !phraseTab->isChecked());
        QCOMPARE(chips(*m_panel).size(), 0);

        // Back: the phrase chips are built afresh.
        phraseTab->click();
        flushDeletes();
        QCOMPARE(chipTexts(*m_panel), QStringList{"一"});
        QVERIFY(!before.first());
    }

    void clipboardHistoryTurnedOff()
    {
        auto *clipTab = m_panel->findChildren<QPushButton *>(QStringLiteral("PhrasePanelTab")).value(1);
        m_panel->setCurrentTab(MainWindowFrequentPhrasePanel::ClipboardTab);
        AppSettings::instance().setClipHistoryEnabled(false);
        m_panel->updateVisibility();
        QVERIFY(!clipTab->isVisible());
        QCOMPARE(m_panel->currentTab(), int(MainWindowFrequentPhrasePanel::PhrasesTab));
        m_panel->setCurrentTab(MainWindowFrequentPhrasePanel::ClipboardTab);
        QCOMPARE(m_panel->currentTab(), int(MainWindowFrequentPhrasePanel::PhrasesTab));
    }

    void visibility()
    {
        m_panel->setEnabledInSettings(false);
        QVERIFY(!m_panel->isVisible());
        QVERIFY(!m_panel->isEnabledInSettings());
        m_panel->setViewVisible(false);
        m_panel->setViewVisible(true);
        QVERIFY(!m_panel->isVisible());  // the setting wins
        m_panel->setViewVisible(false);
        m_panel->setEnabledInSettings(true);
        QVERIFY(!m_panel->isVisible());  // the view still has no room
        m_panel->setViewVisible(true);
        QVERIFY(m_panel->isVisible());
    }

    // Grows with its chips; once both tabs were measured at one width the
    // height no longer jumps when switching tabs.
    void heightFollowsChipsAndIsSharedByTabs()
    {
        const int empty = m_panel->height();
        QCOMPARE(empty, 80);
        QStringList many;
        for (int i = 0; i < 30; ++i)
            many << QStringLiteral("常用短语%1").arg(i);
        addPhrases(many);
        QTRY_VERIFY(m_panel->height() > empty);
        const int tall = m_panel->height();
        QCOMPARE(tall, m_panel->heightForWidth(m_panel->width()));
        m_panel->setCurrentTab(MainWindowFrequentPhrasePanel::ClipboardTab);
        QTRY_COMPARE(m_panel->height(), tall);
        m_panel->setCurrentTab(MainWindowFrequentPhrasePanel::PhrasesTab);
        QTRY_COMPARE(m_panel->height(), tall);
    }
};

TIVRA_TEST_MAIN(TestPhrasePanel)
#include "tst_phrasepanel.moc"
