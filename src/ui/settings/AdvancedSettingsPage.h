#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class ImageDownloadService;
class MainWindow;
class MainWindowOverlayController;
class QPushButton;
class SyncManager;
class SyncService;

// The advanced page: data repair for a signed-in user whose local library
// has gone wrong. "修复图片" downloads again every image that a script refers
// to and that is missing or unreadable; "修复话术" replaces the local library
// with the cloud's by the full download. Both check their preconditions, ask
// first, close the settings window and run behind the main window's
// maintenance overlay; the outcome shows as a floating tip.
//
// Unreadable images are moved aside into the images folder's quarantine
// folder, never deleted, and put back when the download fails. A repair
// that does not start hides the overlay and says so, and the handlers of a
// repair are all disconnected when it ends, so a later sync of another
// caller is never reported as the repair's.
class AdvancedSettingsPage : public QWidget
{
    Q_OBJECT

public:
    // Message boxes: kind 0 information, 1 question (true when confirmed).
    // Tests install their own; the default is the program's message box.
    using Prompt = std::function<bool(QWidget *parent, int kind, const QString &title, const QString &text)>;
    static void setPromptForTesting(Prompt prompt);

    explicit AdvancedSettingsPage(QWidget *parent = nullptr);
    ~AdvancedSettingsPage() override;

    // Distinct image names that scripts refer to, in order of first appearance.
    static QStringList collectReferencedImageFileNames();
    // The overlay text for a progress message of the full download; empty
    // when the overlay keeps its text.
    static QString repairProgressText(const QString &message);
    // Where unreadable images are kept (inside the user's images folder).
    static QString quarantineDirectory();

    QPushButton *repairImagesButton() const { return m_repairImagesButton; }
    QPushButton *repairScriptsButton() const { return m_repairScriptsButton; }

signals:
    void settingsChanged();

private slots:
    void onRepairImagesClicked();
    void onRepairScriptsClicked();

private:
    void setupUi();
    static MainWindow *findMainWindow();
    bool inform(const QString &title, const QString &text);
    bool confirm(const QString &title, const QString &text);
    // What a repair works with in the main window.
    struct RepairTargets
    {
        MainWindow *window = nullptr;
        QPointer<MainWindowOverlayController> overlay;
        SyncManager *syncManager = nullptr;
        SyncService *service = nullptr;
        ImageDownloadService *images = nullptr;
    };
    // Looks them up; false, with the user told why, when not signed in (the
    // text signInFirst), not ready (images: the image download too) or
    // while another repair runs.
    bool findRepairTargets(const QString &title, const QString &signInFirst, bool images, RepairTargets *targets);

    QPushButton *m_repairImagesButton = nullptr;
    QPushButton *m_repairScriptsButton = nullptr;
};
