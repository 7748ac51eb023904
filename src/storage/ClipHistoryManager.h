#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QClipboard;
class QMimeData;

// Records the user's clipboard history. It watches the system clipboard and
// files every change as text, images, files or text with an image, through
// ClipHistoryStore. It ignores the program's own clipboard writes (the marks
// of ClipboardManager) and content that its source marks as not for history
// (password managers), and keeps copies of clipboard images in the user's
// folder "clip_images".
//
// Process-wide singleton on the GUI thread. Nothing is recorded until
// reloadForCurrentUser() has bound it to a signed-in user.
class ClipHistoryManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxTextLength = 5000;               // UTF-16 code units, untrimmed
    static constexpr qint64 kMaxImageBytes = 83886080;        // 80 MiB
    static constexpr int kInternalWriteWindowMs = 3000;
    static constexpr int kImageSizeLimitKb = 2048;

    static ClipHistoryManager *instance();

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    bool clearHistory();
    // Binds the recorder to the user whose database and image store are open
    // now, and deletes clip images that no entry names any more.
    void reloadForCurrentUser();
    void notifyHistoryChanged();
    // Stores image bytes as a clip image and records an images entry for it.
    bool recordImageBytes(const QByteArray &bytes, const QString &suffix);

    // Whether the clipboard's source asked that this content stay out of
    // clipboard histories (password managers set such hints).
    static bool isExcludedFromHistory(const QMimeData *data);

signals:
    void clipHistoryChanged();

private:
    ClipHistoryManager();
    ~ClipHistoryManager() override;
    Q_DISABLE_COPY_MOVE(ClipHistoryManager)

    void onClipboardDataChanged();
    bool recordFileUrls();
    bool recordClipboardText(const QStringList &copiedFiles);
    bool shouldRecordText(const QString &text, const QStringList &copiedFiles);
    static bool textMatchesFileList(const QString &text, const QStringList &files);
    static bool pathListContains(const QStringList &candidates, const QString &text);
    bool recordTextOrImage();
    QString captureClipboardImage();
    QString saveClipImage(const QByteArray &bytes, const QString &suffix);
    QString clipImagesDirectory();
    void removeOrphanClipImages();

    QPointer<QClipboard> m_clipboard;
    bool m_enabled = true;
    bool m_busy = false;
    bool m_ready = false;
};
