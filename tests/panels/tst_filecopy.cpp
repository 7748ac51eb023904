#include "support/TestEnvironment.h"

#include "ui/panels/FileBrowserWidget.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

// The library's copy routine and the reading of drag and clipboard data, on
// temporary folders.
class TestFileCopy : public QObject
{
    Q_OBJECT

    static void write(const QString &path, const QByteArray &content = "data")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QStringList tree(const QString &root)
    {
        QStringList out;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(root).relativeFilePath(it.next());
        out.sort();
        return out;
    }

private slots:
    void clashingNamesGetCounters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << "a.txt" << QStringList{} << "a.txt";
        QTest::newRow("first clash") << "a.txt" << QStringList{"a.txt"} << "a（1）.txt";
        QTest::newRow("second clash") << "a.txt" << QStringList{"a.txt", "a（1）.txt"} << "a（2）.txt";
        QTest::newRow("last dot only") << "archive.tar.gz" << QStringList{"archive.tar.gz"} << "archive.tar（1）.gz";
        QTest::newRow("no dot") << "README" << QStringList{"README"} << "README（1）";
        QTest::newRow("leading dot") << ".env" << QStringList{".env"} << "（1）.env";
        QTest::newRow("clash with a folder") << "notes" << QStringList{"notes/"} << "notes（1）";
    }
    void clashingNamesGetCounters()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        QTemporaryDir source, target;
        write(source.filePath(name), "new");
        for (const QString &e : existing) {
            if (e.endsWith('/'))
                QDir(target.path()).mkpath(e);
            else
                write(target.filePath(e), "old");
        }
        QVERIFY(FileBrowserWidget::copyOrMoveFilesInto({source.filePath(name)}, target.path(), FileBrowserWidget::Copy));
        QCOMPARE(read(target.filePath(expected)), QByteArray("new"));
        for (const QString &e : existing)
            if (!e.endsWith('/'))
                QCOMPARE(read(target.filePath(e)), QByteArray("old"));
        QVERIFY(QFileInfo::exists(source.filePath(name)));
    }

    void folderCopiedWithHiddenFilesThenNumbered()
    {
        QTemporaryDir source, target;
        write(source.filePath("pack/.hidden"), "h");
        write(source.filePath("pack/sub/b.txt"), "b");
        const QString pack = source.filePath("pack");
        QVERIFY(FileBrowserWidget::copyOrMoveFilesInto({pack}, target.path(), FileBrowserWidget::Copy));
        QVERIFY(FileBrowserWidget::copyOrMoveFilesInto({pack}, target.path(), FileBrowserWidget::Copy));
        QCOMPARE(tree(target.path()), (QStringList{"pack", "pack/.hidden", "pack/sub", "pack/sub/b.txt", "pack（1）",
                                                   "pack（1）/.hidden", "pack（1）/sub", "pack（1）/sub/b.txt"}));
        QCOMPARE(read(target.filePath("pack（1）/sub/b.txt")), QByteArray("b"));
    }

    // Hostile inputs: nothing may be written outside the target, no folder
    // may be copied into itself, no link followed.
    void refusesWhatWouldEscapeOrRecurse()
    {
        QTemporaryDir root, elsewhere;
        const QString data = root.filePath("data");
        const QString library = root.filePath("data/user_1/attachments");
        QDir().mkpath(library);
        write(root.filePath("data/user_1/scripts.db"), "db");
        write(elsewhere.filePath("secret.txt"), "secret");
        write(root.filePath("drop/ok.txt"), "ok");
        QVERIFY(QFile::link(elsewhere.path(), root.filePath("drop/outside")));
        QVERIFY(QFile::link(elsewhere.filePath("secret.txt"), root.filePath("drop/secret-link.txt")));
        QVERIFY(QFile::link(root.filePath("drop"), root.filePath("drop/loop")));
        QVERIFY(QFile::link(elsewhere.filePath("secret.txt"), root.filePath("toplink.txt")));

        // A folder holding the library, and the library itself: refused.
        QVERIFY(!FileBrowserWidget::copyOrMoveFilesInto({data, library}, library, FileBrowserWidget::Copy));
        QVERIFY(!FileBrowserWidget::copyOrMoveFilesInto({data}, library, FileBrowserWidget::Move));
        QVERIFY(QFileInfo::exists(root.filePath("data/user_1/scripts.db")));
        QVERIFY(!FileBrowserWidget::copyDirectoryRecursively(data, library + "/copy"));
        // A link at the top is not followed.
        QVERIFY(!FileBrowserWidget::copyOrMoveFilesInto({root.filePath("toplink.txt")}, library, FileBrowserWidget::Copy));
        QCOMPARE(tree(library), QStringList{});

        // Links inside a copied folder are neither followed nor copied;
        // "../" in a given path resolves to the real item and lands inside.
        QVERIFY(FileBrowserWidget::copyOrMoveFilesInto({root.filePath("data/../drop")}, library, FileBrowserWidget::Copy));
        QCOMPARE(tree(library), (QStringList{"drop", "drop/ok.txt"}));
        QCOMPARE(tree(elsewhere.path()), QStringList{"secret.txt"});
    }

    void itemsAlreadyInTargetAndMissingItems()
    {
        QTemporaryDir source, target;
        write(target.filePath("in.txt"));
        write(source.filePath("one.txt"), "1");
        write(source.filePath("two.txt"), "2");
        // Onto itself: nothing done.
        QVERIFY(!FileBrowserWidget::copyOrMoveFilesInto({target.filePath("in.txt")}, target.path(), FileBrowserWidget::Copy));
        QCOMPARE(tree(target.path()), QStringList{"in.txt"});
        // A vanished item in a batch is skipped; the rest is copied.
        QVERIFY(FileBrowserWidget::copyOrMoveFilesInto(
            {source.filePath("one.txt"), source.filePath("gone.txt"), source.filePath("two.txt")}, target.path(),
            FileBrowserWidget::Copy));
        QCOMPARE(tree(target.path()), (QStringList{"in.txt", "one.txt", "two.txt"}));
        QVERIFY(!FileBrowserWidget::copyOrMoveFilesInto({source.filePath("x")}, target.filePath("nope"), FileBrowserWidget::Copy));
        QVERIFY(!FileBrowserWidget::copyOrMoveFilesInto({}, target.path(), FileBrowserWidget::Copy));
    }

    void moveRemovesSourceOnlyWhenDone()
    {
        QTemporaryDir source, target;
        write(source.filePath("m.txt"), "move me");
        write(target.filePath("m.txt"), "keep");
        write(source.filePath("dir/f.txt"), "f");
        QVERIFY(FileBrowserWidget::copyOrMoveFilesInto({source.filePath("m.txt"), source.filePath("dir")}, target.path(),
                                                       FileBrowserWidget::Move));
        QVERIFY(!QFileInfo::exists(source.filePath("m.txt")));
        QVERIFY(!QFileInfo::exists(source.filePath("dir")));
        QCOMPARE(read(target.filePath("m（1）.txt")), QByteArray("move me"));
        QCOMPARE(read(target.filePath("m.txt")), QByteArray("keep"));
        QCOMPARE(read(target.filePath("dir/f.txt")), QByteArray("f"));
    }

    void filesFromData_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QByteArray>("uriList");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("fromRaw");
        QTest::addColumn<bool>("hasFiles");
        QTest::newRow("local urls") << QList<QUrl>{QUrl::fromLocalFile("/tmp/a b.txt"), QUrl("https://x.org/y")}
                                    << QByteArray() << QStringList{"/tmp/a b.txt"} << false << true;
        QTest::newRow("host refused") << QList<QUrl>{QUrl("file://server/share/x.png")} << QByteArray()
                                      << QStringList{} << false << true;
        QTest::newRow("raw list") << QList<QUrl>{} << QByteArray(" file:///tmp/r%20s.txt\r\n\r\nhttp://h/x\nfile://evil/s\n")
                                  << QStringList{"/tmp/r s.txt"} << true << true;
        QTest::newRow("nothing") << QList<QUrl>{} << QByteArray() << QStringList{} << false << false;
    }
    void filesFromData()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QByteArray, uriList);
        QFETCH(QStringList, expected);
        QFETCH(bool, fromRaw);
        QFETCH(bool, hasFiles);
        QMimeData data;
        data.setText("plain");
        if (!urls.isEmpty())
            data.setUrls(urls);
        // Qt may or may not decode a raw list into URLs; either way the
        // result must be the same local paths.
        if (!uriList.isEmpty())
            data.setData("text/uri-list", uriList);
        bool raw = false;
        const QStringList paths = FileBrowserWidget::filesFromMimeData(&data, &raw);
        QCOMPARE(paths, expected);
        if (data.urls().isEmpty())
            QCOMPARE(raw, fromRaw);
        QCOMPARE(FileBrowserWidget::mimeHasFiles(&data), hasFiles);
    }
};

TIVRA_TEST_MAIN(TestFileCopy)
#include "tst_filecopy.moc"
