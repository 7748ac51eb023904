#include "support/TestEnvironment.h"

#include "platform/Errors.h"
#include "support/FileAside.h"
#include "platform/linux/LinuxSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using tivra::platform::LinuxSystem;
using tivra::platform::System;
namespace err = tivra::platform::err;

namespace {
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A root folder shaped like a machine whose "/" lives on partition 8:2 of
// disk "sda" (8:0), as /proc, /sys and /run show it.
void buildDiskFixture(const QString &root, const QByteArray &udev, const QByteArray *sysfsSerial,
                      bool rootOnOverlay = false)
{
    writeFile(root + "/proc/self/mountinfo",
              QByteArray("22 1 0:21 / /proc rw - proc proc rw\n")
                  + (rootOnOverlay ? "30 1 0:55 / / rw - overlay overlay rw\n" : "30 1 8:2 / / rw - ext4 /dev/sda2 rw\n")
                  + "31 30 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n");
    const QString disk = root + "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
    writeFile(disk + "/dev", "8:0\n");
    writeFile(disk + "/sda2/dev", "8:2\n");
    writeFile(disk + "/sda2/partition", "2\n");
    if (sysfsSerial)
        writeFile(disk + "/device/serial", *sysfsSerial);
    QDir().mkpath(root + "/sys/dev/block");
    QVERIFY(QFile::link(QStringLiteral("../../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2"),
                        root + "/sys/dev/block/8:2"));
    if (!udev.isNull())
        writeFile(root + "/run/udev/data/b8:0", udev);
}
} // namespace

class TestLinuxSystem : public QObject
{
    Q_OBJECT

private slots:
    // SIGTERM and SIGHUP end the session through the event loop, so the
    // ordered shutdown runs on the GUI thread; without a handler the default
    // action is back.
    void sessionEndSignalsReachTheHandler()
    {
        LinuxSystem system;
        int calls = 0;
        system.onSessionEnd([&calls] { ++calls; });
        ::raise(SIGTERM);
        QTRY_COMPARE(calls, 1);
        ::raise(SIGHUP);
        QTRY_COMPARE(calls, 2);

        system.onSessionEnd({});
        struct sigaction current {};
        QCOMPARE(::sigaction(SIGTERM, nullptr, &current), 0);
        QVERIFY(current.sa_handler == SIG_DFL);
    }

    void diskSerial_data()
    {
        QTest::addColumn<QByteArray>("udev");
        QTest::addColumn<QByteArray>("sysfs");  // null = no attribute
        QTest::addColumn<bool>("overlay");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("serial");
        using S = System::DiskStage;
        QTest::newRow("udev short serial") << QByteArray("S:disk/by-id/ata-X\nE:ID_SERIAL=WDC_WD10-123\nE:ID_SERIAL_SHORT=WD-WCC4N1234567\n")
                                           << QByteArray() << false << int(S::None) << "WD-WCC4N1234567";
        QTest::newRow("sysfs attribute when udev has none") << QByteArray("E:ID_TYPE=disk\n") << QByteArray("  S3Z9NB0K  \n")
                                                            << false << int(S::None) << "S3Z9NB0K";
        QTest::newRow("no udev data, attribute") << QByteArray() << QByteArray("NVME123\n") << false << int(S::None) << "NVME123";
        QTest::newRow("udev without serial field") << QByteArray("E:ID_TYPE=disk\n") << QByteArray() << false
                                                   << int(S::NoSerialField) << "";
        QTest::newRow("no udev data, no attribute") << QByteArray() << QByteArray() << false << int(S::Descriptor) << "";
        QTest::newRow("empty serial") << QByteArray("E:ID_SERIAL_SHORT=   \n") << QByteArray() << false
                                      << int(S::EmptySerial) << "";
        QTest::newRow("root on an overlay (containers)") << QByteArray("E:ID_SERIAL_SHORT=X\n") << QByteArray() << true
                                                          << int(S::Extents) << "";
    }
    void diskSerial()
    {
        QFETCH(QByteArray, udev);
        QFETCH(QByteArray, sysfs);
        QFETCH(bool, overlay);
        QFETCH(int, stage);
        QFETCH(QString, serial);
        QTemporaryDir root;
        buildDiskFixture(root.path(), udev.isEmpty() ? QByteArray() : udev, sysfs.isEmpty() ? nullptr : &sysfs, overlay);
        LinuxSystem system(root.path());
        const System::DiskSerial disk = system.systemDiskSerial();
        QCOMPARE(int(disk.failedAt), stage);
        QCOMPARE(disk.serial, serial);
        if (stage == int(System::DiskStage::None))
            QCOMPARE(disk.path, QStringLiteral("/dev/sda"));
    }

    void diskSerialWithoutMountTable()
    {
        QTemporaryDir root;
        LinuxSystem system(root.path());
        const System::DiskSerial disk = system.systemDiskSerial();
        QCOMPARE(int(disk.failedAt), int(System::DiskStage::OpenVolume));
        QCOMPARE(disk.error, err::FileNotFound);
    }

    void machineId_data()
    {
        QTest::addColumn<QByteArray>("content");  // null = no file
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("text");
        QTest::newRow("usual") << QByteArray("3f2504e04f8911d39a0c0305e82c3301\n") << true
                               << "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
        QTest::newRow("all zeros") << QByteArray("00000000000000000000000000000000\n") << true
                                   << "00000000-0000-0000-0000-000000000000";
        QTest::newRow("not 32 hex digits") << QByteArray("uninitialized\n") << true << "uninitialized";
        QTest::newRow("missing") << QByteArray() << false << "";
    }
    void machineId()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, opened);
        QFETCH(QString, text);
        QTemporaryDir root;
        if (!content.isNull())
            writeFile(root.path() + "/etc/machine-id", content);
        const System::MachineGuid guid = LinuxSystem(root.path()).machineGuid();
        QCOMPARE(guid.opened, opened);
        QCOMPARE(guid.text, text);
        QCOMPARE(guid.status, opened ? 0u : err::FileNotFound);
        if (opened)
            QCOMPARE(guid.type, 1u);
    }

    void ownProcess()
    {
        LinuxSystem system;
        QCOMPARE(system.currentProcessId(), quint32(::getpid()));
        QCOMPARE(system.currentThreadId(), quint32(::getpid()));  // the main thread
        const auto image = system.processImage(system.currentProcessId(), System::ImageQuery::ModuleFileName, 4096);
        QVERIFY(image.ok());
        QCOMPARE(image.text, QCoreApplication::applicationFilePath());
        const auto base = system.processImage(system.currentProcessId(), System::ImageQuery::ModuleBaseName, 260);
        QCOMPARE(base.text, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        const auto tooSmall = system.processImage(system.currentProcessId(), System::ImageQuery::ModuleBaseName, 3);
        QCOMPARE(tooSmall.error, err::InsufficientBuffer);
        QVERIFY(system.isProcessAlive(system.currentProcessId()));
        QVERIFY(!system.isProcessAlive(0));
        bool listed = false;
        for (const auto &entry : system.processList())
            listed = listed || entry.pid == system.currentProcessId();
        QVERIFY(listed);
    }

    void namedMutex()
    {
        LinuxSystem system;
        const QString name = QStringLiteral("Global\\Tivra_Main_Instance_/opt/tivra/tivra");
        const System::MutexResult first = system.createNamedMutex(name);
        QVERIFY(first.handle);
        QVERIFY(!first.alreadyExisted);
        // Another open of the same name (as a second process would do) finds it held.
        const System::MutexResult second = system.createNamedMutex(name);
        QVERIFY(second.handle);
        QVERIFY(second.alreadyExisted);
        QCOMPARE(second.error, err::AlreadyExists);
        QCOMPARE(second.owner, system.currentProcessId());
        system.closeHandle(second.handle);
        const System::MutexResult other = system.createNamedMutex(name + QStringLiteral("2"));
        QVERIFY(!other.alreadyExisted);
        system.closeHandle(other.handle);
        // Closing the owning handle releases the name.
        system.closeHandle(first.handle);
        const System::MutexResult again = system.createNamedMutex(name);
        QVERIFY(!again.alreadyExisted);
        system.closeHandle(again.handle);
        // The lock files sit in a folder of the user's runtime folder that only the user may enter.
        const QFileInfo folder(LinuxSystem::runtimeFolder() + QStringLiteral("/tivra"));
        QVERIFY(folder.isDir());
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
    }

    void registeredMessages()
    {
        LinuxSystem system;
        const quint32 a = system.registeredMessage(QStringLiteral("Tivra_ActivateInstance"));
        const quint32 b = system.registeredMessage(QStringLiteral("SHELLHOOK"));
        QVERIFY(a >= 0xC000 && b >= 0xC000);
        QVERIFY(a != b);
        QCOMPARE(system.registeredMessage(QStringLiteral("Tivra_ActivateInstance")), a);
    }

    void activationWithinOneProcessIsRefused()
    {
        LinuxSystem system;
        QVERIFY(system.serveActivation([] { return qintptr(1); }).ok);
        QCOMPARE(system.sendProcessActivation(system.currentProcessId(), 0xC000, 200), qintptr(0));
        QCOMPARE(system.sendProcessActivation(0, 0xC000, 200), qintptr(0));
        QCOMPARE(system.sendActivation(0x1234, 0xC000, 200), qintptr(0));  // no window knowledge
        QVERIFY(system.serveActivation(nullptr).ok);
    }

    void secretKey()
    {
        LinuxSystem system;
        QFile::remove(LinuxSystem::secretKeyPath());
        const System::SecretKey none = system.localSecretKey(false);
        QVERIFY(none.key.isEmpty());
        QCOMPARE(none.error, err::FileNotFound);
        const System::SecretKey created = system.localSecretKey(true);
        QCOMPARE(created.key.size(), 32);
        QVERIFY(created.created);
        const System::SecretKey read = system.localSecretKey(true);
        QCOMPARE(read.key, created.key);
        QVERIFY(!read.created);
        QCOMPARE(QFileInfo(LinuxSystem::secretKeyPath()).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        // A damaged key file is replaced when asked to create.
        {
            QFile f(LinuxSystem::secretKeyPath());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("short");
        }
        QVERIFY(system.localSecretKey(false).key.isEmpty());
        const System::SecretKey replaced = system.localSecretKey(true);
        QCOMPARE(replaced.key.size(), 32);
        QVERIFY(replaced.key != created.key);
    }

    // Something else in the key file's place is no key: it is refused at
    // once, without waiting on a FIFO or reading a device. Asked to create,
    // the program sets it aside beside the key's place (a symlink itself,
    // never followed: what it points to is not written) with a log line, and
    // a new key takes its place.
    void secretKeyInTheWay_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO without a writer") << "fifo";
        QTest::newRow("symlink to /dev/zero") << "dev-zero";
        QTest::newRow("symlink to a key elsewhere") << "key-elsewhere";
        QTest::newRow("dangling symlink") << "dangling";
        QTest::newRow("folder") << "folder";
        QTest::newRow("damaged key") << "short";
    }

    void secretKeyInTheWay()
    {
        QFETCH(QString, kind);
        const QString path = LinuxSystem::secretKeyPath();
        const QDir keys(QFileInfo(path).absolutePath());
        const auto asides = [&] { return tivra::test::asidesOf(path); };
        QDir().mkpath(keys.path());
        tivra::test::removeWithAsides(path);
        const auto cleanup = qScopeGuard([&] { tivra::test::removeWithAsides(path); });
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString elsewhere = outside.filePath(QStringLiteral("key"));
        const QByteArray elsewhereKey(32, 'k');
        {
            QFile f(elsewhere);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(elsewhereKey), 32);
        }
        QString linkTarget;
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
            QFile inside(QDir(path).filePath(QStringLiteral("kept")));
            QVERIFY(inside.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("short")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("short");
        } else {
            linkTarget = kind == QLatin1String("dev-zero")        ? QStringLiteral("/dev/zero")
                         : kind == QLatin1String("key-elsewhere") ? elsewhere
                                                                  : outside.filePath(QStringLiteral("gone"));
            QVERIFY(QFile::link(linkTarget, path));
        }
        LinuxSystem system;
        const System::SecretKey none = system.localSecretKey(false);
        QVERIFY(none.key.isEmpty());
        QVERIFY(none.error != 0);
        QVERIFY(asides().isEmpty());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("本机密钥文件无法使用.*已移到")));
        const System::SecretKey created = system.localSecretKey(true);
        QCOMPARE(created.key.size(), 32);
        QVERIFY(created.created);
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        QCOMPARE(system.localSecretKey(true).key, created.key);

        const QStringList aside = asides();
        QCOMPARE(aside.size(), 1);
        const QString asidePath = keys.filePath(aside.first());
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(asidePath).constData(), &st), 0);
        if (kind == QLatin1String("fifo")) {
            QVERIFY(S_ISFIFO(st.st_mode));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QFileInfo::exists(QDir(asidePath).filePath(QStringLiteral("kept"))));
        } else if (kind == QLatin1String("short")) {
            QFile f(asidePath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("short"));
        } else {
            QVERIFY(S_ISLNK(st.st_mode));
            QCOMPARE(QFile::symLinkTarget(asidePath), QFileInfo(linkTarget).absoluteFilePath());
        }
        // Nothing was written through the link.
        QFile f(elsewhere);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), elsewhereKey);
        QVERIFY(!QFileInfo::exists(outside.filePath(QStringLiteral("gone"))));
    }
};

TIVRA_TEST_MAIN_CORE(TestLinuxSystem)
#include "tst_linuxsystem.moc"
