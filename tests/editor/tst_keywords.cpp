#include "support/TestEnvironment.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"

#include "ui/editor/MatchKeywordsLineEdit.h"
#include "ui/editor/ScriptDialog.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTextEdit>
#include <QTimer>

namespace {

Script scriptWith(int id, const QString &title, const QString &keywords)
{
    Script s;
    s.id = id;
    s.title = title;
    s.matchKeywords = keywords;
    return s;
}

} // namespace

class TestKeywords : public QObject
{
    Q_OBJECT

private slots:
    void rules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("separators only") << " ，, ，" << "客户问法格式无效，请使用中英文逗号分隔有效内容";
        QStringList many;
        for (int i = 0; i < 21; ++i)
            many << QStringLiteral("问法%1").arg(i);
        QTest::newRow("21 phrases") << many.join("，") << "用户问法最多允许20条，当前有21条";
        QTest::newRow("20 phrases") << many.mid(0, 20).join(",") << "";
        QTest::newRow("too short") << "发货，好" << "每条用户问法最少2个汉字，当前「好」太短";
        QTest::newRow("eleven") << "一二三四五六七八九十一" << "每条用户问法最多10个汉字，当前「一二三四五六七八九十一」超出";
        QTest::newRow("twenty quoted by 15")
            << "一二三四五六七八九十一二三四五六七八九十" << "每条用户问法最多10个汉字，当前「一二三四五六七八九十一二三四五」超出";
        QTest::newRow("digits") << "12345" << "用户问法不能是纯数字，当前「12345」不符合";
        QTest::newRow("digits with words") << "3天，618活动\n几天能到" << "";
        QTest::newRow("enumeration comma is no separator") << "发货、到货" << "";
    }
    void rules()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(ScriptDialog::validateMatchKeywords(text), message);
    }

    void conflicts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expectedReports");
        QTest::newRow("containment") << "包邮吗" << "「包邮吗」与同分类话术「运费」中的「包邮」存在包含关系";
        QTest::newRow("case and hyphen") << "Wi-Fi密码" << "「Wi-Fi密码」与同分类话术「网络」中的「wifi密码」相同";
        QTest::newRow("punctuation") << "几天到？" << "「几天到？」与同分类话术「物流」中的「几天到」相同";
        QTest::newRow("nothing") << "退货地址" << "";
    }
    void conflicts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expectedReports);
        const QList<Script> scripts = {scriptWith(1, "运费", "包邮\n运费多少"), scriptWith(2, "网络", "wifi密码"),
                                       scriptWith(3, "物流", "几天到"), scriptWith(4, "空", "  ")};
        const QString warning = ScriptDialog::keywordConflicts(text, scripts, 0);
        if (expectedReports.isEmpty()) {
            QCOMPARE(warning, QString());
            return;
        }
        QCOMPARE(warning, QStringLiteral("提示：%1。AI 接管模式下将结合对话上下文选择话术；非 AI 模式按列表顺序优先发送靠前的话术。仍可保存。")
                              .arg(expectedReports));
    }

    void conflictCapAndSelf()
    {
        const QList<Script> scripts = {scriptWith(5, "自己", "发货时间"), scriptWith(6, "甲", "发货，到货，退货，换货")};
        // The script itself is skipped.
        QCOMPARE(ScriptDialog::keywordConflicts("发货时间", scripts.mid(0, 1), 5), QString());
        QVERIFY(!ScriptDialog::keywordConflicts("发货时间", scripts.mid(0, 1), 0).isEmpty());
        // Four conflicting phrases: three reports and "；等".
        const QString w = ScriptDialog::keywordConflicts("发货了，到货了，退货了，换货了", scripts, 5);
        QCOMPARE(w.count("存在包含关系"), 3);
        QVERIFY(w.contains("；等。"));
        QVERIFY(!w.contains("换货了"));
    }

    void pasteLines()
    {
        QCOMPARE(MatchKeywordsLineEdit::joinPastedLines("a\r\nb\nc"), QString("a，b，c"));
        QCOMPARE(MatchKeywordsLineEdit::joinPastedLines("a\n\nb\r"), QString("a，b，"));
        MatchKeywordsLineEdit edit;
        QGuiApplication::clipboard()->setText("几天到\n包邮吗\n");
        QTest::keySequence(&edit, QKeySequence::Paste);
        QCOMPARE(edit.text(), QString("几天到，包邮吗，"));
    }

    // At the save: a rule violation stops it; a conflict only warns.
    void saveUsesRulesAndConflicts()
    {
        ScriptDialog dialog(nullptr, 0);
        dialog.setEditMode(0);
        Category c;
        c.id = 2;
        c.name = "售后";
        dialog.setCategories({c}, 2);
        int askedCategory = -1;
        dialog.setCategoryScriptsProvider([&](int id) {
            askedCategory = id;
            return QList<Script>{scriptWith(8, "运费", "包邮")};
        });
        dialog.findChild<QTextEdit *>("contentTextEdit")->setPlainText("内容");
        auto *keywords = dialog.findChild<QLineEdit *>("matchKeywordsEdit");
        auto *status = dialog.findChild<QLabel *>("floatingStatusLabel");
        QSignalSpy spy(&dialog, &ScriptDialog::saveRequestedWithChanges);
        keywords->setText("12345");
        dialog.findChild<QPushButton *>("saveButton")->click();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(status->text(), QString("用户问法不能是纯数字，当前「12345」不符合"));
        keywords->setText("包邮吗，  几天到 ,");
        dialog.findChild<QPushButton *>("saveButton")->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(askedCategory, 2);
        QCOMPARE(spy.at(0).at(0).value<Script>().matchKeywords, QString("包邮吗\n几天到"));

        // The conflict warning stays readable for its time while the save
        // goes on; the save's status follows it, in the plain look.
        QVERIFY2(status->text().contains("包邮") && !status->isHidden(), qPrintable(status->text()));
        QVERIFY(status->styleSheet().contains("#E65100"));
        QTimer *warningTimer = nullptr;
        for (QTimer *timer : dialog.findChildren<QTimer *>()) {
            if (timer->isActive() && timer->interval() == 4000)
                warningTimer = timer;
        }
        QVERIFY(warningTimer);
        warningTimer->start(0);   // its time is over
        QTRY_COMPARE(status->text(), QString("正在保存..."));
        QVERIFY(!status->styleSheet().contains("#E65100"));
        QVERIFY(status->styleSheet().contains("#333333"));
    }

    // Without a provider the dialog reads the chosen category's scripts
    // through the send engine's store, as the program opens it.
    void conflictsReadTheStoreThroughTheController()
    {
        DatabaseManager *db = DatabaseManager::instance();
        QVERIFY(db->isInitialized() || db->initialize(7301));
        QSqlQuery q(db->database());
        QVERIFY(q.exec("INSERT INTO categories (name, sort_order) VALUES ('售后', 1)"));
        const int category = q.lastInsertId().toInt();
        q.prepare("INSERT INTO scripts (category_id, title, plain_content, match_keywords) VALUES (?, '运费', 'x', '包邮')");
        q.addBindValue(category);
        QVERIFY(q.exec());

        ScriptController controller(db);
        ScriptDialog dialog(&controller, 0);
        dialog.setEditMode(0);
        Category c;
        c.id = category;
        c.name = "售后";
        dialog.setCategories({c}, category);
        QVERIFY(dialog.checkKeywordConflicts("包邮吗").contains("「包邮吗」与同分类话术「运费」中的「包邮」"));
        QCOMPARE(dialog.checkKeywordConflicts("退货地址"), QString());
    }

    void keywordEditor()
    {
        ScriptDialog dialog(nullptr, 1);
        Script s;
        s.matchKeywords = "什么时候发货\n几天能到";
        s.plainContent = "x";
        dialog.setScriptContent(s);
        auto *keywords = dialog.findChild<QLineEdit *>("matchKeywordsEdit");
        QCOMPARE(keywords->text(), QString("什么时候发货，几天能到"));
        QString shown;
        QString refusal;
        QTimer::singleShot(0, [&] {
            QWidget *editor = QApplication::activeModalWidget();
            auto *text = editor->findChild<QPlainTextEdit *>("matchKeywordsPlainEdit");
            shown = text->toPlainText();
            text->setPlainText("好");
            editor->findChild<QPushButton *>("matchKeywordsOk")->click();
            refusal = editor->findChild<QLabel *>("matchKeywordsError")->text();
            text->setPlainText("发货时间，\n到货时间，");
            editor->findChild<QPushButton *>("matchKeywordsOk")->click();
        });
        dialog.openKeywordEditor();
        QCOMPARE(shown, QString("什么时候发货，\n几天能到，"));
        QCOMPARE(refusal, QString("每条用户问法最少2个汉字，当前「好」太短"));
        QCOMPARE(keywords->text(), QString("发货时间，到货时间"));
    }
};

TIVRA_TEST_MAIN(TestKeywords)
#include "tst_keywords.moc"
