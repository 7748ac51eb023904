// The AI question search of the script list, with the question search
// replaced by a gate the test opens: one request at a time with paired busy
// signals, a question asked meanwhile run afterwards, an outcome shown only
// while the search box still holds its question, the two failure forms, and
// the AI-written reply (id -10001) sent from the result list into the chat
// window on the fake desktop although it is stored nowhere.

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "ai/CustomerQuestionSearch.h"
#include "core/AppSettings.h"
#include "library/ScriptListPrompts.h"
#include "library/ScriptManager.h"
#include "library/ScriptSearchProcessor.h"
#include "sending/ScriptController.h"
#include "storage/CategoryFixtures.h"
#include "storage/ScriptFixtures.h"
#include "storage/SearchHistoryStore.h"
#include "ui/panels/ScriptSearchItemDelegate.h"
#include "ui/panels/ScriptSearchResultList.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMutex>
#include <QScrollArea>
#include <QSemaphore>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;

namespace {

constexpr int kUserId = 5142;

// Stands in for the question search: records each question and answers it
// only when the test lets one through.
struct Gate
{
    QSemaphore open;
    QMutex mutex;
    QStringList asked;
    QHash<QString, MainWindowSemanticSearchResult> answers;

    QStringList questions()
    {
        QMutexLocker lock(&mutex);
        return asked;
    }
};

struct SemanticFixture
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    desk::ChatClient editor = desk::addClient(fake, desk::Client::Notepad);
    std::unique_ptr<ScriptController> controller;
    QMainWindow window;
    QLineEdit *box = nullptr;
    QScrollArea *area = nullptr;
    QWidget *container = nullptr;
    ScriptManager *manager = nullptr;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::unique_ptr<QSignalSpy> busy;
    QStringList tips;

    SemanticFixture()
    {
        fake.setForeground(editor.window);
        controller = std::make_unique<ScriptController>(DatabaseManager::instance());
        fake.advance(600);
        fake.setForeground(desk::addOwnWindow(fake, QStringLiteral("Tivra")));
        fake.advance(600);

        auto *central = new QWidget(&window);
        auto *column = new QVBoxLayout(central);
        box = new QLineEdit(central);
        area = new QScrollArea(central);
        area->setWidgetResizable(true);
        container = new QWidget;
        auto *layout = new QVBoxLayout(container);
        area->setWidget(container);
        column->addWidget(box);
        column->addWidget(area, 1);
        window.setCentralWidget(central);
        manager = new ScriptManager(controller.get(), nullptr, &window, &window);
        manager->setScriptWidgets(area, container, layout);
        manager->setSearchBox(box);
        busy = std::make_unique<QSignalSpy>(manager, &ScriptManager::semanticSearchBusyChanged);

        std::shared_ptr<Gate> g = gate;
        ScriptManager::setSemanticSearchFunction([g](const QString &question, const QString &connectionName) {
            {
                QMutexLocker lock(&g->mutex);
                g->asked << question + QLatin1Char('@') + QString::number(!connectionName.isEmpty());
            }
            g->open.acquire();
            QMutexLocker lock(&g->mutex);
            return g->answers.value(question);
        });
        ScriptListPrompts::setHook([this](const ScriptListPrompts::Request &request) {
            if (request.kind == ScriptListPrompts::Kind::FloatingTip)
                tips << request.text;
            return ScriptListPrompts::Answer();
        });
        window.show();
    }
    ~SemanticFixture()
    {
        gate->open.release(16);
        ScriptListPrompts::setHook({});
        ScriptManager::setSemanticSearchFunction({});
    }
    void answer(const QString &question, const MainWindowSemanticSearchResult &result)
    {
        QMutexLocker lock(&gate->mutex);
        gate->answers.insert(question, result);
    }
    QList<bool> busyValues() const
    {
        QList<bool> out;
        for (const QList<QVariant> &call : *busy)
            out << call.first().toBool();
        return out;
    }
    QList<int> resultIds() const
    {
        QList<int> ids;
        if (manager->searchResultList() && manager->isShowingSearchResults())
            for (const Script &s : manager->searchResultList()->scripts())
                ids << s.id;
        return ids;
    }
    QStringList statusTexts() const
    {
        QStringList texts;
        for (QWidget *view : container->findChildren<QWidget *>(QStringLiteral("semanticSearchStatusWidget")))
            for (QLabel *label : view->findChildren<QLabel *>())
                texts << label->text();
        return texts;
    }
    void ask(const QString &question)
    {
        box->setText(question);
        manager->semanticSearchScripts(question);
    }
};

} // namespace

class SemanticSearchTest : public QObject
{
    Q_OBJECT

    int m_category = 0;
    QList<Script> m_scripts;

    Script row(int index) const { return m_scripts.at(index); }

private slots:
    void initTestCase() { scripttest::openFreshAccount(kUserId); }

    void init()
    {
        QVERIFY(categorytest::resetLibrary());
        QVERIFY(SearchHistoryStore::clear());
        AppSettings::instance().autoSendOverrideActive = false;
        AppSettings::instance().setDoubleClickAutoSend(false);
        const int group = categorytest::insertGroup(QStringLiteral("组"), 1);
        m_category = categorytest::insertCategory(QStringLiteral("售后"), group, 1);
        m_scripts.clear();
        const QStringList titles{QStringLiteral("退款说明"), QStringLiteral("发票"), QStringLiteral("物流")};
        for (int i = 0; i < titles.size(); ++i) {
            scripttest::Row r;
            r.categoryId = m_category;
            r.title = titles.at(i);
            r.plain = titles.at(i) + QStringLiteral("的内容");
            r.sortOrder = i + 1;
            Script s;
            s.id = scripttest::addRow(r);
            s.categoryId = m_category;
            s.title = r.title;
            s.plainContent = r.plain;
            m_scripts << s;
        }
    }

    void outcomeShowsTheScriptsWithTheChosenOneMarked()
    {
        SemanticFixture f;
        f.answer(QStringLiteral("怎么退款"), {{row(1), row(0)}, row(0).id, QString()});
        f.ask(QStringLiteral("  怎么退款 "));
        QCOMPARE(f.busyValues(), QList<bool>{true});
        QVERIFY(f.manager->isSemanticSearchRunning());
        QVERIFY(f.statusTexts().contains(QStringLiteral("AI 语义搜索中…")));
        QVERIFY(f.statusTexts().contains(QStringLiteral("正在理解「怎么退款」并在话术库中检索")));
        QCOMPARE(SearchHistoryStore::recentQueries(20), QStringList{QStringLiteral("怎么退款")});

        f.gate->open.release();
        QTRY_COMPARE(f.busyValues(), (QList<bool>{true, false}));
        QCOMPARE(f.gate->questions(), QStringList{QStringLiteral("怎么退款@1")});
        QCOMPARE(f.resultIds(), (QList<int>{row(1).id, row(0).id}));
        ScriptSearchResultList *list = f.manager->searchResultList();
        QCOMPARE(list->highlightedScriptId(), row(0).id);
        QVERIFY(list->resultModel()->index(1).data(SearchRole::MatchFlags).toInt() & MatchFlag::Highlighted);
        QVERIFY(f.tips.isEmpty());
    }

    void aQuestionAskedMeanwhileRunsAfterwardsAndOnlyTheBoxsQuestionIsShown()
    {
        SemanticFixture f;
        f.answer(QStringLiteral("甲"), {{row(0)}, 0, QString()});
        f.answer(QStringLiteral("乙"), {{row(2)}, row(2).id, QString()});
        f.ask(QStringLiteral("甲"));
        f.ask(QStringLiteral("乙"));   // while the first one runs
        f.ask(QStringLiteral("乙"));
        QCOMPARE(f.manager->queuedSemanticQuestion(), QStringLiteral("乙"));
        QCOMPARE(f.busyValues(), QList<bool>{true});
        QCOMPARE(SearchHistoryStore::recentQueries(20), (QStringList{QStringLiteral("乙"), QStringLiteral("甲")}));

        // The first answer comes while the box holds the second question: it
        // is dropped and the second question starts.
        f.gate->open.release();
        QTRY_COMPARE(f.busyValues(), (QList<bool>{true, false, true}));
        QVERIFY(f.resultIds().isEmpty());
        QVERIFY(f.statusTexts().contains(QStringLiteral("正在理解「乙」并在话术库中检索")));
        f.gate->open.release();
        QTRY_COMPARE(f.busyValues(), (QList<bool>{true, false, true, false}));
        QCOMPARE(f.gate->questions(), (QStringList{QStringLiteral("甲@1"), QStringLiteral("乙@1")}));
        QCOMPARE(f.resultIds(), QList<int>{row(2).id});
    }

    void anAnswerToAQuestionTheAgentLeftIsDropped()
    {
        SemanticFixture f;
        f.answer(QStringLiteral("怎么开发票"), {{row(1)}, row(1).id, QString()});
        f.ask(QStringLiteral("怎么开发票"));
        // The agent turns to a keyword search meanwhile.
        f.box->setText(QStringLiteral("物流"));
        f.manager->searchScripts(QStringLiteral("物流"));
        QCOMPARE(f.resultIds(), QList<int>{row(2).id});
        f.gate->open.release();
        QTRY_COMPARE(f.busyValues(), (QList<bool>{true, false}));
        QCOMPARE(f.resultIds(), QList<int>{row(2).id});
        QCOMPARE(f.manager->searchResultList()->keyword(), QStringLiteral("物流"));
    }

    void failuresShowATipAndWhatIsLeft_data()
    {
        QTest::addColumn<bool>("withCandidates");
        QTest::addColumn<QString>("tip");
        QTest::newRow("AI step failed, local candidates kept")
            << true << QStringLiteral("AI 语义排序未成功，已按本地相关度展示结果");
        QTest::newRow("nothing at all") << false << QStringLiteral("数据库连接失败");
    }
    void failuresShowATipAndWhatIsLeft()
    {
        QFETCH(bool, withCandidates);
        QFETCH(QString, tip);
        SemanticFixture f;
        MainWindowSemanticSearchResult result;
        result.error = withCandidates ? QStringLiteral("AI服务超时") : QStringLiteral("数据库连接失败");
        if (withCandidates)
            result.scripts = {row(2), row(0)};
        f.answer(QStringLiteral("问题"), result);
        f.ask(QStringLiteral("问题"));
        f.gate->open.release();
        QTRY_COMPARE(f.busyValues(), (QList<bool>{true, false}));
        QCOMPARE(f.tips, QStringList{tip});
        if (withCandidates) {
            QCOMPARE(f.resultIds(), (QList<int>{row(2).id, row(0).id}));
        } else {
            QVERIFY(!f.manager->isShowingSearchResults());
            QVERIFY(f.statusTexts().contains(QStringLiteral("AI 未找到相关话术")));
        }
    }

    void blankQuestionsAreIgnored()
    {
        SemanticFixture f;
        f.ask(QStringLiteral("   "));
        QVERIFY(f.busyValues().isEmpty());
        QVERIFY(SearchHistoryStore::recentQueries(20).isEmpty());
    }

    void theAiWrittenReplyIsSentFromTheList()
    {
        SemanticFixture f;
        Script generated;
        generated.id = ScriptSearchResultList::kAiGeneratedScriptId;
        generated.isTemporary = true;
        generated.title = QStringLiteral("✨ AI生成");
        generated.plainContent = QStringLiteral("亲，退款已受理");
        generated.jsonData = QStringLiteral("[{\"type\":1,\"value\":\"亲，退款已受理\"}]");
        f.answer(QStringLiteral("退款进度"), {{row(0), generated}, 0, QString()});
        f.ask(QStringLiteral("退款进度"));
        f.gate->open.release();
        QTRY_COMPARE(f.resultIds(), (QList<int>{row(0).id, ScriptSearchResultList::kAiGeneratedScriptId}));

        QSignalSpy done(f.controller.get(), &ScriptController::sendCompleted);
        ScriptSearchResultList *list = f.manager->searchResultList();
        emit list->doubleClicked(list->resultModel()->index(1));
        QVERIFY(f.fake.runUntil([&] { return done.size() >= 1; }, 20000));
        QCOMPARE(done.first().first().toBool(), true);
        QStringList typed;
        for (const ChatPart &part : f.editor.chat->draft())
            typed << part.text;
        QVERIFY2(typed.join(QString()).contains(QStringLiteral("退款已受理")), qPrintable(typed.join(QLatin1Char('|'))));
    }
};

TIVRA_TEST_MAIN(SemanticSearchTest)
#include "tst_semanticsearch.moc"
