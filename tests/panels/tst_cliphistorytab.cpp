// The clipboard tab of the phrase strip over the real clipboard-history store:
// the ten newest entries, labels and marks by kind, copying back, saving as a
// phrase, deleting, clearing, previews and sending.

#include "PhrasePanelFixture.h"
#include "support/TestEnvironment.h"

#include "core/Translations.h"
#include "storage/ClipHistoryStore.h"

#include <QBuffer>
#include <QClipboard>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>

using namespace phrasepanel;

namespace {

const int kUser = 58;
const QChar kSep(0x1F);

bool record(int kind, const QString &payload)
{
    return ClipHistoryStore::recordEntry(kind, payload, QString::number(kind) + payload);
}

// A row written as it stands, past the store's checks and its cap of ten.
bool insertRaw(int kind, const QString &payload, const QString &copiedAt = QStringLiteral("2026-01-01 08:00:00"))
{
    return sql(QStringLiteral("INSERT INTO clip_history (kind, payload, dedupe_key, copied_at) VALUES (?, ?, ?, ?)"),
               {kind, payload, QString::number(kind) + payload, copiedAt});
}

QString writeFile(const QString &path, const QByteArray &data = "data")
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return QString();
    return path;
}

bool chipHasIcon(FrequentPhraseChip *chip)
{
    for (QLabel *label : chip->findChildren<QLabel *>()) {
        if (label->isVisibleTo(chip) && !label->pixmap().isNull())
            return true;
    }
    return false;
}

} // namespace

class TestClipHistoryTab : public QObject
{
    Q_OBJECT

    Rig m_rig;
    std::unique_ptr<Desk> &m_desk = m_rig.desk;
    std::unique_ptr<MainWindowFrequentPhrasePanel> &m_panel = m_rig.panel;
    QTemporaryDir m_files;

    ScriptController *controller() { return m_desk->controller.get(); }
    void showClips() { m_panel->setCurrentTab(MainWindowFrequentPhrasePanel::ClipboardTab); }
    int historySize() { return int(ClipHistoryStore::recentEntries(100).size()); }

private slots:
    void initTestCase()
    {
        QVERIFY(openAccount(kUser));
        QVERIFY(m_files.isValid());
    }

    void init() { QVERIFY(m_rig.start(700)); }
    void cleanup() { m_rig.stop(); }

    void tenNewestFirst()
    {
        for (int i = 1; i <= 12; ++i)
            QVERIFY(insertRaw(ClipHistoryItem::Text, QStringLiteral("条目%1").arg(i),
                              QStringLiteral("2026-01-01 08:%1:00").arg(i, 2, 10, QLatin1Char('0'))));
        showClips();
        const QStringList texts = chipTexts(*m_panel);
        QCOMPARE(texts.size(), 10);
        QCOMPARE(texts.first(), QStringLiteral("条目12"));
        QCOMPARE(texts.last(), QStringLiteral("条目3"));
    }

    // A history change while the phrase tab shows leaves the phrase chips.
    void historyChangeOnPhraseTabIsIgnored()
    {
        QVERIFY(controller()->addFrequentPhrase(QStringLiteral("短语")));
        const QPointer<FrequentPhraseChip> chip = chips(*m_panel).first();
        QVERIFY(record(ClipHistoryItem::Text, QStringLiteral("新复制")));
        ClipHistoryManager::instance()->notifyHistoryChanged();
        QCOMPARE(chips(*m_panel).first(), chip.data());
        QCOMPARE(chipTexts(*m_panel), QStringList{"短语"});
    }

    void labelsAndMarks_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("icon");
        QTest::addColumn<bool>("canSave");

        const QString longName = QStringLiteral("/data/报价单_2026年第一季度最终版.xlsx");
        QTest::newRow("long text") << int(ClipHistoryItem::Text) << QStringLiteral("一二三四五六七八九十一二三四五六七八九十多出五个字")
                                   << QStringLiteral("一二三四五六七八九十一二三四五六七八九十...") << false << true;
        QTest::newRow("one file") << int(ClipHistoryItem::Files) << longName
                                  << elideFileNameMiddle(QStringLiteral("报价单_2026年第一季度最终版.xlsx"), 12) << true << false;
        QTest::newRow("three files") << int(ClipHistoryItem::Files)
                                     << QStringList({longName, "/a/b.txt", "/a/c.txt"}).join(kSep)
                                     << elideFileNameMiddle(QStringLiteral("报价单_2026年第一季度最终版.xlsx"), 6)
                                            + QObject::tr(" 等 %1 个").arg(3)
                                     << true << false;
        QTest::newRow("image") << int(ClipHistoryItem::Images) << QStringLiteral("0123456789abcdef0123456789abcdef.png")
                               << elideFileNameMiddle(QStringLiteral("0123456789abcdef0123456789abcdef.png"), 12)
                               << true << false;
        QTest::newRow("mixed") << int(ClipHistoryItem::Mixed)
                               << ClipHistoryStore::buildMixedPayload(QStringLiteral("看图"), {"0123456789abcdef0123456789abcdef.png"})
                               << QStringLiteral("看图") << true << true;
        QTest::newRow("mixed without text") << int(ClipHistoryItem::Mixed)
                                            << ClipHistoryStore::buildMixedPayload(QStringLiteral("  "), {"x.png"})
                                            << QObject::tr("图文") << true << true;
        QTest::newRow("mixed broken") << int(ClipHistoryItem::Mixed) << QStringLiteral("not json")
                                      << QObject::tr("图文") << true << true;
    }
    // A language switch renames at once the entries the program names.
    void labelsFollowLanguageSwitch()
    {
        QVERIFY(insertRaw(int(ClipHistoryItem::Mixed), QStringLiteral("not json")));
        QVERIFY(insertRaw(int(ClipHistoryItem::Text), QStringLiteral("原文"), QStringLiteral("2026-01-01 07:00:00")));
        showClips();
        QCOMPARE(chips(*m_panel).size(), 2);
        QCOMPARE(chips(*m_panel).first()->labelText(), QStringLiteral("图文"));
        QTranslator *english = loadAppTranslator(qApp, QStringLiteral("en_US"));
        QVERIFY(english);
        const auto restore = qScopeGuard([english] {
            QCoreApplication::removeTranslator(english);
            delete english;
        });
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(m_panel->window(), &change);
        QVERIFY(QObject::tr("图文") != QStringLiteral("图文"));
        QCOMPARE(chips(*m_panel).size(), 2);
        QCOMPARE(chips(*m_panel).first()->labelText(), QObject::tr("图文"));
        QCOMPARE(chips(*m_panel).last()->labelText(), QStringLiteral("原文"));
    }

    void labelsAndMarks()
    {
        QFETCH(int, kind);
        QFETCH(QString, payload);
        QFETCH(QString, label);
        QFETCH(bool, icon);
        QFETCH(bool, canSave);
        QVERIFY(insertRaw(kind, payload));
        showClips();
        QCOMPARE(chips(*m_panel).size(), 1);
        FrequentPhraseChip *chip = chips(*m_panel).first();
        QCOMPARE(chip->labelText(), label);
        QCOMPARE(chipHasIcon(chip), icon);
        QVERIFY(chip->toolTip().isEmpty());
        const QStringList offered = chooseFromMenu(chip, QString());
        QCOMPARE(offered.contains(QObject::tr("存为常用短语")), canSave);
    }

    void fileListLabels_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << QStringList() << QStringLiteral("文件");
        QTest::newRow("short") << QStringList{"C:\\docs\\a.pdf"} << QStringLiteral("a.pdf");
        QStringList ten;
        for (int i = 0; i < 10; ++i)
            ten << QStringLiteral("/x/abcdefghij%1.txt").arg(i);
        QTest::newRow("ten") << ten << elideFileNameMiddle(QStringLiteral("abcdefghij0.txt"), 5) + QStringLiteral(" 等 10 个");
    }
    void fileListLabels()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, label);
        QCOMPARE(MainWindowFrequentPhrasePanel::fileListLabel(files, QStringLiteral("文件")), label);
    }

    void previews()
    {
        QVERIFY(record(ClipHistoryItem::Text, QStringLiteral("第一行 <b>\n第二行")));
        showClips();
        QSignalSpy asked(m_panel.get(), &MainWindowFrequentPhrasePanel::previewRequested);
        QSignalSpy closed(m_panel.get(), &MainWindowFrequentPhrasePanel::previewCloseRequested);
        FrequentPhraseChip *chip = chips(*m_panel).first();
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(chip, &enter);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().at(0).toString(), QStringLiteral("第一行 &lt;b&gt;<br>第二行"));
        QCOMPARE(asked.first().at(1).toPoint(), chip->mapToGlobal(QPoint(chip->width() / 2, chip->height())));
        QCOMPARE(asked.first().at(2).toInt(), 0);
        QCOMPARE(asked.first().at(3).value<QWidget *>(), chip);

        // Leaving for a point still inside (a child) keeps it; leaving it closes it.
        QCursor::setPos(chip->mapToGlobal(QPoint(2, 2)));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(chip, &leave);
        if (QCursor::pos() == chip->mapToGlobal(QPoint(2, 2)))  // the platform moves its cursor
            QCOMPARE(closed.size(), 0);
        QCursor::setPos(chip->mapToGlobal(QPoint(chip->width() + 50, chip->height() + 50)));
        QApplication::sendEvent(chip, &leave);
        QVERIFY(closed.size() >= 1);

        // A file entry's preview lists its paths.
        ClipHistoryItem files;
        files.kind = ClipHistoryItem::Files;
        files.payload = QStringList({"/a/x&y.txt", "/b/z.txt"}).join(kSep);
        QCOMPARE(MainWindowFrequentPhrasePanel::clipPreviewHtml(files), QStringLiteral("/a/x&amp;y.txt<br>/b/z.txt"));
    }

    // Copying back puts the entry on the clipboard without adding a history
    // entry of its own.
    void recopyText()
    {
        QVERIFY(record(ClipHistoryItem::Text, QStringLiteral("再复制一次")));
        showClips();
        chooseFromMenu(chips(*m_panel).first(), QObject::tr("重新复制"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("再复制一次"));
        QCOMPARE(takeTips(), QStringList{MainWindowFrequentPhrasePanel::tr("已复制到剪贴板")});
        QCoreApplication::processEvents();
        QCOMPARE(historySize(), 1);
    }

    void recopyFiles()
    {
        const QString kept = writeFile(m_files.filePath(QStringLiteral("留下.txt")));
        const QString gone = m_files.filePath(QStringLiteral("已删.txt"));
        QVERIFY(!kept.isEmpty());
        QVERIFY(record(ClipHistoryItem::Files, QStringList({gone, kept}).join(kSep)));
        QVERIFY(record(ClipHistoryItem::Files, gone));
        showClips();
        // Newest first: the entry whose only file is gone.
        chooseFromMenu(chips(*m_panel).at(0), QObject::tr("重新复制"));
        QCOMPARE(takeTips(), QStringList{MainWindowFrequentPhrasePanel::tr("原文件已不存在")});

        chooseFromMenu(chips(*m_panel).at(1), QObject::tr("重新复制"));
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(kept)});
        QCOMPARE(takeTips(), QStringList{MainWindowFrequentPhrasePanel::tr("已复制到剪贴板")});
    }

    void recopyMissingImage()
    {
        QVERIFY(record(ClipHistoryItem::Images, QStringLiteral("0123456789abcdef0123456789abcdef.png")));
        QVERIFY(record(ClipHistoryItem::Mixed, ClipHistoryStore::buildMixedPayload(QString(), {"x.png"})));
        showClips();
        for (int i = 0; i < 2; ++i) {
            chooseFromMenu(chips(*m_panel).at(i), QObject::tr("重新复制"));
            QCOMPARE(takeTips(), QStringList{MainWindowFrequentPhrasePanel::tr("图片文件已不存在")});
        }
    }

    void recopyStoredImage()
    {
        QImage image(6, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QVERIFY(ClipHistoryManager::instance()->recordImageBytes(png, QStringLiteral("png")));
        showClips();
        chooseFromMenu(chips(*m_panel).first(), QObject::tr("重新复制"));
        QCOMPARE(takeTips(), QStringList{MainWindowFrequentPhrasePanel::tr("已复制到剪贴板")});
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), QSize(6, 4));
        QCoreApplication::processEvents();
        QCOMPARE(historySize(), 1);
    }

    void saveAsPhrase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QStringList>("phrases");
        const QString forty(40, QChar(0x5B57));
        QTest::newRow("40 code points") << QStringLiteral("  ") + forty + QStringLiteral("\n")
                                        << QStringLiteral("已存为常用短语") << QStringList{forty};
        QTest::newRow("41 code points") << forty + QStringLiteral("多")
                                        << QStringLiteral("内容超过常用短语上限（40 字），请先编辑缩短") << QStringList();
        QTest::newRow("whitespace") << QStringLiteral("  \n ") << QString() << QStringList();
    }
    void saveAsPhrase()
    {
        QFETCH(QString, text);
        QFETCH(QString, tip);
        QFETCH(QStringList, phrases);
        QVERIFY(record(ClipHistoryItem::Text, text));
        showClips();
        chooseFromMenu(chips(*m_panel).first(), QObject::tr("存为常用短语"));
        QCOMPARE(takeTips(), tip.isEmpty() ? QStringList() : QStringList{tip});
        QStringList stored;
        for (const FrequentPhrase &p : controller()->getFrequentPhrases())
            stored << p.content;
        QCOMPARE(stored, phrases);
    }

    void saveDuplicateShowsTheStoresReason()
    {
        QVERIFY(controller()->addFrequentPhrase(QStringLiteral("已有")));
        QVERIFY(record(ClipHistoryItem::Mixed, ClipHistoryStore::buildMixedPayload(QStringLiteral("已有"), {"a.png"})));
        showClips();
        chooseFromMenu(chips(*m_panel).first(), QObject::tr("存为常用短语"));
        const QStringList tips = takeTips();
        QCOMPARE(tips.size(), 1);
        QCOMPARE(tips.first(), controller()->lastError());
        QVERIFY(!tips.first().isEmpty());
    }

    // Deleting from a chip's own menu rebuilds the row under that chip.
    void deleteAndClear()
    {
        QVERIFY(record(ClipHistoryItem::Text, QStringLiteral("甲")));
        QVERIFY(record(ClipHistoryItem::Text, QStringLiteral("乙")));
        showClips();
        QCOMPARE(chips(*m_panel).size(), 2);
        const QPointer<FrequentPhraseChip> first = chips(*m_panel).first();
        chooseFromMenu(first, QObject::tr("删除"));
        flushDeletes();
        QVERIFY(!first);
        QCOMPARE(chips(*m_panel).size(), 1);
        QCOMPARE(historySize(), 1);

        m_panel->findChild<QPushButton *>(QStringLiteral("PhrasePanelClear"))->click();
        QCOMPARE(chips(*m_panel).size(), 0);
        QCOMPARE(historySize(), 0);
        QCOMPARE(takeTips(), QStringList());
    }

    void clearFromTheMenu()
    {
        QVERIFY(record(ClipHistoryItem::Text, QStringLiteral("甲")));
        QVERIFY(record(ClipHistoryItem::Text, QStringLiteral("乙")));
        showClips();
        chooseFromMenu(chips(*m_panel).last(), QObject::tr("清空剪贴板历史"));
        flushDeletes();
        QCOMPARE(chips(*m_panel).size(), 0);
        QCOMPARE(historySize(), 0);
    }

    void pressPastesText()
    {
        AppSettings::instance().setFrequentPhraseAutoSend(false);
        QVERIFY(record(ClipHistoryItem::Text, QStringLiteral("订单号 123")));
        showClips();
        QSignalSpy done(controller(), &ScriptController::sendCompleted);
        QTest::mousePress(chips(*m_panel).first(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(m_desk->fake.runUntil([&] { return done.size() >= 1; }, 20000));
        const FakeChatInput &chat = *m_desk->editor.chat;
        QVERIFY(chat.messages().isEmpty());
        QCOMPARE(chat.draft().size(), 1);
        QVERIFY(chat.draft().first().describe().contains(QStringLiteral("订单号 123")));
    }

    // A mixed entry that does not parse holds nothing: no send is started.
    void brokenMixedEntrySendsNothing()
    {
        QVERIFY(insertRaw(ClipHistoryItem::Mixed, QStringLiteral("{broken")));
        showClips();
        QSignalSpy done(controller(), &ScriptController::sendCompleted);
        QTest::mousePress(chips(*m_panel).first(), Qt::LeftButton, {}, QPoint(5, 5));
        m_desk->fake.advance(3000);
        QCOMPARE(done.size(), 0);
        QVERIFY(m_desk->editor.chat->draft().isEmpty());
    }

    void mixedEntryAsScript()
    {
        ClipHistoryItem entry;
        entry.kind = ClipHistoryItem::Mixed;
        entry.payload = ClipHistoryStore::buildMixedPayload(QStringLiteral("文字"), {"a.png", "b.png"});
        const Script script = MainWindowFrequentPhrasePanel::buildScriptFromMixedClip(entry);
        QCOMPARE(script.plainContent, QStringLiteral("文字"));
        const QJsonArray items = script.contentItems();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0).toObject().value("type").toInt(), 1);
        QCOMPARE(items.at(2).toObject().value("value").toString(), QStringLiteral("b.png"));
        entry.payload = QStringLiteral("[]");
        QVERIFY(MainWindowFrequentPhrasePanel::buildScriptFromMixedClip(entry).contentItems().isEmpty());
    }
};

TIVRA_TEST_MAIN(TestClipHistoryTab)
#include "tst_cliphistorytab.moc"
