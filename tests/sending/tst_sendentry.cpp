// The send entry end to end on the fake desktop: a stored script goes to the
// most recent external window, the lock refuses a second send while the first
// runs and is released by that send's completion only; attachments are sent
// only from the attachments folder.

#include "support/FakeDesktopFixtures.h"
#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "core/Script.h"
#include "sending/ManualSendLock.h"
#include "sending/ScriptController.h"
#include "storage/ImageFileManager.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;

class TestSendEntry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ImageFileManager::instance()->setCurrentUser(41, QStringLiteral("entry"));
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
    }

    void scriptToLastWindow()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const desk::ChatClient editor = desk::addClient(fake, desk::Client::Notepad);
        fake.setForeground(editor.window);
        ScriptController controller;
        fake.advance(600);  // the window manager's poll records the editor
        // The agent double-clicks in the program's own window.
        fake.setForeground(desk::addOwnWindow(fake, QStringLiteral("Tivra")));
        fake.advance(600);
        QSignalSpy done(&controller, &ScriptController::sendCompleted);
        AppSettings::instance().autoSendOverrideActive = false;

        Script s;
        s.id = 77;
        s.plainContent = QStringLiteral("欢迎光临");
        s.imageFiles = QStringLiteral("x");  // names no stored picture: default sender, no picture step
        QVERIFY(controller.sendScriptDirect(s, true));
        QVERIFY(controller.manualSendLock()->isActive());
        // A second send while the first runs is refused.
        Script other;
        other.id = 78;
        other.plainContent = QStringLiteral("另一条");
        QVERIFY(!controller.sendScript(other));
        QVERIFY(fake.runUntil([&] { return !done.isEmpty(); }, 20000));
        QCOMPARE(done.first().first().toBool(), true);
        QVERIFY(!controller.manualSendLock()->isActive());
        QCOMPARE(editor.chat->messageTexts(), QStringList{QStringLiteral("text:欢迎光临")});
        // The same script again within 500 ms of its start is refused; later it goes.
        fake.advance(600);
        QVERIFY(controller.sendScriptDirect(s, true));
        QVERIFY(fake.runUntil([&] { return done.size() == 2; }, 20000));
        QCOMPARE(editor.chat->messages().size(), 2);
    }

    void attachmentsOnlyFromTheirFolder()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        const QString folder = ImageFileManager::instance()->getAttachmentsDirectory();
        QVERIFY(!folder.isEmpty());
        const QString inside = QDir(folder).filePath(QStringLiteral("价目表.pdf"));
        QFile f(inside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("pdf");
        f.close();
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("secret.txt"));
        QFile g(outside);
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.close();
        QVERIFY(ScriptController::isSendableAttachment(inside));
        QVERIFY(!ScriptController::isSendableAttachment(outside));
        QVERIFY(!ScriptController::isSendableAttachment(QDir(folder).filePath(QStringLiteral("../../x"))));
        QVERIFY(!ScriptController::isSendableAttachment(QDir(folder).filePath(QStringLiteral("missing.pdf"))));

        const desk::ChatClient editor = desk::addClient(fake, desk::Client::Notepad);
        fake.setForeground(editor.window);
        ScriptController controller;
        fake.advance(600);
        fake.setForeground(desk::addOwnWindow(fake, QStringLiteral("Tivra")));
        fake.advance(600);
        QSignalSpy done(&controller, &ScriptController::sendCompleted);
        Script s;
        s.id = 90;
        s.plainContent = QStringLiteral("附件如下");
        s.imageFiles = QStringLiteral("x");
        s.attachmentFile = outside;
        AppSettings::instance().autoSendOverrideActive = false;
        QVERIFY(controller.sendScriptDirect(s, true));
        QVERIFY(fake.runUntil([&] { return !done.isEmpty(); }, 20000));
        fake.advance(3000);
        QCOMPARE(done.size(), 1);  // no file follow-up for a path outside the folder
        s.id = 91;
        s.attachmentFile = inside;
        QVERIFY(controller.sendScriptDirect(s, true));
        QVERIFY(fake.runUntil([&] { return done.size() == 3; }, 20000));
        // The file follows as a drop into the input (no Enter: auto-send is off).
        bool fileSent = false;
        for (const ChatPart &part : editor.chat->draft())
            fileSent = fileSent || part.describe().contains(QStringLiteral("价目表.pdf"));
        QVERIFY2(fileSent, qPrintable(editor.chat->eventLines().join(QLatin1String(" | "))));
    }
};

TIVRA_TEST_MAIN(TestSendEntry)
#include "tst_sendentry.moc"
