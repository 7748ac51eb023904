#include "app/FileBrowserSettings.h"

#include "core/Global.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QtDebug>

#include <mutex>

FileBrowserSettings *FileBrowserSettings::instance()
{
    static FileBrowserSettings *s_instance = nullptr;
    static std::once_flag s_once;
    std::call_once(s_once, [] { s_instance = new FileBrowserSettings(nullptr); });
    return s_instance;
}

FileBrowserSettings::FileBrowserSettings(QObject *parent)
    : QObject(parent)
    , m_settings(new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                               QStringLiteral("settings"), this))
    , m_lastPath(defaultRootPath())
{
    loadSettings();
}

FileBrowserSettings::~FileBrowserSettings()
{
    if (m_settings)
        m_settings->sync();
}

QString FileBrowserSettings::defaultRootPath()
{
    return Global::getAppDataPath();
}

void FileBrowserSettings::loadSettings()
{
    if (!m_settings)
        return;

    m_enabled = m_settings->value(QLatin1String(kEnabledKey), false).toBool();
    m_twoColumns = m_settings->value(QLatin1String(kTwoColumnsKey), false).toBool();
    m_copyAttachmentToLibrary = m_settings->value(QLatin1String(kCopyAttachmentKey), true).toBool();

    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Earlier versions kept the browser's root in the Documents folder.
    const QString oldDefaultRoot = QDir(documents).absoluteFilePath(QStringLiteral("tivra"));
    const QString defaultRoot = defaultRootPath();

    const bool hadKey = m_settings->contains(QLatin1String(kLastPathKey));
    m_lastPath = m_settings->value(QLatin1String(kLastPathKey), defaultRoot).toString();

    bool writeBack = !hadKey;
    if (hadKey && QDir::cleanPath(m_lastPath) == QDir::cleanPath(oldDefaultRoot)) {
        m_lastPath = defaultRoot;
        writeBack = true;
    }

    if (!QDir(m_lastPath).exists() && !QDir().mkpath(m_lastPath)) {
        qWarning().noquote() << "FileBrowserSettings::loadSettings() - 创建目录失败:" << m_lastPath;
        m_lastPath = documents;
        writeBack = true;
    }

    if (writeBack) {
        m_settings->setValue(QLatin1String(kLastPathKey), m_lastPath);
        m_settings->sync();
    }
}

void FileBrowserSettings::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    m_settings->setValue(QLatin1String(kEnabledKey), enabled);
    emit enabledChanged(enabled);
}

void FileBrowserSettings::setTwoColumns(bool twoColumns)
{
    if (m_twoColumns == twoColumns)
        return;
    m_twoColumns = twoColumns;
    m_settings->setValue(QLatin1String(kTwoColumnsKey), twoColumns);
    emit columnsModeChanged(twoColumns);
}

void FileBrowserSettings::setLastPath(const QString &path)
{
    if (m_lastPath == path)
        return;
    m_lastPath = path;
    m_settings->setValue(QLatin1String(kLastPathKey), path);
    emit lastPathChanged(path);
}

void FileBrowserSettings::setCopyAttachmentToLibrary(bool copy)
{
    if (m_copyAttachmentToLibrary == copy)
        return;
    m_copyAttachmentToLibrary = copy;
    m_settings->setValue(QLatin1String(kCopyAttachmentKey), copy);
}

void FileBrowserSettings::sync()
{
    if (m_settings)
        m_settings->sync();
}
