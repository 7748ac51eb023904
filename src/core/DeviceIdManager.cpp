#include "core/DeviceIdManager.h"

#include "platform/Platform.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QMutex>
#include <QSettings>
#include <QSysInfo>
#include <QUuid>

#include <atomic>
#include <memory>

namespace {
std::atomic<DeviceIdManager *> g_instance{nullptr};

const QString kHardwareIdKey = QStringLiteral("device/hardware_id");

QSettings *openSettings()
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                         QStringLiteral("settings"));
}

QString statusName(QSettings::Status status)
{
    switch (status) {
    case QSettings::NoError:
        return QStringLiteral("NoError");
    case QSettings::AccessError:
        return QStringLiteral("AccessError");
    case QSettings::FormatError:
        return QStringLiteral("FormatError");
    }
    return QString::number(static_cast<int>(status));
}
} // namespace

DeviceIdManager *DeviceIdManager::instance()
{
    if (DeviceIdManager *existing = g_instance.load(std::memory_order_acquire))
        return existing;
    static QMutex creation;
    QMutexLocker lock(&creation);
    if (!g_instance.load())
        g_instance.store(new DeviceIdManager);
    return g_instance.load();
}

DeviceIdManager::DeviceIdManager() = default;

DeviceIdManager::~DeviceIdManager()
{
    DeviceIdManager *self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

QString DeviceIdManager::maskedId(const QString &id)
{
    if (id.isEmpty())
        return {};
    const int underscore = id.indexOf(QLatin1Char('_'));
    const int keep = (underscore >= 0 && underscore < 16 ? underscore + 1 : 0) + 4;
    if (id.size() <= keep)
        return id.left(qMax(0, id.size() - 2)) + QStringLiteral("…");
    return id.left(keep) + QStringLiteral("…");
}

void DeviceIdManager::initializeDeviceId()
{
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QSettings> settings(openSettings());
    settings->sync();  // re-read what another process may have written
    if (settings->status() != QSettings::NoError) {
        qWarning() << "DeviceIdManager: QSettings初始化失败，状态:" << statusName(settings->status())
                   << "，路径:" << settings->fileName();
    } else {
        const QString stored = settings->value(kHardwareIdKey).toString();
        if (!stored.isEmpty()) {
            m_deviceId = stored;
            return;
        }
    }
    settings.reset();
    const QString id = generateDeviceId();
    qInfo() << "DeviceIdManager: 生成设备ID完成，耗时 =" << timer.elapsed() << "ms, deviceId =" << maskedId(id);
}

QString DeviceIdManager::deviceId()
{
    if (!m_deviceId.isEmpty())
        return m_deviceId;
    std::unique_ptr<QSettings> settings(openSettings());
    const QString stored = settings->value(kHardwareIdKey).toString();
    if (!stored.isEmpty()) {
        m_deviceId = stored;
        return m_deviceId;
    }
    qWarning().noquote() << "DeviceIdManager: 设备ID未初始化！请先调用initializeDeviceId()";
    return {};
}

QString DeviceIdManager::generateDeviceId()
{
    QString id;
    QString serial = readSystemDiskSerial();
    while (!serial.isEmpty()
           && (serial.endsWith(QLatin1Char('.')) || serial.endsWith(QLatin1Char(' ')) || serial.endsWith(QChar(u'\0'))))
        serial.chop(1);
    serial = serial.trimmed();
    if (!serial.isEmpty()) {
        id = QStringLiteral("disk_") + serial;
    } else {
        const QString guid = readMachineGuid();
        if (!guid.isEmpty()) {
            id = QStringLiteral("winguid_") + guid;
            qWarning().noquote() << "DeviceIdManager: 硬盘序列号不可用，使用 MachineGuid 兜底";
        } else {
            id = stableFallbackId();
            qWarning() << "DeviceIdManager: 硬件标识不可用，使用本机稳定兜底 =" << maskedId(id);
        }
    }
    storeDeviceId(id);
    return id;
}

QString DeviceIdManager::readSystemDiskSerial()
{
    using Stage = tivra::platform::System::DiskStage;
    const auto disk = tivra::platform::current().system().systemDiskSerial();
    switch (disk.failedAt) {
    case Stage::None:
        return disk.serial.trimmed();
    case Stage::OpenVolume:
        qWarning() << "DeviceIdManager: 打开 C: 卷失败，GetLastError =" << disk.error;
        break;
    case Stage::Extents:
        qWarning() << "DeviceIdManager: 查询卷的物理盘失败，GetLastError =" << disk.error;
        break;
    case Stage::OpenDisk:
        qWarning() << "DeviceIdManager: 打开物理盘失败，path =" << disk.path << "，GetLastError =" << disk.error;
        break;
    case Stage::DescriptorSize:
        qWarning() << "DeviceIdManager: 探测设备描述符大小失败，GetLastError =" << disk.error;
        break;
    case Stage::Descriptor:
        qWarning() << "DeviceIdManager: 读取设备描述符失败，GetLastError =" << disk.error;
        break;
    case Stage::NoSerialField:
        qWarning().noquote() << "DeviceIdManager: 设备描述符中无序列号字段";
        break;
    case Stage::EmptySerial:
        qWarning().noquote() << "DeviceIdManager: 设备序列号为空";
        break;
    }
    return {};
}

QString DeviceIdManager::readMachineGuid()
{
    const auto guid = tivra::platform::current().system().machineGuid();
    if (!guid.opened) {
        qWarning() << "DeviceIdManager: 打开 MachineGuid 注册表失败，status =" << guid.status;
        return {};
    }
    if (guid.status != 0 || (guid.type != 1 && guid.type != 2)) {
        qWarning() << "DeviceIdManager: 读取 MachineGuid 失败，status =" << guid.status << "type =" << guid.type;
        return {};
    }
    QString text = guid.text;
    const int nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
    const QUuid uuid = QUuid::fromString(text.trimmed());
    if (uuid.isNull()) {
        qWarning().noquote() << "DeviceIdManager: MachineGuid 格式无效";
        return {};
    }
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

QString DeviceIdManager::stableFallbackId()
{
    std::unique_ptr<QSettings> settings(openSettings());
    const QString source = QSysInfo::machineHostName() + QLatin1Char('-') + settings->fileName();
    const QByteArray digest = QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Md5).toHex();
    return QStringLiteral("fallback_") + QString::fromLatin1(digest.left(12));
}

void DeviceIdManager::storeDeviceId(const QString &id)
{
    m_deviceId = id;
    std::unique_ptr<QSettings> settings(openSettings());
    settings->setValue(kHardwareIdKey, id);
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        qWarning() << "DeviceIdManager: 保存设备ID失败，QSettings状态:" << statusName(settings->status())
                   << "，路径:" << settings->fileName();
    }
}
