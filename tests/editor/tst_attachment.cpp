#include "support/TestEnvironment.h"

#include "storage/ImageFileManager.h"
#include "ui/editor/ScriptDialog.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTextEdit>

class TestAttachment : public QObject
{
    Q_OBJECT

    QTemporaryDir outside;
    QString library;

    QString writeFile(const QString &dir, const QString &name, const QByteArray &content = "data")
    {
        const QString path = dir + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }

private slots:
    void initTestCase()
    {
        ImageFileManager::instance()->setCurrentUser(11, QStringLiteral("attach"));
        library = ImageFileManager::instance()->getAttachmentsDirectory();
        QVERIFY(!library.isEmpty());
        QDir().mkpath(library);
    }

    void copiesWithNumberedNames()
    {
        const QString price = writeFile(outside.path(), "price.pdf");
        const QString readme = writeFile(outside.path(), "readme");
        ScriptDialog dialog(nullptr, 0);
        dialog.setEditMode(0);
        auto *name = dialog.findChild<QLabel *>("attachmentNameLabel");
        QCOMPARE(name->text(), QString("暂无附件"));
        QVERIFY(dialog.findChild<QPushButton *>("clearAttachmentBtn")->isHidden());
        QVERIFY(dialog.setAttachmentFromFile(price));
        QCOMPARE(dialog.attachmentPath(), library + "/price.pdf");
        QVERIFY(dialog.setAttachmentFromFile(price));
        QCOMPARE(dialog.attachmentPath(), library + "/price_1.pdf");
        QVERIFY(dialog.setAttachmentFromFile(price));
        QCOMPARE(dialog.attachmentPath(), library + "/price_2.pdf");
        QVERIFY(dialog.setAttachmentFromFile(readme));
        QVERIFY(dialog.setAttachmentFromFile(readme));
        QCOMPARE(dialog.attachmentPath(), library + "/readme_1");
        // A file already in the library is referenced, not copied again.
        QVERIFY(dialog.setAttachmentFromFile(library + "/price.pdf"));
        QCOMPARE(dialog.attachmentPath(), library + "/price.pdf");
        QVERIFY(!QFileInfo::exists(library + "/price_3.pdf"));
        QCOMPARE(name->text(), QString("price.pdf"));
        QVERIFY(dialog.findChild<QPushButton *>("clearAttachmentBtn")->isVisible() || !dialog.isVisible());

        dialog.findChild<QPushButton *>("clearAttachmentBtn")->click();
        QVERIFY(dialog.attachmentPath().isEmpty());
        QCOMPARE(name->text(), QString("暂无附件"));
    }

    void storedPaths_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("found");
        QTest::newRow("bare name repaired") << "manual.txt" << "manual.txt" << true;
        QTest::newRow("foreign absolute path uses the library's file") << "/etc/manual.txt" << "manual.txt" << true;
        QTest::newRow("foreign file never used") << "/etc/hostname" << "hostname (本地文件未找到)" << false;
        QTest::newRow("windows path") << "C:\\docs\\manual.txt" << "manual.txt" << true;
        QTest::newRow("missing") << "/nowhere/gone.zip" << "gone.zip (本地文件未找到)" << false;
        QTest::newRow("ampersand in the path") << "/nowhere/Q&A <v2>.txt" << "Q&A <v2>.txt (本地文件未找到)" << false;
    }
    void storedPaths()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(bool, found);
        writeFile(library, "manual.txt");
        ScriptDialog dialog(nullptr, 1);
        Script s;
        s.plainContent = "x";
        s.attachmentFile = stored;
        dialog.setScriptContent(s);
        QCOMPARE(dialog.findChild<QLabel *>("attachmentNameLabel")->text(), shown);
        QCOMPARE(dialog.attachmentPath(), found ? library + "/manual.txt" : stored);
        // The tool tip reads as the path is written, mark-up characters and all.
        // (A tool tip is read as rich text only when it looks like mark-up.)
        const QString toolTip = dialog.findChild<QLabel *>("attachmentNameLabel")->toolTip();
        QTextDocument tip;
        tip.setHtml(toolTip);
        QCOMPARE((Qt::mightBeRichText(toolTip) ? tip.toPlainText() : toolTip).trimmed(), dialog.attachmentPath());
        QSignalSpy spy(&dialog, &ScriptDialog::saveRequestedWithChanges);
        dialog.findChild<QPushButton *>("saveButton")->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<Script>().attachmentFile, dialog.attachmentPath());
        QCOMPARE(spy.at(0).at(1).value<ScriptDialog::EditChanges>().attachmentChanged, found);
    }
};

TIVRA_TEST_MAIN(TestAttachment)
#include "tst_attachment.moc"
