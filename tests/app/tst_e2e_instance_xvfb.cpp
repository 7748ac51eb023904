// One ordinary instance: the real program started twice under Xvfb with the
// same user folders. The second start hands over to the first and ends with
// exit code 0; with "--restart" it waits for the first to end and gives up
// when it does not.

#include "support/EndWithTest.h"
#include "support/TestEnvironment.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

class TestEndToEndInstance : public QObject {
    Q_OBJECT

private:
    QString m_program = (::tivra::test::binaryDir() + QStringLiteral("/src/tivra"));
    QProcess m_first;

    static QProcessEnvironment programEnvironment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    static QString activationSocket(qint64 pid)
    {
        return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/tivra/activate-%1").arg(pid);
    }

    static QString logText()
    {
        QDirIterator it(tivra::test::isolatedHome(), {QStringLiteral("app.log")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        QString text;
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

    bool runSecond(const QStringList &arguments, int *exitCode)
    {
        QProcess second;
        tivra::test::endWithTest(second);
        second.setProcessEnvironment(programEnvironment());
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(m_program, arguments);
        if (!second.waitForStarted(10000) || !second.waitForFinished(60000))
            return false;
        *exitCode = second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1000;
        return true;
    }

private slots:
    void initTestCase()
    {
        if (!QFile::exists(m_program))
            QSKIP("the program is not built");
        // Nothing may reach a real server: the program points at a closed port.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                           QStringLiteral("settings"));
        settings.setValue(QStringLiteral("server/custom_url"), QStringLiteral("http://127.0.0.1:9"));
        // No first-login guide over the window.
        settings.setValue(QStringLiteral("is_first_login_completed"), true);
        settings.sync();

        tivra::test::endWithTest(m_first);
        m_first.setProcessEnvironment(programEnvironment());
        m_first.setProcessChannelMode(QProcess::ForwardedChannels);
        m_first.start(m_program, {});
        QVERIFY(m_first.waitForStarted(10000));
        // Ready once it answers activation requests.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(activationSocket(m_first.processId())), 30000);
    }

    void cleanupTestCase()
    {
        if (m_first.state() != QProcess::NotRunning) {
            m_first.terminate();
            if (!m_first.waitForFinished(10000))
                m_first.kill();
            m_first.waitForFinished(10000);
        }
    }

    void secondStartHandsOverAndEnds()
    {
        int exitCode = -1;
        QVERIFY(runSecond({}, &exitCode));
        QCOMPARE(exitCode, 0);
        QCOMPARE(m_first.state(), QProcess::Running);
        QVERIFY(logText().contains(QStringLiteral("Main: 已有实例在运行，退出")));
        // The handover was answered: the second did not go on as an instance
        // of its own after failing to reach the first.
        QVERIFY(!logText().contains(QStringLiteral("未能激活现有窗口")));
    }

    void restartGivesUpWhileTheFirstRuns()
    {
        int exitCode = -1;
        QVERIFY(runSecond({QStringLiteral("--restart")}, &exitCode));
        QCOMPARE(exitCode, 0);
        QCOMPARE(m_first.state(), QProcess::Running);
        QVERIFY(logText().contains(QStringLiteral("SingleInstanceManager: 等待旧实例退出超时(5秒)")));
    }
};

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("TestEndToEndInstance");
    QCoreApplication app(argc, argv);
    TestEndToEndInstance tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_e2e_instance_xvfb.moc"
