#pragma once

#include <QObject>
#include <QString>

class QSettings;

// The process-wide holder of the attachment sidebar's and file browser's
// settings: whether the sidebar is on, the browser's column mode, the folder
// it showed last and whether an attachment picked in the editor is copied
// into the library. Read once at first use from the program's INI settings
// file (repairing the last folder on the way); each setter writes its key only
// when the value changes. Setters put the value into the settings store;
// sync() flushes the store to the file.
class FileBrowserSettings : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kEnabledKey = "ui/internalSidebarEnabled";
    static constexpr const char *kTwoColumnsKey = "ui/fileBrowserTwoColumns";
    static constexpr const char *kLastPathKey = "fileBrowser/lastPath";
    static constexpr const char *kCopyAttachmentKey = "fileBrowser/copyAttachmentToLibrary";

    // The one instance, created (without a parent) on the first call and
    // never destroyed.
    static FileBrowserSettings *instance();

    explicit FileBrowserSettings(QObject *parent = nullptr);
    ~FileBrowserSettings() override;

    bool isEnabled() const { return m_enabled; }
    bool isTwoColumns() const { return m_twoColumns; }
    bool copyAttachmentToLibrary() const { return m_copyAttachmentToLibrary; }
    QString lastPath() const { return m_lastPath; }

    // The data folder (Global::getAppDataPath).
    static QString defaultRootPath();

    void setEnabled(bool enabled);
    void setTwoColumns(bool twoColumns);
    void setLastPath(const QString &path);
    // No signal: nothing on screen follows this switch.
    void setCopyAttachmentToLibrary(bool copy);

    // Flushes the settings store to the file.
    void sync();

signals:
    void enabledChanged(bool enabled);
    void columnsModeChanged(bool twoColumns);
    void lastPathChanged(const QString &path);

private:
    void loadSettings();

    QSettings *m_settings = nullptr;
    bool m_enabled = false;
    bool m_twoColumns = false;
    bool m_copyAttachmentToLibrary = true;
    QString m_lastPath;
};
