#include "app/MainWindow.h"

#include "ai/AIAgentManager.h"
#include "ai/IntentDictionaries.h"
#include "app/AutoReplyStatusLine.h"
#include "autoreply/ShellHookFlashBridge.h"

#include "app/FileBrowserSettings.h"
#include "app/MainWindowOverlayController.h"
#include "app/MainWindowStartupHost.h"
#include "app/UIManager.h"
#include "app/widgets/CornerNoticePopup.h"
#include "app/widgets/ElidingLabel.h"
#include "app/widgets/NewUserGuideOverlay.h"
#include "app/widgets/ScriptPreviewManager.h"
#include "app/widgets/ToastNotification.h"
#include "app/widgets/ScriptPreviewPopup.h"
#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "cloud/ShareService.h"
#include "cloud/StartupFlowController.h"
#include "cloud/sync/SyncService.h"
#include "core/AppSettings.h"
#include "core/CustomMessageBox.h"
#include "dock/DockManager.h"
#include "dock/GlobalHotkeyManager.h"
#include "dock/ScriptHotkeyPopup.h"
#include "library/ScriptListItem.h"
#include "library/ScriptManager.h"
#include "sending/ScriptController.h"
#include "library/categories/CategoryManager.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"
#include "storage/SortManager.h"
#include "translation/BatchTranslationOptimizer.h"
#include "translation/TranslationManager.h"
#include "ui/account/AuthPanel.h"
#include "ui/panels/MainWindowFrequentPhrasePanel.h"
#include "ui/panels/ScriptSearchResultList.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

const char kStatusBarShellStyle[] =
    "QStatusBar {    border-top: 1px solid #EFF1F6;    background-color: #FFFFFF;    color: #5B6472;    "
    "spacing: 1px;}QStatusBar::item {    border: none;}";
const char kStatusBarWorkspaceStyle[] =
    "QStatusBar {    border-top: 1px solid #EFF1F6;    background-color: #FFFFFF;    color: #666;    "
    "spacing: 1px;}QStatusBar::item {    border: none;}";

MainWindow::NoticeHandler &noticeHandler()
{
    static MainWindow::NoticeHandler handler;
    return handler;
}

void applyWhiteSurface(QWidget *widget)
{
    widget->setAttribute(Qt::WA_StyledBackground, true);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white, Qt::SolidPattern));
    widget->setPalette(palette);
}

} // namespace

void Ui_MainWindow::setupUi(QMainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(400, 700);
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    window->setCentralWidget(centralwidget);
    statusbar = new QStatusBar(window);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    window->setStatusBar(statusbar);
    window->setWindowTitle(QCoreApplication::translate("MainWindow", "MiolanAI·客服聊天助手"));
    QMetaObject::connectSlotsByName(window);
}

MainWindow::MainWindow(DatabaseManager *databaseManager, QWidget *parent)
    : QMainWindow(parent)
    , m_databaseManager(databaseManager)
{
    QElapsedTimer timer;
    timer.start();

    ui = new Ui_MainWindow;
    ui->setupUi(this);
    // Right-clicks on script rows and inside the preview are watched for the
    // whole application.
    qApp->installEventFilter(this);

    m_sortManager = new SortManager(databaseManager, this);
    m_scriptModel = new ScriptModel(databaseManager, this);
    // The library and the send engine for every session of this window.
    m_scriptController = new ScriptController(databaseManager, this);
    m_scriptController->removeTemporaryAiCategory();

    m_sessionScope = new QObject(this);
    m_sessionScope->setObjectName(QStringLiteral("sessionScope"));
    m_startupHost = new MainWindowStartupHost(this);

    // The script preview: no preview while a sync or a loading overlay runs,
    // and the search result list counts as inside the row it previews.
    m_previewManager = new ScriptPreviewManager(this);
    m_previewManager->setBusyCheck([this] {
        return (m_syncManager && m_syncManager->isSyncing()) || (m_scriptManager && m_scriptManager->isSyncing())
            || (m_overlayController && m_overlayController->isLoadingVisible());
    });
    m_previewManager->setFallbackZone([this](const QPoint &pos) {
        return m_scriptManager && m_scriptManager->isShowingSearchResults()
            && ScriptPreviewManager::isOverSearchResultList(pos);
    });

    setupShell();

    qInfo().noquote() << "MainWindow: 构造完成，总耗时 =" << timer.elapsed() << "ms";
}

MainWindow::~MainWindow()
{
    QElapsedTimer timer;
    timer.start();
    qInfo().noquote() << "MainWindow::~MainWindow 开始";
    // Auto-reply ends while the clipboard and window managers its senders
    // use still exist.
    endAutoReplySession();
    // Never waits for the AI worker: its late answer is dropped.
    if (m_aiAgentManager)
        m_aiAgentManager->cancel();
    if (qApp)
        qApp->removeEventFilter(this);
    if (m_dockManager)
        disconnect(m_dockManager, nullptr, this, nullptr);
    delete m_hotkeyPopup;
    m_hotkeyPopup = nullptr;
    delete m_hotkeyManager;
    m_hotkeyManager = nullptr;
    if (m_dockManager) {
        delete m_dockManager;
        m_dockManager = nullptr;
        if (m_scriptController)
            m_scriptController->setDockManager(nullptr);
    }
    // Nothing of a session outlives the window: its deferred work goes first.
    delete m_sessionScope;
    m_sessionScope = nullptr;
    if (m_scriptController)
        m_scriptController->removeTemporaryAiCategory();
    qInfo().noquote() << "MainWindow::~MainWindow clearTempScripts 完成，elapsed =" << timer.elapsed() << "ms";
    delete ui;
    ui = nullptr;
    qInfo().noquote() << "MainWindow::~MainWindow 完成，总耗时 =" << timer.elapsed() << "ms";
}

StartupFlowHost *MainWindow::startupHost() const
{
    return m_startupHost;
}

void MainWindow::setNoticeHandler(NoticeHandler handler)
{
    noticeHandler() = std::move(handler);
}

void MainWindow::notice(const QString &title, const QString &text)
{
    if (noticeHandler()) {
        noticeHandler()(title, text);
        return;
    }
    CustomMessageBox::information(this, title, text);
}

// ------------------------------------------------------------------ shell --

void MainWindow::setupShell()
{
    retranslateUi();
    setMinimumSize(320, 480);
    m_maximizeBoxSuppressed = true;
    setWindowFlags(shellWindowFlags());
    setAttribute(Qt::WA_AlwaysShowToolTips, true);
    resize(400, 720);
    m_lastNormalFrameGeometry = frameGeometry();
    m_lastNormalFrameGeometryValid = m_lastNormalFrameGeometry.isValid();

    applyWhiteSurface(this);
    applyWhiteSurface(ui->centralwidget);
    ui->centralwidget->setObjectName(QStringLiteral("mainCentralWidget"));
    ui->statusbar->setStyleSheet(QString::fromUtf8(kStatusBarShellStyle));

    QWidget *central = centralWidget();
    if (!central) {
        central = new QWidget(this);
        setCentralWidget(central);
    }
    if (central->layout())
        return;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *surface = new QWidget(central);
    surface->setObjectName(QStringLiteral("shellSurface"));
    surface->setAttribute(Qt::WA_StyledBackground, true);
    surface->setStyleSheet(QStringLiteral("QWidget#shellSurface {    background-color: #FFFFFF;}"));
    layout->addWidget(surface);
}

Qt::WindowFlags MainWindow::shellWindowFlags() const
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    if (!m_maximizeBoxSuppressed)
        flags |= Qt::WindowMaximizeButtonHint;
    // A native window re-created from these flags keeps the pin.
    if (m_pinnedOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

void MainWindow::retranslateUi()
{
    setWindowTitle(tr("MiolanAI·客服聊天助手"));
    if (m_autoReplyStatus)
        m_autoReplyStatus->retranslate();
    if (m_assistantButton) {
        m_assistantButton->setText(QString());
        updateAssistantButton(m_assistantViewActive);
    }
    updateSidebarButton(m_internalSidebarExpanded);
    updatePinButton(m_pinnedOnTop);
    if (m_dockButton)
        updateDockButton(m_dockButton->isChecked());
    refreshTopEdgeHideButtonAvailability();
    updatePhrasePanelButton(AppSettings::instance().mainFrequentPhrasesPanelEnabled());
    if (m_uiManager)
        m_uiManager->retranslateUi();
    // The hotkey notice still shown says it again in the new language.
    if (m_hotkeyNoticeAgain && CornerNoticePopup::liveNotice())
        m_hotkeyNoticeAgain();
}

void MainWindow::buildStatusBarTools()
{
    if (m_statusToolsBuilt)
        return;
    m_statusToolsBuilt = true;

    m_overlayController = new MainWindowOverlayController(this, this);
    m_overlayController->ensureOverlay();
    m_toast = new ToastNotification(this);

    // Two lines at most, the rest elided with the whole text in the tooltip;
    // it keeps its height whatever it shows (or when hidden), so the status
    // bar never moves as the line changes.
    auto *statusLine = new ElidingLabel(this);
    statusLine->setLineCount(2);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setRetainSizeWhenHidden(true);
    statusLine->setSizePolicy(policy);
    statusLine->setMinimumWidth(0);
    m_statusLabel = statusLine;
    m_statusLabel->setObjectName(QStringLiteral("autoReplyStatusLabel"));
    m_statusLabel->setTextFormat(Qt::PlainText);   // carries texts from outside
    m_statusLabel->setStyleSheet(QStringLiteral("color: #4D6BFE; font-size: 11px; padding-left: 5px;"));
    m_statusLabel->hide();
    // The line has a row of its own over the status bar's buttons, the
    // window's whole width: a reason and the client's name read whole there.
    auto *statusRow = new QToolBar(this);
    statusRow->setObjectName(QStringLiteral("autoReplyStatusRow"));
    statusRow->setMovable(false);
    statusRow->setFloatable(false);
    statusRow->setContextMenuPolicy(Qt::PreventContextMenu);
    statusRow->toggleViewAction()->setVisible(false);
    statusRow->setStyleSheet(QStringLiteral("QToolBar#autoReplyStatusRow { border: none; background: transparent; "
                                            "padding: 0px; spacing: 0px; }"));
    // The row holds the line in a box of its own: the line shows and hides
    // as it reports, the box always takes the row.
    auto *statusBox = new QWidget(statusRow);
    auto *boxLayout = new QHBoxLayout(statusBox);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(m_statusLabel);
    // Beside the line while a client's input cannot be read.
    auto *replyAnyway = new QPushButton(statusBox);
    replyAnyway->setObjectName(QStringLiteral("replyAnywayButton"));
    replyAnyway->hide();
    boxLayout->addWidget(replyAnyway);
    statusBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    statusRow->addWidget(statusBox);
    addToolBar(Qt::BottomToolBarArea, statusRow);
    m_autoReplyStatus = new AutoReplyStatusLine(m_statusLabel, this);
    m_autoReplyStatus->setReplyAnywayButton(replyAnyway);
    connect(m_scriptController, &ScriptController::sendEndedShort, m_autoReplyStatus,
            &AutoReplyStatusLine::onSendEndedShort);
    connect(m_autoReplyStatus, &AutoReplyStatusLine::settingsRequested, this, [this] {
        if (m_uiManager)
            m_uiManager->openSettings(5);
    });

    const auto makeButton = [this](const char *name) {
        auto *button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(24, 24);
        button->setIconSize(QSize(18, 18));
        statusBar()->addPermanentWidget(button);
        return button;
    };
    m_assistantButton = makeButton("assistantButton");
    m_assistantButton->setIcon(QIcon(QStringLiteral(":/icons/ai_assistant.svg")));
    updateAssistantButton(false);
    connect(m_assistantButton, &QPushButton::clicked, this, &MainWindow::onAiAssistantClicked);
    // The assistant's page is a blank stand-in until the assistant view is
    // built: until then the button stays out of sight.
    m_assistantButton->setVisible(m_uiManager && m_uiManager->hasAssistantView());
    m_sidebarButton = makeButton("sidebarButton");
    connect(m_sidebarButton, &QPushButton::clicked, this, &MainWindow::toggleInternalSidebar);
    m_pinButton = makeButton("pinButton");
    connect(m_pinButton, &QPushButton::clicked, this, [this] {
        m_pinnedOnTop = !m_pinnedOnTop;
        applyPinnedOnTop(m_pinnedOnTop);
        updatePinButton(m_pinnedOnTop);
    });
    m_dockButton = makeButton("dockButton");
    m_dockButton->setCheckable(true);
    m_dockButton->setToolTip(tr("开启吸附"));
    m_topEdgeHideButton = makeButton("topEdgeHideButton");
    m_topEdgeHideButton->setCheckable(true);
    m_topEdgeHideButton->setToolTip(tr("开启贴顶隐藏"));
    m_phrasePanelButton = makeButton("phrasePanelButton");
    m_phrasePanelButton->setCursor(Qt::PointingHandCursor);
    m_phrasePanelButton->setFocusPolicy(Qt::NoFocus);
    connect(m_phrasePanelButton, &QPushButton::clicked, this, &MainWindow::onPhrasePanelButtonClicked);

    updatePhrasePanelButton(AppSettings::instance().mainFrequentPhrasesPanelEnabled());
    connectDockButton();
    connectEdgeHideButton();
    updateSidebarButton(FileBrowserSettings::instance()->isEnabled());
    updatePinButton(m_pinnedOnTop);
    updateDockButton(false);
    updateTopEdgeHideButton(false);
    refreshTopEdgeHideButtonAvailability();

    statusBar()->setStyleSheet(QString::fromUtf8(kStatusBarWorkspaceStyle));
    initTray();
    if (m_uiManager)
        m_uiManager->setupStatusBar();
    connect(FileBrowserSettings::instance(), &FileBrowserSettings::enabledChanged, this,
            &MainWindow::onFileBrowserEnabledChanged);
    createToolShortcuts();
    raiseAuthOverlayIfNeeded();
}

// -------------------------------------------------------- sign-in overlay --

AuthPanel *MainWindow::authPanelWidget() const
{
    return m_authPanel.data();
}

bool MainWindow::isAuthOverlayVisible() const
{
    return m_authOverlay && m_authOverlay->isVisible();
}

AuthPanel *MainWindow::showAuthPanel(bool sessionExpired, bool focusInput)
{
    if (!m_authOverlay) {
        m_authOverlay = new QWidget(this);
        m_authOverlay->setObjectName(QStringLiteral("authOverlay"));
        m_authOverlay->setFocusPolicy(Qt::StrongFocus);
        m_authOverlay->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        m_authOverlay->setAttribute(Qt::WA_StyledBackground, true);
        m_authOverlay->setStyleSheet(
            QStringLiteral("QWidget#authOverlay {    background-color: rgba(244, 247, 251, 232);}"));
        m_authOverlay->hide();
    }
    if (!m_authPanel) {
        m_authPanel = new AuthPanel(m_authOverlay);
        m_authPanel->setEmbeddedMode(true);
    }

    m_authOverlayActive = true;
    if (centralWidget())
        centralWidget()->setEnabled(false);
    statusBar()->setEnabled(false);

    m_authPanel->autoFocusEnabled = focusInput;
    m_authPanel->showSessionExpired(sessionExpired);

    relayoutAuthOverlay();
    m_authOverlay->show();
    m_authOverlay->raise();
    m_authPanel->show();
    m_authPanel->raise();

    if (sessionExpired)
        m_authPanel->tryAutoLogin();
    setMaximizeButtonEnabled(false);
    return m_authPanel;
}

void MainWindow::hideAuthPanel()
{
    m_authOverlayActive = false;
    if (centralWidget())
        centralWidget()->setEnabled(true);
    statusBar()->setEnabled(true);
    setMaximizeButtonEnabled(true);
    if (m_authOverlay)
        m_authOverlay->hide();
    reloadFrequentPhraseStrip();
    if (m_dockManager)
        m_dockManager->refreshSearchBarFrequentPhrases();
    announceFirstPageIfShown();
}

void MainWindow::relayoutAuthOverlay()
{
    if (!m_authOverlay)
        return;
    m_authOverlay->setGeometry(0, 0, width(), height());
    if (!m_authPanel)
        return;
    const int difference = m_authOverlay->width() - m_authPanel->width();
    const int x = difference > 1 ? difference / 2 : 0;
    int placementHeight = m_authPanel->height();
    if (!m_authPanel->isStatusOnlyMode())
        placementHeight = qMax(placementHeight, 560);
    const int d = m_authOverlay->height() - placementHeight;
    const int y = d < 50 ? 24 : d / 2;
    m_authPanel->move(x, y);
}

void MainWindow::raiseAuthOverlayIfNeeded()
{
    if (m_authOverlay && m_authOverlay->isVisible())
        m_authOverlay->raise();
    if (m_authPanel)
        m_authPanel->raise();
}

void MainWindow::setMaximizeButtonEnabled(bool enabled)
{
    if (m_maximizeBoxSuppressed == !enabled)
        return;
    m_maximizeBoxSuppressed = !enabled;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowMaximizeButtonHint, enabled);
    // A native window that exists takes the change through its handle: it
    // is not re-created, so its id stays valid for everything that holds it
    // (hotkeys, the dock, the tray). The widget's flags follow without telling
    // the window system, which would re-create a shown window hidden.
    if (QWindow *window = windowHandle()) {
        overrideWindowFlags(flags);
        window->setFlags(flags);
        return;
    }
    setWindowFlags(flags);
}

void MainWindow::reloadFrequentPhraseStrip()
{
    if (m_uiManager && m_uiManager->getMainFrequentPhrasePanel())
        m_uiManager->getMainFrequentPhrasePanel()->reload();
}

// -------------------------------------------------------- workspace build --

void MainWindow::ensureWorkspaceManagers()
{
    if (m_uiManager && m_categoryManager && m_scriptManager)
        return;
    if (!m_uiManager) {
        m_uiManager = new UIManager(this, this);
        m_uiManager->setupLayout();
        // The chrome arrives in a window that is already on screen: its top
        // widgets are shown here rather than left to a later layout pass.
        if (QWidget *central = centralWidget()) {
            const QList<QWidget *> tops = central->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
            for (QWidget *top : tops) {
                if (top->isHidden() && !top->testAttribute(Qt::WA_WState_ExplicitShowHide))
                    top->show();
            }
        }
    }
    if (m_categoryManager && m_scriptManager)
        return;
    createLibraryManagers();
    connectLibrarySignals();
}

void MainWindow::createLibraryManagers()
{
    m_categoryManager = new CategoryManager(m_scriptController, this, this);
    m_categoryManager->setCategoryTabs(m_uiManager->categoryTabs());
    m_categoryManager->setCategoryGroupToolbar(m_uiManager->groupToolbar());

    m_scriptManager = new ScriptManager(m_scriptController, m_sortManager, this, this);
    m_scriptManager->setScriptWidgets(m_uiManager->scriptScrollArea(), m_uiManager->scriptListContainer(),
                                      m_uiManager->scriptListLayout());

    TranslationManager::Host host;
    host.currentCategory = [this] { return currentCategory(); };
    host.currentCategoryScripts = [this] { return currentCategoryScripts(); };
    host.isTeamOnlyMember = [] {
        const CloudService *cloud = CloudService::instance();
        return cloud && cloud->isTeamOnlyMember();
    };
    host.scriptModel = [this] { return m_scriptController ? m_scriptController->scriptModel() : m_scriptModel; };
    host.window = this;
    m_translationManager = new TranslationManager(host, this);
    // Kept for batch translation of many texts; no command starts it.
    m_translationOptimizer = new BatchTranslationOptimizer(this);
}

void MainWindow::connectLibrarySignals()
{
    if (m_categoryManager) {
        connect(m_categoryManager, &CategoryManager::categoryChanged, this, &MainWindow::onCategoryChanged);
        if (m_uiManager)
            connect(m_categoryManager, &CategoryManager::categoriesUpdated, m_uiManager,
                    &UIManager::updateCategoryScrollLimit);
    }
    if (m_scriptManager) {
        // The hotkey set-up reacts to these once it exists.
        if (m_categoryManager)
            connect(m_scriptManager, &ScriptManager::addCategoryRequested, m_categoryManager,
                    &CategoryManager::addCategory);
        connect(m_scriptManager, &ScriptManager::hotkeyChanged, this, &MainWindow::onHotkeyChanged);
        // A search result has no row: its preview keeps to the result list.
        connect(m_scriptManager, &ScriptManager::previewRequested, m_previewManager,
                [this](const QString &html, const QPoint &globalPos, int scriptId, ScriptListItem *item) {
                    QWidget *anchor = item || !m_scriptManager ? nullptr : m_scriptManager->searchResultList();
                    m_previewManager->onScriptPreviewRequested(html, globalPos, scriptId, item, anchor);
                });
        connect(m_scriptManager, &ScriptManager::previewCloseRequested, m_previewManager,
                &ScriptPreviewManager::onScriptPreviewClosed);
        connect(m_scriptManager, &ScriptManager::previewSuppressRequested, m_previewManager,
                &ScriptPreviewManager::suppressPreviewBriefly);
    }
    if (!m_uiManager)
        return;
    if (m_scriptManager) {
        connect(m_uiManager, &UIManager::searchRequested, m_scriptManager, &ScriptManager::searchScripts);
        connect(m_uiManager, &UIManager::aiSemanticSearchRequested, m_scriptManager,
                &ScriptManager::semanticSearchScripts);
        connect(m_scriptManager, &ScriptManager::semanticSearchBusyChanged, m_uiManager,
                &UIManager::setSemanticSearchBusy);
        connect(m_uiManager, &UIManager::searchInputChanged, m_scriptManager, &ScriptManager::handleSearchInput);
        connect(m_uiManager, &UIManager::clearSearchRequested, m_scriptManager, &ScriptManager::clearSearch);
        connect(m_uiManager, &UIManager::dismissSearchHistoryRequested, m_scriptManager,
                &ScriptManager::dismissSearchHistoryPanel);
        connect(m_uiManager, &UIManager::emptySearchRepeatClickRequested, m_scriptManager,
                &ScriptManager::toggleEmptySearchHistoryOnRepeatClick);
        connect(m_uiManager, &UIManager::searchReopenRequested, m_scriptManager,
                &ScriptManager::reopenSearchForCurrentText);
        connect(m_uiManager, &UIManager::addScriptRequested, m_scriptManager, &ScriptManager::addScript);
    }
    connect(m_uiManager, &UIManager::refreshRequested, this, &MainWindow::onSyncRequested);
    if (m_categoryManager)
        connect(m_uiManager, &UIManager::addCategoryRequested, m_categoryManager, &CategoryManager::addCategory);
    if (m_scriptManager) {
        connect(m_uiManager, &UIManager::settingsApplied, m_scriptManager, &ScriptManager::applyNumberVisibility);
        connect(m_uiManager, &UIManager::scriptDisplaySettingsApplied, m_scriptManager,
                &ScriptManager::applyScriptDisplaySettings);
    }
    connect(m_uiManager, &UIManager::bookmarkNavigationRequested, this, &MainWindow::onBookmarkNavigationRequested);
    // The bookmark popup lists the current category's bookmarks as they are
    // now, also after one was added, renamed or deleted.
    if (m_scriptManager) {
        connect(m_scriptManager, &ScriptManager::scriptsUpdated, this, [this](int categoryId) {
            if (categoryId == currentCategoryId())
                updateBookmarkList();
        });
        connect(m_scriptManager, &ScriptManager::scriptDataModified, this, [this](int categoryId) {
            if (categoryId == currentCategoryId())
                updateBookmarkList();
        });
    }
    connect(m_uiManager, &UIManager::globalHotkeyEnabledChanged, this, &MainWindow::onGlobalHotkeyEnabledChanged);
    connect(m_uiManager, &UIManager::forceReloadRequested, this, &MainWindow::onForceReloadRequested);
    if (m_scriptManager)
        connect(m_uiManager, &UIManager::clearScriptListRequested, m_scriptManager,
                &ScriptManager::clearScriptItems);
}

void MainWindow::connectSyncServiceSignals()
{
    if (!m_syncManager || !m_syncManager->syncService())
        return;
    SyncService *service = m_syncManager->syncService();
    connect(service, &SyncService::fullSyncStarted, this, [this] {
        m_previewManager->suppressFor(5000);
        m_previewManager->closeScriptPreview();
    });
    if (m_overlayController)
        m_overlayController->attachSources(service, m_scriptManager);
    connect(service, &SyncService::fullSyncCompleted, this, [this] {
        m_previewManager->suppressFor(1500);
        if (m_pendingCategoryIdAfterSync > 0) {
            // Belongs to the session that asked for the sync: a sign-out in
            // between drops it with the session scope.
            QTimer::singleShot(100, m_sessionScope, [this] {
                if (m_categoryManager && m_pendingCategoryIdAfterSync > 0)
                    m_categoryManager->switchToCategoryById(m_pendingCategoryIdAfterSync);
                m_pendingCategoryIdAfterSync = -1;
            });
        }
    });
    connect(service, &SyncService::fullSyncFailed, this, [this](const QString &) {
        m_previewManager->suppressFor(800);
        m_pendingCategoryIdAfterSync = -1;
    });
}

// ------------------------------------------------------ session services --

void MainWindow::createSessionServices()
{
    if (m_sessionServicesCreated)
        return;
    m_sessionServicesCreated = true;

    m_syncManager = new SyncManager(this, this);
    if (m_scriptController)
        m_scriptController->setSyncService(m_syncManager->syncService());
    emit syncManagerReady();

    m_shareService = new ShareService(this);
    m_shareService->setApiManager(ApiManager::instance());
    m_shareService->setDatabaseManager(m_databaseManager);
    initShareUi();

    createAiAgentManager();
    m_flashBridge = new ShellHookFlashBridge(this);
    startAutoReplySession();
    connectSessionServiceSignals();
    connectSyncServiceSignals();
    // The intent matcher's dictionaries, loaded once in the background: the
    // dock's recommendation and the question search score with them.
    queueNlpMatcherWarmUp();
    // The first-login guide, 1000 ms later, once per settings file.
    NewUserGuideOverlay::showIfNeeded(this);
}

void MainWindow::connectSessionServiceSignals()
{
    if (m_categoryManager && m_translationManager) {
        connect(m_categoryManager, &CategoryManager::translateCategoryRequested, m_translationManager,
                &TranslationManager::translateCategory);
        connect(m_translationManager, &TranslationManager::translationCompleted, this,
                &MainWindow::onTranslationCompleted);
        connect(m_translationManager, &TranslationManager::translationError, this, &MainWindow::onTranslationError);
        connect(m_translationManager, &TranslationManager::refreshRequested, this, &MainWindow::refreshUI);
    }
    if (CloudService *cloud = CloudService::instance())
        connect(cloud, &CloudService::loginExpired, this, [this](const QString &message) { onLoginExpired(message); });
}

// -------------------------------------------------------------- accessors --

int MainWindow::currentCategoryId() const
{
    return m_categoryManager ? m_categoryManager->getCurrentCategoryId() : -1;
}

Category MainWindow::currentCategory() const
{
    return m_categoryManager ? m_categoryManager->getCurrentCategory() : Category();
}

QList<Script> MainWindow::currentCategoryScripts() const
{
    if (!m_categoryManager)
        return {};
    const int id = m_categoryManager->getCurrentCategoryId();
    if (id <= 0 || !m_scriptModel)
        return {};
    return m_scriptModel->getScriptsByCategory(id);
}

// ---------------------------------------------------------- SyncManagerHost --

void MainWindow::setScriptsSyncingState(bool syncing)
{
    if (m_scriptManager)
        m_scriptManager->setSyncingState(syncing);
}

void MainWindow::freezeScriptListForReload()
{
    if (m_scriptManager)
        m_scriptManager->freezeScrollAreaForReload();
}

void MainWindow::clearScriptCache()
{
    if (m_scriptManager)
        m_scriptManager->clearAllCache();
}

QObject *MainWindow::scriptPreloadProcessor() const
{
    return m_scriptManager ? m_scriptManager->getPreloadProcessor() : nullptr;
}

void MainWindow::preloadAllCategories()
{
    if (m_scriptManager)
        m_scriptManager->preloadAllScripts(false);
}

void MainWindow::saveTeamScope(CloudService *cloud)
{
    StartupFlowController::saveTeamScope(cloud);
}

qint64 MainWindow::previewSuppressedUntilMs() const
{
    return m_previewManager ? m_previewManager->suppressedUntilMs() : 0;
}
