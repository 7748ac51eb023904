// The status-bar tool row of the main window: the looks of its buttons, the
// AI assistant mode and the F3 search shortcut, the phrase strip switch, the
// attachment-library sidebar with the window widening it needs, the pin on
// top and when the top-edge hide button is available.

#include "app/MainWindow.h"

#include "app/FileBrowserSettings.h"
#include "app/UIManager.h"
#include "core/AppSettings.h"
#include "dock/DockManager.h"
#include "library/ScriptManager.h"
#include "library/categories/CategoryManager.h"
#include "sending/ScriptController.h"
#include "sending/WindowManager.h"
#include "ui/panels/FileBrowserWidget.h"
#include "ui/panels/InternalSidebar.h"
#include "platform/Platform.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

namespace p = tivra::platform;

namespace {

// Room the script list keeps beside an open sidebar.
constexpr int kListRoomBesideSidebar = 400;

// Three ways the tool buttons write their style sheets: %1 the background,
// %2 hover, %3 pressed.
const char kCompactStyle[] =
    "QPushButton { background-color: %1; border: none; border-radius: 6px; padding: 2px; }QPushButton:hover { "
    "background-color: %2; }QPushButton:pressed { background-color: %3; }";
const char kSpacedStyle[] =
    "QPushButton {    background-color: %1;    border: none;    border-radius: 6px;    padding: 2px;}"
    "QPushButton:hover {    background-color: %2;}QPushButton:pressed {    background-color: %3;}";
const char kCompactDisabledStyle[] =
    "QPushButton { background-color: %1; border: none; border-radius: 6px; padding: 2px; }QPushButton:hover { "
    "background-color: %2; }QPushButton:pressed { background-color: %3; }QPushButton:disabled { "
    "background-color: transparent; }";

struct Colours
{
    const char *background;
    const char *hover;
    const char *pressed;
};
constexpr Colours kOff = {"transparent", "#E9EFFE", "#E1E8FD"};

void styleButton(QPushButton *button, const char *pattern, const Colours &colours, const char *icon,
                 const QString &tooltip)
{
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setStyleSheet(QString::fromLatin1(pattern).arg(QString::fromLatin1(colours.background),
                                                           QString::fromLatin1(colours.hover),
                                                           QString::fromLatin1(colours.pressed)));
    button->setToolTip(tooltip);
}

// The pinned look quotes its own colours.
const char kPinnedStyle[] =
    "QPushButton {    background-color: rgba(77, 107, 254, 0.2);    border: none;    border-radius: 6px;    "
    "padding: 2px;}QPushButton:hover {    background-color: rgba(77, 107, 254, 0.3);}QPushButton:pressed {    "
    "background-color: rgba(77, 107, 254, 0.4);}";
const char kUnpinnedStyle[] =
    "QPushButton {    background-color: transparent;    border: none;    border-radius: 6px;    padding: 2px;}"
    "QPushButton:hover {    background-color: #E9EFFE;}QPushButton:pressed {    background-color: #E1E8FD;}";
const char kAssistantStyle[] =
    "QPushButton {    background-color: transparent;    border: none;    border-radius: 6px;    padding: 2px;}"
    "QPushButton:hover {    background-color: #E9EFFE;}QPushButton:pressed {    background-color: #E1E8FD;}";

} // namespace

// ----------------------------------------------------------- button looks --

void MainWindow::updateAssistantButton(bool active)
{
    if (!m_assistantButton)
        return;
    m_assistantButton->setIcon(QIcon(active ? QStringLiteral(":/icons/ai_assistant_active.svg")
                                            : QStringLiteral(":/icons/ai_assistant.svg")));
    m_assistantButton->setToolTip(active ? tr("退出AI助手") : tr("进入AI助手"));
    m_assistantButton->setStyleSheet(QString::fromLatin1(kAssistantStyle));
}

void MainWindow::updatePhrasePanelButton(bool shown)
{
    if (!m_phrasePanelButton)
        return;
    static constexpr Colours on = {"rgba(77, 107, 254, 0.15)", "rgba(77, 107, 254, 0.25)", "rgba(77, 107, 254, 0.35)"};
    if (shown)
        styleButton(m_phrasePanelButton, kCompactStyle, on, ":/icons/eye_panel_open.svg", tr("隐藏常用短语/剪贴板区"));
    else
        styleButton(m_phrasePanelButton, kCompactStyle, kOff, ":/icons/eye_panel_closed.svg",
                    tr("显示常用短语/剪贴板区"));
}

void MainWindow::updateSidebarButton(bool open)
{
    if (!m_sidebarButton)
        return;
    static constexpr Colours on = {"rgba(77, 107, 254, 0.2)", "rgba(77, 107, 254, 0.3)", "rgba(77, 107, 254, 0.4)"};
    if (open)
        styleButton(m_sidebarButton, kSpacedStyle, on, ":/icons/folder_open.svg", tr("关闭附件库 (F4)"));
    else
        styleButton(m_sidebarButton, kSpacedStyle, kOff, ":/icons/folder.svg", tr("打开附件库 (F4)"));
}

void MainWindow::updateDockButton(bool on)
{
    if (!m_dockButton)
        return;
    m_dockButton->setChecked(on);
    static constexpr Colours active = {"rgba(77,107,254,0.20)", "rgba(77,107,254,0.30)", "rgba(77,107,254,0.40)"};
    if (on)
        styleButton(m_dockButton, kCompactStyle, active, ":/icons/magnet_on.svg", tr("取消吸附"));
    else
        styleButton(m_dockButton, kCompactStyle, kOff, ":/icons/magnet_off.svg", tr("开启吸附"));
}

void MainWindow::updateTopEdgeHideButton(bool on)
{
    if (!m_topEdgeHideButton)
        return;
    m_topEdgeHideButton->setChecked(on);
    static constexpr Colours active = {"rgba(77,107,254,0.20)", "rgba(77,107,254,0.30)", "rgba(77,107,254,0.40)"};
    QString tooltip = on ? tr("取消贴顶隐藏") : tr("开启贴顶隐藏");
    if (!m_topEdgeHideButton->isEnabled())
        tooltip = tr("吸附状态下不可使用贴顶隐藏");
    if (on)
        styleButton(m_topEdgeHideButton, kCompactDisabledStyle, active, ":/icons/edge_hide_on.svg", tooltip);
    else
        styleButton(m_topEdgeHideButton, kCompactDisabledStyle, kOff, ":/icons/edge_hide_off.svg", tooltip);
}

void MainWindow::refreshTopEdgeHideButtonAvailability()
{
    if (!m_topEdgeHideButton)
        return;
    const bool available = !m_dockActive;
    if (m_topEdgeHideButton->isEnabled() != available)
        m_topEdgeHideButton->setEnabled(available);
    updateTopEdgeHideButton(m_topEdgeHideButton->isChecked());
}

// ---------------------------------------------------------------- pin --

void MainWindow::updatePinButton(bool pinned)
{
    if (!m_pinButton)
        return;
    m_pinButton->setIcon(QIcon(pinned ? QStringLiteral(":/icons/pin_on.svg") : QStringLiteral(":/icons/pin_off.svg")));
    m_pinButton->setStyleSheet(QString::fromLatin1(pinned ? kPinnedStyle : kUnpinnedStyle));
    m_pinButton->setToolTip(pinned ? tr("取消置顶") : tr("开启置顶"));
}

void MainWindow::applyPinnedOnTop(bool on)
{
    if (!winId())
        return;
    const QSize before = size();
    // The widget's own flags carry the pin, so that any later re-creation
    // of the native window (another flag changes) keeps it; they are set
    // without telling the window system, which would re-create a shown
    // window hidden. The native top-most state follows through the handle.
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    overrideWindowFlags(flags);
    if (QWindow *window = windowHandle())
        window->setFlag(Qt::WindowStaysOnTopHint, on);
    // Some systems grow the window when its top-most state changes: a jump
    // of more than half its size within 50 ms is undone.
    p::current().clock().singleShot(50, this, [this, before] {
        const QSize now = size();
        if (now == before)
            return;
        if (now.width() > 1.5 * before.width() || now.height() > 1.5 * before.height()) {
            qWarning().noquote() << "置顶操作导致尺寸异常，从" << before << "变为" << now;
            resize(before);
        }
    });
}

// ------------------------------------------------------ AI assistant mode --

void MainWindow::enterAssistantModeInternal()
{
    m_categoryBeforeAssistant = m_categoryManager ? m_categoryManager->getCurrentCategoryId() : -1;
    m_assistantViewActive = true;
    updateAssistantButton(true);
    if (m_categoryManager)
        m_categoryManager->clearTabSelection();
    if (m_uiManager)
        m_uiManager->showAIAssistantView();
    syncAssistantDocked();
}

void MainWindow::leaveAssistantModeInternal()
{
    m_assistantViewActive = false;
    updateAssistantButton(false);
    if (m_uiManager)
        m_uiManager->showSearchView();
    const int saved = m_categoryBeforeAssistant;
    m_categoryBeforeAssistant = -1;
    if (saved >= 1 && m_categoryManager)
        m_categoryManager->switchToCategoryById(saved);
}

void MainWindow::showAIAssistant()
{
    if (!m_assistantViewActive)
        enterAssistantModeInternal();
}

void MainWindow::enterAiAssistantMode()
{
    if (!m_assistantViewActive)
        enterAssistantModeInternal();
}

void MainWindow::exitAiAssistantMode()
{
    if (m_assistantViewActive)
        leaveAssistantModeInternal();
}

void MainWindow::onAiAssistantClicked()
{
    if (m_assistantViewActive) {
        leaveAssistantModeInternal();
        return;
    }
    enterAssistantModeInternal();
    if (m_scriptController && m_scriptManager) {
        const int id = m_scriptController->getTemporaryAiCategoryId();
        if (id >= 1)
            m_scriptManager->loadScripts(id);
    }
}

void MainWindow::focusSearchShortcut()
{
    if (!m_uiManager)
        return;
    if (m_assistantViewActive) {
        // The agent is going to search: the saved category is not restored.
        m_assistantViewActive = false;
        m_categoryBeforeAssistant = -1;
        updateAssistantButton(false);
        if (m_categoryManager)
            m_categoryManager->clearTabSelection();
    }
    m_uiManager->showSearchView();
    if (UIManager::isSearchToolbarVisible() && m_uiManager->searchInput()) {
        m_uiManager->searchInput()->setFocus(Qt::OtherFocusReason);
        m_uiManager->searchInput()->selectAll();
    }
}

// ------------------------------------------------------------ phrase strip --

void MainWindow::onPhrasePanelButtonClicked()
{
    // The strip switches itself once the chrome carries it; until then the
    // button has nothing to switch.
    if (!m_uiManager || !m_uiManager->getMainFrequentPhrasePanel())
        return;
    const bool shown = m_uiManager->togglePhraseStrip();
    updatePhrasePanelButton(shown);
}

// ----------------------------------------------------- attachment sidebar --

void MainWindow::initInternalSidebar()
{
    if (m_internalSidebarInitialized || m_internalSidebar)
        return;
    QElapsedTimer timer;
    timer.start();
    FileBrowserSettings *settings = FileBrowserSettings::instance();
    m_internalSidebarExpanded = settings->isEnabled();
    const bool twoColumns = settings->isTwoColumns();

    m_internalSidebar = new InternalSidebar(this);
    qInfo().noquote() << "initInternalSidebar: new InternalSidebar 完成，elapsed =" << timer.elapsed() << "ms";

    connect(settings, &FileBrowserSettings::columnsModeChanged, this, [this](bool two) {
        if (m_internalSidebar)
            m_internalSidebar->setTwoColumns(two);
    });
    connect(settings, &FileBrowserSettings::lastPathChanged, this, [this](const QString &path) {
        if (!m_internalSidebar || path.isEmpty() || m_internalSidebar->currentPath() == path)
            return;
        if (FileBrowserWidget *browser = m_internalSidebar->fileBrowser())
            browser->navigateToStoredPath();
    });
    connect(m_internalSidebar, &InternalSidebar::sidebarToggled, this, &MainWindow::onInternalSidebarToggled);
    connect(m_internalSidebar, &InternalSidebar::fileDoubleClicked, this, &MainWindow::onFileBrowserFileDoubleClicked);

    auto *row = centralWidget() ? qobject_cast<QHBoxLayout *>(centralWidget()->layout()) : nullptr;
    if (!row) {
        qWarning().noquote() << "MainWindow::initInternalSidebar - centralwidget 顶层非 HBoxLayout，无法集成侧边栏";
        delete m_internalSidebar;
        m_internalSidebar = nullptr;
        m_internalSidebarExpanded = false;
        return;
    }
    row->addWidget(m_internalSidebar, 0);
    qInfo().noquote() << "initInternalSidebar: addWidget 完成，elapsed =" << timer.elapsed() << "ms";
    m_internalSidebar->setTwoColumns(twoColumns);
    if (m_internalSidebarExpanded)
        m_internalSidebar->showSidebar();
    else
        m_internalSidebar->hideSidebar();
    qInfo().noquote() << "initInternalSidebar: show/hide 完成，elapsed =" << timer.elapsed() << "ms";
    updateSidebarButton(m_internalSidebarExpanded);
    QPointer<InternalSidebar> sidebar = m_internalSidebar;
    QTimer::singleShot(100, m_internalSidebar, [sidebar] {
        if (sidebar)
            sidebar->refreshFolderLabel();
    });
    m_internalSidebarInitialized = true;
}

void MainWindow::toggleInternalSidebar()
{
    if (m_internalSidebar) {
        m_internalSidebar->toggleSidebar();
        return;
    }
    initInternalSidebar();
    if (m_internalSidebar && !m_internalSidebarExpanded)
        m_internalSidebar->showSidebar();
}

void MainWindow::onInternalSidebarToggled(bool expanded)
{
    m_internalSidebarExpanded = expanded;
    FileBrowserSettings::instance()->setEnabled(expanded);
    FileBrowserSettings::instance()->sync();
    if (expanded && m_internalSidebar) {
        const int sidebarWidth = m_internalSidebar->width();
        if (width() - sidebarWidth < kListRoomBesideSidebar) {
            m_widthBeforeSidebar = width();
            resize(sidebarWidth + kListRoomBesideSidebar, height());
        }
    } else if (!expanded && m_widthBeforeSidebar > 0) {
        resize(m_widthBeforeSidebar, height());
        m_widthBeforeSidebar = 0;
    }
    updateSidebarButton(expanded);
}

void MainWindow::onFileBrowserEnabledChanged(bool enabled)
{
    if (enabled) {
        if (!m_internalSidebar)
            initInternalSidebar();
        if (!m_internalSidebar) {
            m_internalSidebarExpanded = enabled;
            updateSidebarButton(enabled);
            return;
        }
        if (!m_internalSidebar->isSidebarVisible())
            m_internalSidebar->showSidebar();
    } else if (m_internalSidebar && m_internalSidebar->isSidebarVisible()) {
        m_internalSidebar->hideSidebar();
    }
    m_internalSidebarExpanded = enabled;
    updateSidebarButton(enabled);
}

void MainWindow::applyInternalSidebarSettings()
{
    const FileBrowserSettings *settings = FileBrowserSettings::instance();
    const bool enabled = settings->isEnabled();
    const bool twoColumns = settings->isTwoColumns();
    onFileBrowserEnabledChanged(enabled);
    if (m_internalSidebar)
        m_internalSidebar->setTwoColumns(twoColumns);
}

// ------------------------------------------------------------- shortcuts --

void MainWindow::createToolShortcuts()
{
    auto *sidebar = new QShortcut(QKeySequence(Qt::Key_F4), this);
    sidebar->setContext(Qt::WindowShortcut);
    connect(sidebar, &QShortcut::activated, this, &MainWindow::toggleInternalSidebar);
    auto *search = new QShortcut(QKeySequence(Qt::Key_F3), this);
    search->setContext(Qt::WindowShortcut);
    connect(search, &QShortcut::activated, this, &MainWindow::focusSearchShortcut);
    auto *underCursor = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+W")), this);
    underCursor->setContext(Qt::WindowShortcut);
    connect(underCursor, &QShortcut::activated, this, [this] {
        if (m_scriptController && m_scriptController->windowManager())
            m_scriptController->windowManager()->startUnderCursorDebug(30);
    });
}
