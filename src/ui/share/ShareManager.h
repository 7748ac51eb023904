#pragma once

#include "ui/share/ShareReceiveDialog.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

class DatabaseManager;
class MainWindow;
class QDialog;
class ShareService;

// Runs the share dialogs of a main window and imports a received share into
// the local store.
//
// Sending: the modal send dialog asks the sharing service for a code and shows
// it (or the failure). Receiving: the receive dialog (not modal) looks a code
// up and confirms the import; the cloud copies the share into the receiver's
// account and answers with the new categories; this manager then fetches
// their scripts and writes categories and scripts into a personal group of
// the local store in one short transaction (nothing is written while replies
// are awaited, so a failed import leaves the library as it was and undoes no
// other write), behind the main window's share-import overlay (shown at least
// kMinimumImportUiMs; a success stays readable kResultShownMs). An import
// whose store changed hands to another account meanwhile writes nothing.
//
// When the cloud import succeeded but the local write failed, the user is
// told that the share is in the account and a sync brings it down: the code
// is spent, so pressing import again could not help.
//
// GUI thread only; the downloads wait in local event loops.
class ShareManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMinimumImportUiMs = 2000;
    static constexpr int kResultShownMs = 3000;
    // One category's scripts: the endpoint's own time-out plus a margin.
    static constexpr int kCategoryDownloadTimeoutMs = 150000;

    struct ImportTargetGroup
    {
        int groupId = 0;  // below 1: none found
        QVariant teamId;  // null for a personal group
    };

    explicit ShareManager(QObject *parent = nullptr);
    ~ShareManager() override;

    void setMainWindow(MainWindow *window);
    void setShareService(ShareService *service);
    ShareService *shareService() const { return m_shareService; }

    void showShareSendDialog(const QList<int> &categoryIds, const QString &categoryName);
    void showShareReceiveDialog();

    ShareReceiveDialog *currentReceiveDialog() const { return m_currentReceiveDialog; }
    bool isImportUiActive() const { return m_importUiActive; }

    // Test seam: runs a modal dialog (default: exec()).
    using ModalRunner = std::function<void(QDialog *)>;
    static void setModalRunner(ModalRunner runner);

    // The group an import goes into: the current group when it is personal
    // and not the AI temporary group, else the first such group, else the
    // default group.
    static ImportTargetGroup resolveImportTargetGroup(MainWindow *window, DatabaseManager *databaseManager);

signals:
    void shareCodeGenerated(const QString &shareCode, const QJsonArray &categories, int totalCount);

public slots:
    void onShareCodeCreated(const QString &shareCode, const QJsonArray &categories, int totalCount);
    void onShareCategoriesRetrieved(const QString &shareCode, const QJsonArray &categories);
    void onShareImportCompleted(const QJsonObject &importResults);
    void onShareOperationFailed(const QString &error);
    void handleImportConfirmed(const QString &shareCode);

private:
    struct LocalImport
    {
        int categories = 0;
        int scripts = 0;
        int lastImportedId = 0;
        QString failure;             // empty on success
        bool accountChanged = false; // the store belongs to another account now
    };
    struct FetchedCategory
    {
        int cloudId = 0;
        QString name;
        bool fetched = false;      // its scripts arrived
        QJsonArray scripts;
        int replyCategoryId = 0;   // the reply's "category_id"
    };

    LocalImport importLocally(const QJsonArray &imported);
    bool fetchCategoryScripts(FetchedCategory *category);
    void downloadImportedImages(const QList<FetchedCategory> &categories);
    void reloadCategoryStrip(int lastImportedId);
    void beginShareImportUi(const QString &message);
    void updateShareImportStatus(const QString &message);
    void hideShareImportUi();
    void runAfterMinimumImportUiTime(std::function<void()> action);
    void scheduleShareImportUiEnd(std::function<void()> action);
    void finishShareImportSuccess(const QString &message);

    QPointer<MainWindow> m_mainWindow;
    QPointer<ShareService> m_shareService;
    QPointer<ShareReceiveDialog> m_currentReceiveDialog;
    bool m_importUiActive = false;
    qint64 m_importUiShownAtMs = -1;  // monotonic; -1 while not shown
    int m_importUserId = -1;          // the account of the running import; -1: none known
};
