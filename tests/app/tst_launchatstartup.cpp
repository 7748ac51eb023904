// The log-on task over the Linux autostart entry: a temporary XDG_CONFIG_HOME
// per test process (TestEnvironment), the real LinuxLogonTask behind it.

#include "app/LaunchAtStartupManager.h"
#include "core/AppSettings.h"
#include "platform/linux/LinuxLogonTask.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using tivra::platform::LinuxLogonTask;

class TestLaunchAtStartup : public QObject {
    Q_OBJECT

private:
    static QString entryPath()
    {
        return QDir(LinuxLogonTask::autostartFolder()).absoluteFilePath(QStringLiteral("Tivra_AutoStart.desktop"));
    }
    static QString readEntry()
    {
        QFile file(entryPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }
    static void writeEntry(const QString &text)
    {
        QDir().mkpath(LinuxLogonTask::autostartFolder());
        QFile file(entryPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    static void setWanted(bool on)
    {
        AppSettings::instance().setLaunchAtStartup(on);
        AppSettings::instance().sync();
    }

private slots:
    void init()
    {
        QFile::remove(entryPath());
        setWanted(false);
    }

    void autostartFolderIsUnderTheTestConfigHome()
    {
        QVERIFY(LinuxLogonTask::autostartFolder().startsWith(tivra::test::isolatedHome()));
        QVERIFY(LaunchAtStartupManager::isSupported());
        QCOMPARE(LaunchAtStartupManager::schtasksPath(), LinuxLogonTask::autostartFolder());
    }

    void createWritesAnEntryThatStartsThisProgram()
    {
        QVERIFY(!LaunchAtStartupManager::isEnabled());
        QVERIFY(LaunchAtStartupManager::setEnabled(true));
        QVERIFY(LaunchAtStartupManager::isEnabled());

        const QString entry = readEntry();
        const QString program = QCoreApplication::applicationFilePath();
        QVERIFY2(entry.contains(QStringLiteral("Exec=\"") + program + QStringLiteral("\" \"--autostart\"")),
                 qPrintable(entry));
        QVERIFY(entry.contains(QStringLiteral("X-GNOME-Autostart-Delay=15\n")));
        QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));

        // The query with definition hands the entry back; it names this program's command.
        LinuxLogonTask task;
        const auto run = task.query(QStringLiteral("Tivra_AutoStart"), true);
        QVERIFY(run.started);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.stdOut.contains(LaunchAtStartupManager::taskCommand()));
        const auto plain = task.query(QStringLiteral("Tivra_AutoStart"), false);
        QCOMPARE(plain.exitCode, 0);
        QVERIFY(plain.stdOut.isEmpty());
    }

    void syncFollowsTheSetting_data()
    {
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<QString>("existing");   // "" none, "current", or a stale entry's text
        QTest::addColumn<bool>("present");        // entry afterwards
        QTest::addColumn<bool>("rewritten");      // the entry afterwards is not the one before

        QTest::newRow("off, no entry") << false << QString() << false << false;
        QTest::newRow("off, left-over entry deleted") << false << QStringLiteral("current") << false << false;
        QTest::newRow("on, missing entry created") << true << QString() << true << true;
        QTest::newRow("on, current entry kept") << true << QStringLiteral("current") << true << false;
        QTest::newRow("on, stale command rewritten")
            << true
            << QStringLiteral("[Desktop Entry]\nType=Application\nName=Tivra_AutoStart\n"
                              "# command: \"/old/place/tivra\" --autostart\nExec=\"/old/place/tivra\" \"--autostart\"\n")
            << true << true;
    }

    void syncFollowsTheSetting()
    {
        QFETCH(bool, wanted);
        QFETCH(QString, existing);
        QFETCH(bool, present);
        QFETCH(bool, rewritten);

        if (existing == QLatin1String("current"))
            QVERIFY(LaunchAtStartupManager::setEnabled(true));
        else if (!existing.isEmpty())
            writeEntry(existing);
        const QString before = readEntry();
        setWanted(wanted);

        QVERIFY(LaunchAtStartupManager::syncWithSettings());
        QCOMPARE(QFile::exists(entryPath()), present);
        QCOMPARE(LaunchAtStartupManager::isEnabled(), present);
        if (present) {
            QCOMPARE(readEntry() != before, rewritten);
            QVERIFY(readEntry().contains(LaunchAtStartupManager::taskCommand()));
        }
    }

    // Whatever is in the entry's place at the start (a FIFO without a writer,
    // a file larger than any entry, a symlink to such a file) is not read:
    // the start goes on at once and writes its entry anew, never through the
    // symlink into what it leads to.
    void entryInTheWayIsWrittenAnew_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO without a writer") << "fifo";
        QTest::newRow("larger than any entry") << "large";
        QTest::newRow("symlink to a larger file") << "symlink";
    }

    void entryInTheWayIsWrittenAnew()
    {
        QFETCH(QString, kind);
        QDir().mkpath(LinuxLogonTask::autostartFolder());
        const QByteArray large = (QStringLiteral("# command: ") + LaunchAtStartupManager::taskCommand()).toUtf8()
            + QByteArray(128 * 1024, ' ');
        const QString target = LinuxLogonTask::autostartFolder() + QStringLiteral("/linked-entry");
        const auto cleanup = qScopeGuard([&] { QFile::remove(target); });
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(entryPath()).constData(), 0600), 0);
        } else if (kind == QLatin1String("large")) {
            writeEntry(QString::fromUtf8(large));
        } else {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(large);
            file.close();
            QVERIFY(QFile::link(target, entryPath()));
        }
        setWanted(true);
        QVERIFY(LaunchAtStartupManager::syncWithSettings());
        QVERIFY(QFileInfo(entryPath()).isFile() && !QFileInfo(entryPath()).isSymLink());
        QVERIFY(QFileInfo(entryPath()).size() < 4096);
        QVERIFY(readEntry().contains(LaunchAtStartupManager::taskCommand()));
        if (kind == QLatin1String("symlink")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll() == large);
        }
    }

    void deletingAnAbsentEntryCountsAsDone()
    {
        QVERIFY(!QFile::exists(entryPath()));
        QVERIFY(LaunchAtStartupManager::setEnabled(false));
        QVERIFY(!LaunchAtStartupManager::isEnabled());
    }

    void commandsWithSpecialCharactersAreEscaped_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << QStringLiteral("\"/opt/tivra/tivra\" --autostart")
                               << QStringLiteral("\"/opt/tivra/tivra\" \"--autostart\"");
        QTest::newRow("blank in path") << QStringLiteral("\"/home/a b/tivra\" --autostart")
                                       << QStringLiteral("\"/home/a b/tivra\" \"--autostart\"");
        QTest::newRow("dollar and percent") << QStringLiteral("\"/x/$HOME%u/tivra\" --autostart")
                                            << QStringLiteral("\"/x/\\\\$HOME%%u/tivra\" \"--autostart\"");
        QTest::newRow("backslash") << QStringLiteral("\"/x\\y/tivra\" --autostart")
                                   << QStringLiteral("\"/x\\\\\\\\y/tivra\" \"--autostart\"");
        QTest::newRow("line break refused") << QStringLiteral("\"/x\n/tivra\" --autostart") << QString();
        QTest::newRow("unclosed quote refused") << QStringLiteral("\"/x/tivra --autostart") << QString();
    }

    void commandsWithSpecialCharactersAreEscaped()
    {
        QFETCH(QString, command);
        QFETCH(QString, exec);
        QCOMPARE(LinuxLogonTask::execValue(command), exec);
    }

    void badNamesAndDelays()
    {
        LinuxLogonTask task;
        const auto run = task.createOnLogon(QStringLiteral("../escape"), QStringLiteral("\"/bin/true\""),
                                            QStringLiteral("0000:15"), QStringLiteral("LIMITED"));
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!QFile::exists(QDir(LinuxLogonTask::autostartFolder()).absoluteFilePath(QStringLiteral("../escape.desktop"))));
        QCOMPARE(LinuxLogonTask::delaySeconds(QStringLiteral("0000:15")), 15);
        QCOMPARE(LinuxLogonTask::delaySeconds(QStringLiteral("0002:05")), 125);
        QCOMPARE(LinuxLogonTask::delaySeconds(QStringLiteral("15")), -1);
        QCOMPARE(LinuxLogonTask::delaySeconds(QStringLiteral("0000:75")), -1);
    }

    void taskCommandNeedsAnExistingProgram()
    {
        QCOMPARE(LaunchAtStartupManager::taskCommandFor(QString()), QString());
        QCOMPARE(LaunchAtStartupManager::taskCommandFor(QStringLiteral("/no/such/program")), QString());
        QCOMPARE(LaunchAtStartupManager::taskCommand(),
                 QStringLiteral("\"") + QCoreApplication::applicationFilePath() + QStringLiteral("\" --autostart"));
    }
};

TIVRA_TEST_MAIN_CORE(TestLaunchAtStartup)
#include "tst_launchatstartup.moc"
