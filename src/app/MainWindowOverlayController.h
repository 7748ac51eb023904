#pragma once

#include "app/LoadingOverlay.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class ScriptManager;
class SyncService;

namespace tivra::platform {
class Timer;
}

// Decides when the main window's loading overlay shows and when it goes.
// Background syncs raise it only for a loading message still pending 200 ms
// later; a sync the user asked for raises it at its first loading message and
// keeps it until the sync ends; a share import and a maintenance task of the
// settings window hold it with messages of their own.
//
// Each holder clears only its own hold: the end of a sync does not release a
// running maintenance task's overlay, so its click shield stays until the
// task itself lets go.
class MainWindowOverlayController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kShowDelayMs = 200;

    explicit MainWindowOverlayController(QWidget *host, QObject *parent = nullptr);
    ~MainWindowOverlayController() override;

    // Creates the overlay (child of the host) and the show-delay timer once.
    void ensureOverlay();
    // Connects the sync service's progress, update and end signals and the
    // script list's update signal. Nothing without a sync service.
    void attachSources(SyncService *syncService, ScriptManager *scriptManager);

    // The user asked for a sync: its first loading message shows the overlay
    // at once.
    void beginManualSync();

    void showShareImportLoading(const QString &message);
    void updateShareImportMessage(const QString &message);
    void hideShareImportLoading();
    bool isShareImportLoading() const { return m_shareImportActive; }

    void showMaintenanceLoading(const QString &message);
    void setMaintenanceMessage(const QString &message);
    void hideMaintenanceLoading();
    bool isMaintenanceLoading() const { return m_maintenanceActive; }

    bool isLoadingVisible() const;

    // Whether a progress text announces loading work worth covering the
    // window for (it contains one of the translated loading texts).
    static bool isLoadingMessage(const QString &message);

    LoadingOverlay *overlay() const { return m_overlay; }
    QString pendingMessage() const { return m_pendingMessage; }
    bool isShowPending() const;

    // The reactions to the attached sources (public for direct driving).
    void onSyncProgress(const QString &message);
    void onSyncScriptsUpdated();
    void onFullSyncFinished();
    void onScriptListUpdated();

private:
    void cancelPendingShow();
    void onShowDelayElapsed();

    QWidget *m_host = nullptr;
    QPointer<LoadingOverlay> m_overlay;
    // On the platform clock, so tests can run the delay on virtual time.
    tivra::platform::Timer *m_showDelayTimer = nullptr;
    QString m_pendingMessage;
    bool m_syncOverlayShown = false;
    bool m_manualSyncPending = false;
    bool m_shareImportActive = false;
    bool m_maintenanceActive = false;
};
