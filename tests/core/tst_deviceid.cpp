#include "support/TestEnvironment.h"

#include "core/DeviceIdManager.h"
#include "platform/fake/FakePlatform.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QSysInfo>

using tivra::platform::ScopedPlatform;
using tivra::platform::System;
using tivra::platform::testing::FakePlatform;

Q_DECLARE_METATYPE(System::DiskSerial)
Q_DECLARE_METATYPE(System::MachineGuid)

namespace {
QStringList g_messages;
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

QSettings *settings()
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                         QStringLiteral("settings"));
}

System::DiskSerial diskOk(const QString &serial)
{
    System::DiskSerial d;
    d.serial = serial;
    return d;
}

System::DiskSerial diskFails(System::DiskStage stage)
{
    System::DiskSerial d;
    d.failedAt = stage;
    d.error = 5;
    d.path = QStringLiteral("\\\\.\\PhysicalDrive0");
    return d;
}

System::MachineGuid guid(const QString &text, quint32 type = 1)
{
    System::MachineGuid g;
    g.opened = true;
    g.text = text;
    g.type = type;
    return g;
}

System::MachineGuid guidUnopened()
{
    System::MachineGuid g;
    g.status = 2;
    return g;
}
} // namespace

class TestDeviceId : public QObject
{
    Q_OBJECT

    FakePlatform *m_fake = nullptr;
    ScopedPlatform *m_use = nullptr;

    // A new process: the singleton and the settings object start from scratch.
    static DeviceIdManager *restart()
    {
        delete DeviceIdManager::instance();
        return DeviceIdManager::instance();
    }

    static void clearStored()
    {
        std::unique_ptr<QSettings> s(settings());
        s->remove(QStringLiteral("device/hardware_id"));
        s->sync();
    }

    static QString stored()
    {
        std::unique_ptr<QSettings> s(settings());
        return s->value(QStringLiteral("device/hardware_id")).toString();
    }

    static QString expectedFallback()
    {
        std::unique_ptr<QSettings> s(settings());
        const QByteArray digest = QCryptographicHash::hash(
            (QSysInfo::machineHostName() + QLatin1Char('-') + s->fileName()).toUtf8(), QCryptographicHash::Md5);
        return QStringLiteral("fallback_") + QString::fromLatin1(digest.toHex().left(12));
    }

private slots:
    void init()
    {
        m_fake = new FakePlatform;
        m_use = new ScopedPlatform(*m_fake);
        clearStored();
        restart();
    }

    void cleanup()
    {
        delete m_use;
        delete m_fake;
    }

    void deviceIdBeforeInitialisationIsEmpty()
    {
        QTest::ignoreMessage(QtWarningMsg, "DeviceIdManager: 设备ID未初始化！请先调用initializeDeviceId()");
        QCOMPARE(DeviceIdManager::instance()->deviceId(), QString());
        QVERIFY(!m_fake->journal().contains(QStringLiteral("QueryDiskSerial")));
    }

    void storedIdIsAdoptedWithoutHardware()
    {
        {
            std::unique_ptr<QSettings> s(settings());
            s->setValue(QStringLiteral("device/hardware_id"), QStringLiteral("some text in no known form"));
        }
        m_fake->fakeSystem().setDiskSerial(diskOk(QStringLiteral("SERIAL")));
        g_messages.clear();
        QtMessageHandler previous = qInstallMessageHandler(capture);
        DeviceIdManager::instance()->initializeDeviceId();
        qInstallMessageHandler(previous);
        QCOMPARE(DeviceIdManager::instance()->deviceId(), QStringLiteral("some text in no known form"));
        QVERIFY(m_fake->journal().isEmpty());
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    }

    void forms_data()
    {
        QTest::addColumn<System::DiskSerial>("disk");
        QTest::addColumn<System::MachineGuid>("machineGuid");
        QTest::addColumn<QString>("expected");  // "fallback" = the fallback form
        const QString g = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
        QTest::newRow("disk serial") << diskOk(QStringLiteral("WD-WCC4N1234567")) << guid(g) << "disk_WD-WCC4N1234567";
        QTest::newRow("serial with dots and spaces") << diskOk(QStringLiteral("  S3Z9NB0K. . .")) << guid(g)
                                                     << "disk_S3Z9NB0K";
        QTest::newRow("serial of dots and spaces only") << diskOk(QStringLiteral(" . .  .")) << guid(g)
                                                        << "winguid_" + g;
        QTest::newRow("disk fails: guid with braces, upper case")
            << diskFails(System::DiskStage::Descriptor) << guid(QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"))
            << "winguid_" + g;
        QTest::newRow("guid with NUL tail") << diskFails(System::DiskStage::OpenVolume)
                                            << guid(g + QChar(u'\0') + QStringLiteral("junk"), 2) << "winguid_" + g;
        QTest::newRow("all-zero guid") << diskFails(System::DiskStage::EmptySerial)
                                       << guid(QStringLiteral("00000000-0000-0000-0000-000000000000")) << "fallback";
        QTest::newRow("unparsable guid") << diskFails(System::DiskStage::NoSerialField)
                                         << guid(QStringLiteral("not-a-guid")) << "fallback";
        QTest::newRow("guid of wrong type") << diskFails(System::DiskStage::OpenDisk) << guid(g, 3) << "fallback";
        QTest::newRow("guid store missing") << diskFails(System::DiskStage::Extents) << guidUnopened() << "fallback";
    }

    void forms()
    {
        QFETCH(System::DiskSerial, disk);
        QFETCH(System::MachineGuid, machineGuid);
        QFETCH(QString, expected);
        if (expected == QLatin1String("fallback"))
            expected = expectedFallback();
        m_fake->fakeSystem().setDiskSerial(disk);
        m_fake->fakeSystem().setMachineGuid(machineGuid);

        g_messages.clear();
        QtMessageHandler previous = qInstallMessageHandler(capture);
        DeviceIdManager::instance()->initializeDeviceId();
        qInstallMessageHandler(previous);

        QCOMPARE(DeviceIdManager::instance()->deviceId(), expected);
        QCOMPARE(stored(), expected);
        // The log never carries the id in full, nor the raw serial.
        const QString value = expected.mid(expected.indexOf(QLatin1Char('_')) + 1);
        for (const QString &line : std::as_const(g_messages))
            QVERIFY2(!line.contains(value), qPrintable(line));
    }

    void stageWarnings_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("warning");
        QTest::newRow("volume") << int(System::DiskStage::OpenVolume) << "DeviceIdManager: 打开 C: 卷失败，GetLastError = 5";
        QTest::newRow("extents") << int(System::DiskStage::Extents) << "DeviceIdManager: 查询卷的物理盘失败，GetLastError = 5";
        QTest::newRow("disk") << int(System::DiskStage::OpenDisk)
                              << "DeviceIdManager: 打开物理盘失败，path = \"\\\\\\\\.\\\\PhysicalDrive0\" ，GetLastError = 5";
        QTest::newRow("size") << int(System::DiskStage::DescriptorSize)
                              << "DeviceIdManager: 探测设备描述符大小失败，GetLastError = 5";
        QTest::newRow("descriptor") << int(System::DiskStage::Descriptor)
                                    << "DeviceIdManager: 读取设备描述符失败，GetLastError = 5";
        QTest::newRow("no field") << int(System::DiskStage::NoSerialField) << "DeviceIdManager: 设备描述符中无序列号字段";
        QTest::newRow("empty") << int(System::DiskStage::EmptySerial) << "DeviceIdManager: 设备序列号为空";
    }

    void stageWarnings()
    {
        QFETCH(int, stage);
        QFETCH(QString, warning);
        m_fake->fakeSystem().setDiskSerial(diskFails(static_cast<System::DiskStage>(stage)));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QCOMPARE(DeviceIdManager::instance()->readSystemDiskSerial(), QString());
    }

    void stableAcrossRestarts()
    {
        m_fake->fakeSystem().setDiskSerial(diskOk(QStringLiteral("FIRST")));
        DeviceIdManager::instance()->initializeDeviceId();
        QCOMPARE(DeviceIdManager::instance()->deviceId(), QStringLiteral("disk_FIRST"));

        // Next run: the hardware answers differently, the stored id still wins.
        m_fake->fakeSystem().setDiskSerial(diskOk(QStringLiteral("SECOND")));
        m_fake->clearJournal();
        DeviceIdManager *next = restart();
        QCOMPARE(next->deviceId(), QStringLiteral("disk_FIRST"));
        next->initializeDeviceId();
        QCOMPARE(next->deviceId(), QStringLiteral("disk_FIRST"));
        QVERIFY(m_fake->journal().isEmpty());

        // Without the stored value the id is worked out again.
        clearStored();
        next = restart();
        next->initializeDeviceId();
        QCOMPARE(next->deviceId(), QStringLiteral("disk_SECOND"));
    }

    void fallbackIsStable()
    {
        const QString first = DeviceIdManager::instance()->stableFallbackId();
        QVERIFY(QRegularExpression(QStringLiteral("^fallback_[0-9a-f]{12}$")).match(first).hasMatch());
        QCOMPARE(restart()->stableFallbackId(), first);
    }

    void maskedId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("masked");
        QTest::newRow("disk") << "disk_WD-WCC4N1234567" << "disk_WD-W…";
        QTest::newRow("guid") << "winguid_3f2504e0-4f89-11d3-9a0c-0305e82c3301" << "winguid_3f25…";
        QTest::newRow("fallback") << "fallback_0123456789ab" << "fallback_0123…";
        QTest::newRow("short") << "disk_AB" << "disk_…";
        QTest::newRow("empty") << "" << "";
    }
    void maskedId()
    {
        QFETCH(QString, id);
        QFETCH(QString, masked);
        QCOMPARE(DeviceIdManager::maskedId(id), masked);
    }
};

TIVRA_TEST_MAIN_CORE(TestDeviceId)
#include "tst_deviceid.moc"
