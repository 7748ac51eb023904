// The main window's share dialogs and the loading overlay of a share import.

#include "app/MainWindow.h"

#include "app/MainWindowOverlayController.h"
#include "app/widgets/ScriptPreviewManager.h"
#include "app/widgets/ScriptPreviewPopup.h"
#include "library/ScriptListItem.h"
#include "cloud/ShareService.h"
#include "sending/ScriptController.h"
#include "ui/share/ShareManager.h"

#include <QDebug>

namespace {

// No script preview opens over a running import; after it only briefly not.
constexpr int kPreviewPauseDuringImportMs = 120000;
constexpr int kPreviewPauseAfterImportMs = 1500;

} // namespace

void MainWindow::initShareUi()
{
    if (m_shareManager)
        return;
    m_shareManager = new ShareManager(this);
    m_shareManager->setMainWindow(this);
    if (m_shareService) {
        if (m_scriptController)
            m_shareService->setCategoryModel(m_scriptController->categoryModel());
        m_shareManager->setShareService(m_shareService);
    }
}

void MainWindow::showShareSendDialog(const QList<int> &categoryIds, const QString &categoryName)
{
    if (!m_shareManager) {
        qWarning() << "MainWindow: 分享管理器未初始化";
        return;
    }
    m_shareManager->showShareSendDialog(categoryIds, categoryName);
}

void MainWindow::showShareSendDialog(const QList<int> &categoryIds)
{
    showShareSendDialog(categoryIds, QString());
}

void MainWindow::showShareReceiveDialog()
{
    if (m_shareManager)
        m_shareManager->showShareReceiveDialog();
}

void MainWindow::showShareImportOverlay(const QString &message)
{
    if (m_overlayController)
        m_overlayController->showShareImportLoading(message);
    if (m_previewManager)
        m_previewManager->suppressFor(kPreviewPauseDuringImportMs);
}

void MainWindow::updateShareImportOverlay(const QString &message)
{
    if (m_overlayController)
        m_overlayController->updateShareImportMessage(message);
}

void MainWindow::hideShareImportOverlay()
{
    if (m_overlayController)
        m_overlayController->hideShareImportLoading();
    if (m_previewManager)
        m_previewManager->suppressFor(kPreviewPauseAfterImportMs);
}

bool MainWindow::isShareImportOverlayActive() const
{
    return m_overlayController && m_overlayController->isShareImportLoading();
}
