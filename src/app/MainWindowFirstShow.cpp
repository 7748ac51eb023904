// The first show of the workspace after a sign-in: the build the start-up
// flow drives, the first page's announcement, and the work that waits for it.

#include "app/MainWindow.h"

#include "app/FileBrowserSettings.h"
#include "dock/DockManager.h"
#include "dock/GlobalHotkeyManager.h"
#include "library/ScriptManager.h"
#include "library/categories/CategoryManager.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>

#include <utility>

// -------------------------------------------------------- workspace build --

void MainWindow::preheatWorkspace(const QList<Category> &categories)
{
    QElapsedTimer timer;
    timer.start();
    ensureWorkspaceManagers();
    if (!m_categoryManager) {
        qWarning().noquote() << "CategoryManager not ready for preloaded data";
        return;
    }
    m_categoryManager->setPreloadedCategories(categories);
    buildStatusBarTools();
    if (!m_sessionServicesCreated)
        createSessionServices();
    // Auto-reply belongs to the signed-in session: a sign-in after a
    // sign-out gets a manager of its own.
    startAutoReplySession();
    if (m_scriptManager && !categories.isEmpty()) {
        // The reader of the whole library would share the store with the
        // first page's reads: it starts once that page is up.
        runAfterFirstPage([this] {
            if (m_scriptManager)
                m_scriptManager->preloadAllScripts(false);
        });
    }
    reloadFrequentPhraseStrip();
    if (m_dockManager)
        m_dockManager->refreshSearchBarFrequentPhrases();
    if (FileBrowserSettings::instance()->isEnabled() && !m_internalSidebar)
        initInternalSidebar();
    qInfo().noquote() << "MainWindow: 工作区预热完成，categories =" << categories.size()
                      << ", elapsed =" << timer.elapsed() << "ms";
    if (!qApp->property("dockMode").toBool()) {
        // Belongs to this sign-in: a sign-out before it runs drops it.
        QTimer::singleShot(0, m_sessionScope, [this] { restoreDockingButtons(); });
    }
    raiseAuthOverlayIfNeeded();
    runAfterFirstPage([this] { initHotkeySystem(); });
    if (!m_afterFirstPageReleased)
        QTimer::singleShot(kFirstPageWaitMs, m_sessionScope, [this] { releaseAfterFirstPageWork(); });
    emit uiReadyToShow();
}

void MainWindow::completeFirstShow()
{
    QElapsedTimer timer;
    timer.start();
    if (!m_categoryManager)
        return;
    // A sign-in after a sign-out: the hotkeys of this account (the first
    // sign-in loads them with the hotkey set-up).
    if (m_hotkeyManager)
        m_hotkeyManager->reloadHotkeys();
    m_categoryManager->createCategoryTabsFromPreloadedData();
    const int id = m_categoryManager->pendingCategoryId();

    if (m_scriptManager) {
        QList<int> ids;
        for (const Category &category : m_categoryManager->displayedCategories()) {
            if (category.id > 0)
                ids.append(category.id);
        }
        if (id > 0)
            ids.append(id);
        if (!ids.isEmpty()) {
            runAfterFirstPage([this, ids] {
                if (m_scriptManager)
                    m_scriptManager->preloadPriorityScripts(ids);
            });
        }
    }

    if (id < 1) {
        m_categoryManager->connectTabSignalAfterFirstLoad();
        qInfo().noquote() << "MainWindow::completeFirstShow - 首屏准备完成，categoryId = -1, elapsed ="
                          << timer.elapsed() << "ms";
    } else {
        m_categoryManager->clearPendingCategoryId();
        m_categoryManager->connectTabSignalAfterFirstLoad();
        qint64 scriptLoadMs = 0;
        if (m_scriptManager) {
            QElapsedTimer loadTimer;
            loadTimer.start();
            // The rows below the first page are built once it is up.
            if (!m_afterFirstPageReleased)
                m_scriptManager->setRowSlicesHeld(true);
            // The list's refresh reads the bookmarks of the category it
            // shows; they are read here only if it did not.
            bool bookmarksRead = false;
            const QMetaObject::Connection listed = connect(
                m_scriptManager, &ScriptManager::scriptsUpdated, this,
                [this, &bookmarksRead](int shown) { bookmarksRead |= shown == currentCategoryId(); });
            m_scriptManager->loadScriptsImmediately(id);
            disconnect(listed);
            if (!bookmarksRead)
                updateBookmarkList();
            m_firstShowCompleted = true;
            scriptLoadMs = loadTimer.elapsed();
        }
        qInfo().noquote() << "MainWindow::completeFirstShow - 首屏准备完成，categoryId =" << id
                          << ", elapsed =" << timer.elapsed() << "ms" << ", scriptLoad =" << scriptLoadMs << "ms";
    }
    reloadFrequentPhraseStrip();
    raiseAuthOverlayIfNeeded();
    m_workspaceShown = true;
    announceFirstPageIfShown();
}

// ------------------------------------------------------------ first page --

void MainWindow::announceFirstPageIfShown()
{
    if (m_firstPageAnnounced || !m_workspaceShown || isAuthOverlayVisible())
        return;
    m_firstPageAnnounced = true;
    emit firstPageShown();
    releaseAfterFirstPageWork();
}

void MainWindow::runAfterFirstPage(std::function<void()> work)
{
    if (m_afterFirstPageReleased) {
        QTimer::singleShot(0, m_sessionScope, std::move(work));
        return;
    }
    m_afterFirstPage.append(std::move(work));
}

// Each piece in an event-loop turn of its own, in the order it was asked for.
void MainWindow::releaseAfterFirstPageWork()
{
    m_afterFirstPageReleased = true;
    if (m_scriptManager)
        m_scriptManager->setRowSlicesHeld(false);
    const QList<std::function<void()>> work = std::exchange(m_afterFirstPage, {});
    for (const std::function<void()> &piece : work)
        QTimer::singleShot(0, m_sessionScope, piece);
}
