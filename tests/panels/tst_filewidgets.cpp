#include "support/TestEnvironment.h"

#include "ui/panels/FileWidgets.h"

#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>

// The general file widgets: tree, path bar with history, folder buttons.
class TestFileWidgets : public QObject
{
    Q_OBJECT

    static QString plain(const QString &toolTip)
    {
        QTextDocument doc;
        doc.setHtml(toolTip);
        return doc.toPlainText().trimmed();
    }

private slots:
    void historyWalksBackAndForward()
    {
        PathNavigationWidget bar;
        auto *back = bar.findChild<QPushButton *>("pathBackButton");
        auto *forward = bar.findChild<QPushButton *>("pathForwardButton");
        QVERIFY(!back->isEnabled() && !forward->isEnabled());
        QSignalSpy moved(&bar, &PathNavigationWidget::navigationRequested);
        QSignalSpy asked(&bar, &PathNavigationWidget::pathChanged);

        bar.setPath("/a");
        bar.setPath("/b");
        bar.setPath("/c");
        QCOMPARE(bar.history(), (QStringList{"/c", "/b", "/a"}));
        back->click();
        QCOMPARE(bar.currentPath(), QString("/b"));
        back->click();
        QCOMPARE(bar.currentPath(), QString("/a"));
        QVERIFY(!back->isEnabled());
        QVERIFY(forward->isEnabled());
        forward->click();
        QCOMPARE(bar.currentPath(), QString("/b"));
        QCOMPARE(moved.count(), 3);
        QCOMPARE(moved.last().at(0).toString(), QString("/b"));
        QCOMPARE(bar.findChild<QLineEdit *>("pathEdit")->text(), QDir::toNativeSeparators("/b"));
        bar.setPath("/a");
        QCOMPARE(bar.history(), (QStringList{"/a", "/c", "/b"}));
        QCOMPARE(bar.historyIndex(), 0);
        QCOMPARE(asked.count(), 0); // walking the history asks the owner for nothing

        for (int i = 0; i < 21; ++i)
            bar.setPath(QString("/f%1").arg(i));
        QCOMPARE(bar.history().size(), 20);
        QCOMPARE(bar.history().first(), QString("/f20"));
        QCOMPARE(bar.history().last(), QString("/f1"));
        bar.clearHistory();
        QCOMPARE(bar.historyIndex(), -1);
        QVERIFY(!back->isEnabled());
    }

    void typedPathsAndUp()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("inner");
        PathNavigationWidget bar;
        QSignalSpy asked(&bar, &PathNavigationWidget::pathChanged);
        bar.setPath(dir.filePath("inner"));
        auto *edit = bar.findChild<QLineEdit *>("pathEdit");

        edit->setText(dir.filePath("missing"));
        bar.onPathEditFinished();
        QCOMPARE(asked.count(), 0);
        QCOMPARE(edit->text(), QDir::toNativeSeparators(dir.filePath("inner")));
        edit->setText(dir.path());
        bar.onPathEditFinished();
        QCOMPARE(asked.takeFirst().at(0).toString(), dir.path());

        bar.findChild<QPushButton *>("pathUpButton")->click();
        QCOMPARE(asked.takeFirst().at(0).toString(), dir.path());
        bar.setPath(QDir::rootPath());
        QVERIFY(!bar.findChild<QPushButton *>("pathUpButton")->isEnabled());
        bar.findChild<QPushButton *>("pathHomeButton")->click();
        QCOMPARE(asked.takeFirst().at(0).toString(), QDir::homePath());
    }

    void treeRootsOnFoldersAndReportsFiles()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("sub");
        QFile f(dir.filePath("file.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();

        FileTreeWidget tree;
        tree.resize(300, 300);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        QSignalSpy roots(&tree, &FileTreeWidget::pathChanged);
        QSignalSpy files(&tree, &FileTreeWidget::fileDoubleClicked);
        tree.setCurrentPath(dir.filePath("missing"));
        QCOMPARE(roots.count(), 0);
        tree.setCurrentPath(dir.path());
        QCOMPARE(roots.count(), 1);

        const auto rectOf = [&](const QString &name) {
            return tree.visualRect(tree.fileModel()->index(dir.filePath(name)));
        };
        QTRY_VERIFY(rectOf("file.txt").isValid() && rectOf("sub").isValid());
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, rectOf("file.txt").center());
        QCOMPARE(files.count(), 1);
        QCOMPARE(files.at(0).at(0).toString(), dir.filePath("file.txt"));
        QCOMPARE(roots.count(), 1);
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, rectOf("sub").center());
        QCOMPARE(roots.count(), 2);
        QCOMPARE(tree.currentPath(), dir.filePath("sub"));
        QCOMPARE(files.count(), 1);

        // Nothing can be dropped on the tree.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dir.filePath("file.txt"))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &enter);
        QVERIFY(!enter.isAccepted());
    }

    void folderButtons()
    {
        QTemporaryDir dir;
        CommonFoldersWidget folders;
        QSignalSpy selected(&folders, &CommonFoldersWidget::folderSelected);
        QSignalSpy requested(&folders, &CommonFoldersWidget::customFolderRequested);
        folders.addCustomFolder("Work", dir.path());
        folders.addCustomFolder("Work", dir.path() + "/second");
        folders.addCustomFolder("Gone", dir.filePath("<b>gone</b>"));
        const QList<QPushButton *> custom = folders.customButtons();
        QCOMPARE(custom.size(), 3);
        QVERIFY(custom.at(0)->isEnabled());
        QVERIFY(!custom.at(2)->isEnabled());
        QCOMPARE(plain(custom.at(2)->toolTip()), "文件夹不存在: " + dir.filePath("<b>gone</b>"));

        custom.at(0)->click();
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toString(), dir.path());
        folders.findChild<QPushButton *>("addFolderButton")->click();
        QCOMPARE(requested.count(), 1);

        folders.removeCustomFolder("Work");
        QCOMPARE(folders.customButtons().size(), 2);
        QCOMPARE(folders.customButtons().first()->property("folderPath").toString(), dir.path() + "/second");
        folders.removeCustomFolder("nobody");
        QCOMPARE(folders.customButtons().size(), 2);
        folders.clearCustomFolders();
        QVERIFY(folders.customButtons().isEmpty());
    }
};

TIVRA_TEST_MAIN(TestFileWidgets)
#include "tst_filewidgets.moc"
