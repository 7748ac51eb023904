#pragma once

#include <QObject>
#include <QString>

// One stable text that identifies this machine: "disk_" + the system disk's
// serial, else "winguid_" + the machine GUID, else "fallback_" + 12 hex digits
// of host name and settings path. Worked out once, then kept in the settings
// file under "device/hardware_id" and trusted from then on.
// The id is never written to the log in full: use maskedId().
class DeviceIdManager : public QObject
{
    Q_OBJECT
public:
    static DeviceIdManager *instance();
    ~DeviceIdManager() override;

    void initializeDeviceId();
    QString deviceId();
    QString generateDeviceId();
    QString readSystemDiskSerial();
    QString readMachineGuid();
    QString stableFallbackId();
    void storeDeviceId(const QString &id);

    // The id shortened for log lines: its form prefix and the first four
    // characters of the value, e.g. "disk_WD-W…".
    static QString maskedId(const QString &id);

private:
    DeviceIdManager();

    QString m_deviceId;
};
