// Clipboard history store: payload forms, de-duplication, the cap of ten
// entries, and the clip images that entries own.

#include "support/TestEnvironment.h"

#include "CategoryFixtures.h"
#include "storage/ClipHistoryStore.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace categorytest;

namespace {

const int kUser = 41;
const QChar kSep(0x1F);

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

QString clipFile(const QString &name)
{
    return ClipHistoryStore::clipImagesDir() + QLatin1Char('/') + name;
}

QStringList clipFolder()
{
    QStringList names = QDir(ClipHistoryStore::clipImagesDir()).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

} // namespace

class TestClipHistoryStore : public QObject
{
    Q_OBJECT

private slots:
    // Runs first, before any account is open.
    void withoutDatabaseEverythingAnswersEmpty()
    {
        QVERIFY(!ClipHistoryStore::recordEntry(0, QStringLiteral("a"), QStringLiteral("a")));
        QVERIFY(ClipHistoryStore::recentEntries(10).isEmpty());
        QVERIFY(!ClipHistoryStore::removeEntry(1));
        QVERIFY(!ClipHistoryStore::clear());
        QVERIFY(ClipHistoryStore::referencedImageFiles().isEmpty());
        QVERIFY(ClipHistoryStore::clipImagesDir().isEmpty());  // no user for the image store yet
    }

    void openAccount()
    {
        QVERIFY(DatabaseManager::instance()->initialize(kUser));
        ImageFileManager::instance()->setCurrentUser(kUser, QString());
        QVERIFY(!ClipHistoryStore::clipImagesDir().isEmpty());
        QVERIFY(ClipHistoryStore::clipImagesDir().endsWith(QStringLiteral("/user_41/clip_images")));
    }

    void init()
    {
        if (DatabaseManager::instance()->isInitialized())
            QVERIFY(exec(QStringLiteral("DELETE FROM clip_history")));
        const QString folder = ClipHistoryStore::clipImagesDir();
        if (!folder.isEmpty()) {
            QDir dir(folder);
            for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
                dir.remove(name);
        }
    }

    // ---- Payload forms ----

    void splitFileList_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("parts");

        QTest::newRow("unit separator wins over the bar")
            << QStringLiteral("a%1b|c").arg(kSep) << QStringList{QStringLiteral("a"), QStringLiteral("b|c")};
        QTest::newRow("bar when there is no unit separator")
            << QStringLiteral("a|b||c") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        QTest::newRow("empty parts dropped") << QStringLiteral("%1%1a%1").arg(kSep) << QStringList{QStringLiteral("a")};
        QTest::newRow("empty") << QString() << QStringList();
    }

    void splitFileList()
    {
        QFETCH(QString, payload);
        QFETCH(QStringList, parts);
        QCOMPARE(ClipHistoryStore::splitFileList(payload), parts);
    }

    void mixedPayload()
    {
        const QString payload =
            ClipHistoryStore::buildMixedPayload(QStringLiteral("图文"), {QStringLiteral("a.png"), QString()});
        QCOMPARE(payload, QStringLiteral("{\"images\":[\"a.png\"],\"text\":\"图文\"}"));

        QString text = QStringLiteral("unchanged");
        QStringList images{QStringLiteral("unchanged")};
        QVERIFY(!ClipHistoryStore::parseMixedPayload(QStringLiteral("[1]"), &text, &images));
        QCOMPARE(text, QStringLiteral("unchanged"));
        QCOMPARE(images, QStringList{QStringLiteral("unchanged")});

        QVERIFY(ClipHistoryStore::parseMixedPayload(QStringLiteral("{\"images\":[\"b.png\",3,\"\",\"c.jpg\"]}"), &text,
                                                    &images));
        QVERIFY(text.isEmpty());
        QCOMPARE(images, (QStringList{QStringLiteral("b.png"), QStringLiteral("c.jpg")}));

        QCOMPARE(ClipHistoryStore::payloadFiles(1, QStringLiteral("x.png%1y.png").arg(kSep)),
                 (QStringList{QStringLiteral("x.png"), QStringLiteral("y.png")}));
        QCOMPARE(ClipHistoryStore::payloadFiles(3, payload), QStringList{QStringLiteral("a.png")});
        QVERIFY(ClipHistoryStore::payloadFiles(2, QStringLiteral("/home/u/a.png")).isEmpty());
        QVERIFY(ClipHistoryStore::payloadFiles(0, QStringLiteral("a.png")).isEmpty());
    }

    // ---- Recording ----

    void refusedContents_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("accepted");

        const QString limit(5000, QLatin1Char('a'));
        const QString over(5001, QLatin1Char('a'));
        QTest::newRow("text of 5000") << 0 << limit << QStringLiteral("k") << true;
        QTest::newRow("text of 5001") << 0 << over << QStringLiteral("k") << false;
        QTest::newRow("empty payload") << 0 << QString() << QStringLiteral("k") << false;
        QTest::newRow("empty key") << 0 << QStringLiteral("a") << QString() << false;
        QTest::newRow("mixed, not an object") << 3 << QStringLiteral("text") << QStringLiteral("k") << false;
        QTest::newRow("mixed, text of 5001")
            << 3 << ClipHistoryStore::buildMixedPayload(over, {QStringLiteral("a.png")}) << QStringLiteral("k") << false;
        QTest::newRow("mixed, many images")
            << 3 << ClipHistoryStore::buildMixedPayload(limit, QStringList(500, QStringLiteral("a.png")))
            << QStringLiteral("k") << true;
        QTest::newRow("files have no length limit") << 2 << QString(20000, QLatin1Char('f')) << QStringLiteral("k")
                                                    << true;
    }

    void refusedContents()
    {
        QFETCH(int, kind);
        QFETCH(QString, payload);
        QFETCH(QString, key);
        QFETCH(bool, accepted);
        QCOMPARE(ClipHistoryStore::recordEntry(kind, payload, key), accepted);
        QCOMPARE(count(QStringLiteral("clip_history")), accepted ? 1 : 0);
    }

    void sameKindAndKeyRefreshesOneEntry()
    {
        QVERIFY(ClipHistoryStore::recordEntry(0, QStringLiteral("first"), QStringLiteral("k")));
        QVERIFY(exec(QStringLiteral("UPDATE clip_history SET copied_at = '2020-01-01 00:00:00'")));
        QVERIFY(ClipHistoryStore::recordEntry(1, QStringLiteral("img.png"), QStringLiteral("k")));  // other kind
        QVERIFY(ClipHistoryStore::recordEntry(0, QStringLiteral("second"), QStringLiteral("k")));

        const QList<ClipHistoryItem> items = ClipHistoryStore::recentEntries(10);
        QCOMPARE(items.size(), 2);
        const ClipHistoryItem text = items.at(0).kind == 0 ? items.at(0) : items.at(1);
        QCOMPARE(text.payload, QStringLiteral("second"));
        QCOMPARE(text.dedupeKey, QStringLiteral("k"));
        QVERIFY(text.copiedAt > QDateTime::fromString(QStringLiteral("2020-01-01 00:00:00"),
                                                      QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        QVERIFY(text.id > 0);
    }

    void recentEntriesNewestFirst()
    {
        for (int i = 0; i < 3; ++i)
            QVERIFY(ClipHistoryStore::recordEntry(0, QStringLiteral("t%1").arg(i), QStringLiteral("t%1").arg(i)));
        QVERIFY(exec(QStringLiteral("UPDATE clip_history SET copied_at = '2030-01-01 00:00:00' WHERE payload = 't0'")));
        const QList<ClipHistoryItem> items = ClipHistoryStore::recentEntries(2);
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).payload, QStringLiteral("t0"));  // by copy time
        QCOMPARE(items.at(1).payload, QStringLiteral("t2"));  // then by id
        QVERIFY(ClipHistoryStore::recentEntries(0).isEmpty());
    }

    // ---- The cap and the owned files ----

    void eleventhEntryDropsTheOldestAndItsImage()
    {
        QVERIFY(touch(clipFile(QStringLiteral("old.png"))));
        QVERIFY(ClipHistoryStore::recordEntry(1, QStringLiteral("old.png"), QStringLiteral("old.png")));
        for (int i = 0; i < 9; ++i)
            QVERIFY(ClipHistoryStore::recordEntry(0, QStringLiteral("t%1").arg(i), QStringLiteral("t%1").arg(i)));
        QCOMPARE(count(QStringLiteral("clip_history")), 10);
        QVERIFY(QFile::exists(clipFile(QStringLiteral("old.png"))));

        QVERIFY(ClipHistoryStore::recordEntry(0, QStringLiteral("t9"), QStringLiteral("t9")));
        QCOMPARE(count(QStringLiteral("clip_history")), 10);
        QVERIFY(!column(QStringLiteral("SELECT payload FROM clip_history")).contains(QStringLiteral("old.png")));
        QVERIFY(!QFile::exists(clipFile(QStringLiteral("old.png"))));
    }

    void imageStillNamedByAnotherEntryIsKept()
    {
        QVERIFY(touch(clipFile(QStringLiteral("shared.png"))));
        QVERIFY(ClipHistoryStore::recordEntry(1, QStringLiteral("shared.png"), QStringLiteral("shared.png")));
        const QString mixed = ClipHistoryStore::buildMixedPayload(QStringLiteral("图"), {QStringLiteral("shared.png")});
        QVERIFY(ClipHistoryStore::recordEntry(3, mixed, QStringLiteral("mixed:图\nshared.png")));
        for (int i = 0; i < 9; ++i)
            QVERIFY(ClipHistoryStore::recordEntry(0, QStringLiteral("t%1").arg(i), QStringLiteral("t%1").arg(i)));

        // The images entry was dropped, the mixed entry still shows the file.
        QCOMPARE(count(QStringLiteral("clip_history")), 10);
        QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM clip_history WHERE kind = 1")).toInt(), 0);
        QVERIFY(QFile::exists(clipFile(QStringLiteral("shared.png"))));

        const int mixedId = value(QStringLiteral("SELECT id FROM clip_history WHERE kind = 3")).toInt();
        QVERIFY(ClipHistoryStore::removeEntry(mixedId));
        QVERIFY(!QFile::exists(clipFile(QStringLiteral("shared.png"))));
    }

    void removingNeverTouchesTheUsersFiles()
    {
        QTemporaryDir userFiles;
        const QString document = userFiles.filePath(QStringLiteral("合同.docx"));
        const QString picture = userFiles.filePath(QStringLiteral("photo.png"));
        QVERIFY(touch(document) && touch(picture));
        QVERIFY(touch(clipFile(QStringLiteral("photo.png"))));  // same bare name inside the folder

        QVERIFY(ClipHistoryStore::recordEntry(2, document, document));
        QVERIFY(ClipHistoryStore::recordEntry(1, picture, picture));
        QVERIFY(ClipHistoryStore::recordEntry(1, QStringLiteral("../escape.png"), QStringLiteral("esc")));
        for (const QString &id : column(QStringLiteral("SELECT id FROM clip_history")))
            QVERIFY(ClipHistoryStore::removeEntry(id.toInt()));
        QCOMPARE(count(QStringLiteral("clip_history")), 0);
        QVERIFY(QFile::exists(document));
        QVERIFY(QFile::exists(picture));
        QVERIFY(QFile::exists(clipFile(QStringLiteral("photo.png"))));

        QVERIFY(!ClipHistoryStore::removeEntry(0));
        QVERIFY(!ClipHistoryStore::removeEntry(-4));
        QVERIFY(ClipHistoryStore::removeEntry(999999));  // no such entry: nothing to do
    }

    void clearEmptiesTheFolderButHiddenFiles()
    {
        QVERIFY(touch(clipFile(QStringLiteral("named.png"))));
        QVERIFY(touch(clipFile(QStringLiteral("orphan.jpg"))));
        QVERIFY(touch(clipFile(QStringLiteral(".keep"))));
        QVERIFY(ClipHistoryStore::recordEntry(1, QStringLiteral("named.png"), QStringLiteral("named.png")));
        QVERIFY(ClipHistoryStore::recordEntry(0, QStringLiteral("t"), QStringLiteral("t")));

        QVERIFY(ClipHistoryStore::clear());
        QCOMPARE(count(QStringLiteral("clip_history")), 0);
        QCOMPARE(clipFolder(), QStringList{QStringLiteral(".keep")});
    }

    void referencedImageFiles()
    {
        QVERIFY(ClipHistoryStore::recordEntry(1, QStringLiteral("a.png%1b.png").arg(kSep), QStringLiteral("images")));
        QVERIFY(ClipHistoryStore::recordEntry(
            3, ClipHistoryStore::buildMixedPayload(QStringLiteral("t"), {QStringLiteral("a.png")}), QStringLiteral("m")));
        QVERIFY(ClipHistoryStore::recordEntry(2, QStringLiteral("/tmp/c.png"), QStringLiteral("f")));
        QStringList names = ClipHistoryStore::referencedImageFiles();
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("a.png"), QStringLiteral("a.png"), QStringLiteral("b.png")}));
    }
};

TIVRA_TEST_MAIN_GUI(TestClipHistoryStore)
#include "tst_cliphistorystore.moc"
