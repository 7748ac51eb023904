#include "app/UIManager.h"

#include "app/FileBrowserSettings.h"
#include "app/MainWindow.h"
#include "app/TrayController.h"
#include "core/ServerConfig.h"
#include "dock/DockManager.h"
#include "app/widgets/AIAssistantWidget.h"
#include "app/widgets/ScriptPreviewManager.h"
#include "app/widgets/ScriptPreviewPopup.h"
#include "library/ScriptListItem.h"
#include "ui/panels/MainWindowFrequentPhrasePanel.h"

#include "cloud/CloudService.h"
#include "core/AppSettings.h"
#include "core/CustomMessageBox.h"
#include "core/Translations.h"
#include "core/WindowPlacement.h"
#include "library/categories/CategoryGroupToolbarWidget.h"
#include "library/categories/CategoryManager.h"
#include "library/categories/CategoryUnifiedChromeWidget.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "ui/panels/BookmarkListPopup.h"
#include "ui/settings/SettingsDialog.h"
#include "app/AutoReplyStatusLine.h"
#include "app/AutoReplySwitch.h"
#include "autoreply/AutoReplyManager.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QStatusBar>
#include <QTextEdit>
#include <QUrl>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// Set once by the first chrome of the process.
bool g_applicationStyleSheetSet = false;

const char kRefreshIconSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 24 24\" fill=\"none\" "
    "stroke=\"#666666\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
    "<path d=\"M3 12a9 9 0 0 1 9-9 9.75 9.75 0 0 1 6.74 2.74L21 8\"/>"
    "<path d=\"M21 3v5h-5\"/>"
    "<path d=\"M21 12a9 9 0 0 1-9 9 9.75 9.75 0 0 1-6.74-2.74L3 16\"/>"
    "<path d=\"M3 21v-5h5\"/>"
    "</svg>";

const char kPlusIconSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 24 24\" fill=\"none\" "
    "stroke=\"#ffffff\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
    "<line x1=\"12\" y1=\"5\" x2=\"12\" y2=\"19\"/>"
    "<line x1=\"5\" y1=\"12\" x2=\"19\" y2=\"12\"/>"
    "</svg>";

QIcon iconFromSvg(const char *svg)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer{QByteArray(svg)};
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    return QIcon(pixmap);
}

void fillWindowWhite(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(color));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

const QString &aiSemanticActiveStyle()
{
    static const QString style = QStringLiteral(
        "QPushButton#searchToolbarAiSemanticButton {  background-color: #EDF1FE;  border: none;  border-radius: 6px;"
        "  padding: 3px;}QPushButton#searchToolbarAiSemanticButton:hover {  background-color: #E1E8FD;}"
        "QPushButton#searchToolbarAiSemanticButton:pressed {  background-color: #D8E1FC;}");
    return style;
}

// Whether the widget is inside the search history panel of the script list.
bool isInsideSearchHistoryOverlay(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QString name = w->objectName();
        if (name == QLatin1String("SearchHistoryOverlay") || name == QLatin1String("SearchHistoryChip"))
            return true;
    }
    return false;
}

// A solid white, self-filled background that style sheets can still paint
// over.
void applyWhiteSurface(QWidget *widget)
{
    if (!widget)
        return;
    widget->setAttribute(Qt::WA_StyledBackground, true);
    fillWindowWhite(widget, Qt::white);
}

} // namespace

UIManager::UIManager(QMainWindow *mainWindow, QObject *parent)
    : QObject(parent)
    , m_mainWindow(mainWindow)
{
    refreshConfigSignatures();
}

UIManager::~UIManager() = default;

bool UIManager::isSearchToolbarVisible()
{
    return AppSettings::instance().searchToolbarVisible();
}

QString UIManager::applicationStyleSheet()
{
    return QStringLiteral(
        "QMainWindow { background-color: #FFFFFF; }"
        "QWidget#mainCentralWidget { background-color: #FFFFFF; }"
        "QPushButton { background-color: transparent; border: none; border-radius: 6px; padding: 3px; }"
        "QPushButton:hover { background-color: #F3F4F8; }"
        "QPushButton:pressed { background-color: #E9EBF1; }"
        "QPushButton#addScriptButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4D6BFE, "
        "stop:1 #6C5CE7); color: #FFFFFF; border: none; border-radius: 8px; padding: 6px 14px; font-size: 13px; "
        "font-weight: 600; }"
        "QPushButton#addScriptButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #5D79FE, "
        "stop:1 #7A6CF0); }"
        "QPushButton#addScriptButton:pressed { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3D55E0, "
        "stop:1 #5748CB); }"
        "QLineEdit { background-color: #FFFFFF; border: 1px solid #E2E5EB; border-radius: 8px; padding: 7px 10px; "
        "font-size: 13px; selection-background-color: rgba(77, 107, 254, 0.28); }"
        "QLineEdit:hover { border-color: #CBD0DC; }"
        "QLineEdit:focus { border-color: #4D6BFE; }"
        "QScrollArea { border: none; background-color: #FFFFFF; }"
        "QScrollArea#categoryScrollArea { background-color: #FFFFFF; }"
        "QScrollArea#categoryScrollArea > QWidget { background-color: #FFFFFF; border: none; }"
        "QScrollArea#scriptScrollArea { background-color: #FFFFFF; }"
        "QScrollArea#scriptScrollArea > QWidget { background-color: #FFFFFF; border: none; }"
        "QWidget#categoryScrollInnerHeader { background-color: #FFFFFF; border: none; }"
        "QWidget#toolbarWidget { background-color: #FFFFFF; border-bottom: 1px solid #EFF1F6; }"
        "QStackedWidget#scriptCategoryPagesStack, QWidget#emptyStateWidget { background-color: #FFFFFF; "
        "border: none; }"
        "QMenu { background-color: #FFFFFF; border: 1px solid #E6E8EF; border-radius: 8px; padding: 5px; }"
        "QMenu::item { padding: 7px 28px 7px 12px; color: #3D4350; font-size: 13px; border-radius: 6px; "
        "margin: 1px 4px; }"
        "QMenu::item:selected { background-color: #F2F4FF; color: #4D6BFE; }"
        "QMenu::item:disabled { color: #C0C4CC; }"
        "QToolTip { background-color: #2B3140; color: #FFFFFF; border: none; padding: 5px 8px; border-radius: 4px; "
        "font-size: 12px; }");
}

void UIManager::applyGlobalStyleSheet()
{
    if (!m_globalStyleApplied && !g_applicationStyleSheetSet) {
        qApp->setStyleSheet(applicationStyleSheet());
        g_applicationStyleSheetSet = true;
    }
    m_globalStyleApplied = true;
}

// ---------------------------------------------------------------- layout

void UIManager::setupLayout()
{
    applyGlobalStyleSheet();
    if (!m_mainWindow)
        return;

    QWidget *central = m_mainWindow->centralWidget();
    if (!central) {
        central = new QWidget(m_mainWindow);
        m_mainWindow->setCentralWidget(central);
    }
    if (QLayout *old = central->layout()) {
        while (QLayoutItem *item = old->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        delete old;
    }

    auto *rootLayout = new QHBoxLayout(central);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    auto *mainPanel = new QWidget(central);
    rootLayout->addWidget(mainPanel, 1);
    applyWhiteSurface(mainPanel);
    auto *mainLayout = new QVBoxLayout(mainPanel);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(2, 0, 2, 2);

    auto *topDivider = new QFrame(mainPanel);
    topDivider->setObjectName(QStringLiteral("topDivider"));
    topDivider->setFixedHeight(1);
    topDivider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    topDivider->setStyleSheet(QStringLiteral("#topDivider { background-color: #EFF1F6; }"));
    mainLayout->addWidget(topDivider);

    // Category strip: group toolbar over the multi-row tabs, in one chrome.
    m_categoryChrome = new CategoryUnifiedChromeWidget(mainPanel);
    m_categoryChrome->setObjectName(QStringLiteral("categoryUnifiedChrome"));
    m_groupToolbar = new CategoryGroupToolbarWidget(m_categoryChrome);
    m_groupToolbar->setObjectName(QStringLiteral("categoryGroupToolbarWidget"));
    m_groupToolbar->setVisible(true);
    m_categoryScrollArea = new QScrollArea(m_categoryChrome);
    m_categoryScrollArea->setObjectName(QStringLiteral("categoryScrollArea"));
    m_categoryScrollArea->setFrameShape(QFrame::NoFrame);
    m_categoryScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_categoryScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_categoryScrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_categoryScrollArea->setAttribute(Qt::WA_StyledBackground, true);

    m_categoryScrollInner = new QWidget(m_categoryScrollArea->viewport());
    m_categoryScrollInner->setObjectName(QStringLiteral("categoryScrollInnerHeader"));
    m_categoryScrollInner->setAttribute(Qt::WA_StyledBackground, true);
    fillWindowWhite(m_categoryScrollInner, QColor(QStringLiteral("#FFFFFF")));
    auto *innerLayout = new QHBoxLayout(m_categoryScrollInner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->setSpacing(0);
    m_categoryScrollArea->setWidget(m_categoryScrollInner);
    m_categoryScrollArea->setWidgetResizable(true);
    m_categoryScrollInner->installEventFilter(this);

    m_categoryTabs = new MultiLineCategoryTabs(m_categoryScrollInner);
    m_categoryTabs->setEmbeddedInChrome(true);
    m_categoryTabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    innerLayout->addWidget(m_categoryTabs, 1);
    m_categoryScrollInner->setStyleSheet(QStringLiteral("border: none;"));
    m_categoryScrollArea->viewport()->setAttribute(Qt::WA_StyledBackground, true);
    fillWindowWhite(m_categoryScrollArea->viewport(), QColor(QStringLiteral("#FFFFFF")));

    m_categoryChrome->setChromeWidgets(m_groupToolbar, m_categoryScrollArea);
    mainLayout->addWidget(m_categoryChrome, 0);

    m_contentStack = new QStackedWidget(mainPanel);
    applyWhiteSurface(m_contentStack);
    createSearchPage();
    mainLayout->addWidget(m_contentStack, 1);

    // The phrase strip below the stack; its previews are the window's.
    auto *window = qobject_cast<MainWindow *>(m_mainWindow);
    m_frequentPhrasePanel =
        new MainWindowFrequentPhrasePanel(window ? window->scriptController() : nullptr, mainPanel);
    if (window && window->previewManager()) {
        ScriptPreviewManager *previews = window->previewManager();
        connect(m_frequentPhrasePanel, &MainWindowFrequentPhrasePanel::previewRequested, previews,
                [previews](const QString &html, const QPoint &globalPos, int scriptId, QWidget *anchor) {
                    previews->onScriptPreviewRequested(html, globalPos, scriptId, nullptr, anchor);
                });
        connect(m_frequentPhrasePanel, &MainWindowFrequentPhrasePanel::previewCloseRequested, previews,
                &ScriptPreviewManager::onScriptPreviewClosed);
    }
    mainLayout->addWidget(m_frequentPhrasePanel, 0);

    m_contentStack->setCurrentIndex(0);
    setupToolbarIcons();
    setupConnections();
}

void UIManager::createSearchPage()
{
    m_searchPage = new QWidget;
    applyWhiteSurface(m_searchPage);
    m_searchPageLayout = new QVBoxLayout(m_searchPage);
    m_searchPageLayout->setContentsMargins(0, 0, 0, 0);
    m_searchPageLayout->setSpacing(0);

    m_toolbar = new QWidget(m_searchPage);
    auto *toolbarLayout = new QHBoxLayout(m_toolbar);
    toolbarLayout->setContentsMargins(0, 0, 0, 5);
    toolbarLayout->setSpacing(2);

    m_searchInput = new QLineEdit(m_toolbar);
    m_aiSemanticSearchButton = new QPushButton(QString(), m_toolbar);
    m_aiSemanticSearchButton->setObjectName(QStringLiteral("searchToolbarAiSemanticButton"));
    m_toolbarSeparators[0] = new QFrame(m_toolbar);
    m_refreshButton = new QPushButton(QString(), m_toolbar);
    m_toolbarSeparators[1] = new QFrame(m_toolbar);
    m_addScriptButton = new QPushButton(QString(), m_toolbar);
    m_addScriptButton->setObjectName(QStringLiteral("addScriptButton"));
    // The settings and help buttons live in the status bar, which places and
    // shows them; until then they stay hidden.
    m_settingsButton = new QPushButton(QString(), m_mainWindow);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setVisible(false);
    m_helpButton = new QPushButton(QString(), m_mainWindow);
    m_helpButton->setObjectName(QStringLiteral("helpButton"));
    m_helpButton->setVisible(false);
    m_bookmarkButton = new BookmarkButton(m_toolbar);
    m_bookmarkListPopup = new BookmarkListPopup(m_mainWindow);

    m_searchInput->setPlaceholderText(tr("搜索话术..."));
    m_searchInput->setFixedHeight(30);
    m_searchInput->setFocusPolicy(Qt::ClickFocus);
    m_searchInput->setClearButtonEnabled(true);
    m_searchInput->setContextMenuPolicy(Qt::CustomContextMenu);
    m_searchInput->installEventFilter(this);

    m_aiSemanticSearchButton->setFixedSize(24, 30);
    m_aiSemanticSearchButton->setCursor(Qt::PointingHandCursor);
    m_aiSemanticSearchButton->setFocusPolicy(Qt::NoFocus);
    m_aiSemanticSearchButton->setToolTip(tr("AI 语义搜索 — 按顾客问法理解并匹配最相关话术"));

    for (QFrame *separator : m_toolbarSeparators) {
        separator->setFixedSize(1, 24);
        separator->setFrameShape(QFrame::NoFrame);
        separator->setLineWidth(0);
        separator->setMidLineWidth(0);
        separator->setStyleSheet(QStringLiteral("QFrame {  background-color: #E9EBF1;}"));
    }

    m_refreshButton->setFixedSize(24, 30);
    m_addScriptButton->setFixedSize(32, 30);
    m_settingsButton->setFixedSize(24, 24);
    m_settingsButton->setIconSize(QSize(18, 18));
    m_helpButton->setFixedSize(24, 24);
    m_helpButton->setIconSize(QSize(18, 18));

    m_refreshButton->setToolTip(tr("从云端同步所有分类和话术（智能增量更新）"));
    m_addScriptButton->setToolTip(tr("添加话术"));
    m_settingsButton->setToolTip(tr("设置"));
    m_helpButton->setToolTip(tr("使用指南"));

    toolbarLayout->addWidget(m_bookmarkButton);
    toolbarLayout->addSpacing(4);
    toolbarLayout->addWidget(m_searchInput, 1);
    toolbarLayout->addWidget(m_aiSemanticSearchButton);
    toolbarLayout->addWidget(m_toolbarSeparators[0]);
    toolbarLayout->addWidget(m_refreshButton);
    toolbarLayout->addWidget(m_toolbarSeparators[1]);
    toolbarLayout->addWidget(m_addScriptButton);

    m_toolbar->setObjectName(QStringLiteral("toolbarWidget"));
    m_toolbar->setStyleSheet(QStringLiteral(
        "QWidget#toolbarWidget {    border-top: none;    border-bottom: 1px solid #EFF1F6;    border-left: none;"
        "    border-right: none;    background-color: #FFFFFF;}"));
    m_toolbar->setVisible(AppSettings::instance().searchToolbarVisible());

    m_searchPageLayout->addWidget(m_toolbar, 0);
    createScriptScrollArea();
    m_searchPageLayout->addWidget(scriptScrollArea(), 1);
    m_contentStack->addWidget(m_searchPage);
    updateAiSemanticButtonStyle();
}

void UIManager::createScriptScrollArea()
{
    auto *area = new QScrollArea;
    m_scriptScrollArea = area;
    area->setObjectName(QStringLiteral("scriptScrollArea"));
    applyWhiteSurface(area);

    m_scriptListContainer = new QWidget;
    applyWhiteSurface(m_scriptListContainer);
    m_scriptListLayout = new QVBoxLayout(m_scriptListContainer);
    m_scriptListLayout->setContentsMargins(0, 0, 0, 0);
    m_scriptListLayout->setSpacing(1);
    m_scriptListContainer->setStyleSheet(QStringLiteral(
        "ScriptListItem { background-color: transparent; border: none; }"
        "ScriptListItem[itemState=\"hovered\"] { background-color: #F5F6FA; }"
        "ScriptListItem[itemState=\"selected\"] { background-color: #DFE6FC; }"
        "ScriptListItem[itemState=\"selected\"] QLabel { color: #2B3140; }"
        "ScriptListItem QPushButton#sendButton, ScriptListItem QPushButton#expandButton { background: transparent; "
        "border: none; }"
        "ScriptListItem QPushButton#sendButton:hover { background-color: #E9EFFE; border-radius: 3px; }"
        "ScriptListItem QPushButton#expandButton:hover { background-color: #E8F5E9; border-radius: 3px; }"));

    area->setWidget(m_scriptListContainer);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setFrameShape(QFrame::NoFrame);
    area->setStyleSheet(QStringLiteral(
        "QScrollArea#scriptScrollArea { background-color: #FFFFFF; border: none; }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; border: none; }"
        "QScrollBar::handle:vertical { background: transparent; min-height: 40px; border-radius: 3px; }"
        "QScrollBar[scriptReveal=\"true\"]::handle:vertical { background: rgba(0, 0, 0, 50); }"
        "QScrollBar[scriptReveal=\"true\"]::handle:vertical:hover { background: rgba(0, 0, 0, 100); }"
        "QScrollBar[scriptReveal=\"true\"]::handle:vertical:pressed { background: rgba(0, 0, 0, 140); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical, QScrollBar::add-page:vertical, "
        "QScrollBar::sub-page:vertical { background: none; height: 0; border: none; }"));

    area->setMouseTracking(true);
    applyWhiteSurface(area->viewport());
    area->viewport()->setMouseTracking(true);
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setScriptScrollBarRevealed(false);
    // The property starts out false explicitly so the style sheet's selector
    // sees a defined value.
    area->verticalScrollBar()->setProperty("scriptReveal", false);
    QScrollBar *bar = area->verticalScrollBar();
    bar->installEventFilter(this);
    m_scriptViewport = area->viewport();
    m_scriptScrollBar = bar;
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (QScrollArea *a = scriptScrollArea())
            a->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        updateScriptScrollBarReveal();
    });
}

void UIManager::setupToolbarIcons()
{
    if (m_aiSemanticSearchButton) {
        m_aiSemanticSearchButton->setIcon(QIcon(QStringLiteral(":/icons/ai_semantic_search.svg")));
        m_aiSemanticSearchButton->setIconSize(QSize(16, 16));
        m_aiSemanticSearchButton->setText(QString());
    }
    if (m_refreshButton) {
        m_refreshButton->setIcon(iconFromSvg(kRefreshIconSvg));
        m_refreshButton->setText(QString());
    }
    if (m_addScriptButton) {
        m_addScriptButton->setIcon(iconFromSvg(kPlusIconSvg));
        m_addScriptButton->setText(QString());
        m_addScriptButton->setObjectName(QStringLiteral("addScriptButton"));
    }
    if (m_settingsButton) {
        m_settingsButton->setIcon(QIcon(QStringLiteral(":/icons/settings.svg")));
        m_settingsButton->setText(QString());
    }
    if (m_helpButton) {
        m_helpButton->setIcon(QIcon(QStringLiteral(":/icons/question.svg")));
        m_helpButton->setText(QString());
    }
    retranslateUi();
}

// ---------------------------------------------------------------- search toolbar

void UIManager::setupConnections()
{
    if (m_searchInput) {
        connect(m_searchInput, &QLineEdit::customContextMenuRequested, this, &UIManager::onSearchContextMenu);
        connect(m_searchInput, &QLineEdit::textChanged, this, &UIManager::onSearchTextChanged);
        connect(m_searchInput, &QLineEdit::returnPressed, this, &UIManager::onSearchReturnPressed);
    }
    if (m_aiSemanticSearchButton)
        connect(m_aiSemanticSearchButton, &QPushButton::clicked, this, &UIManager::onAiSemanticSearchClicked);
    if (m_bookmarkButton)
        connect(m_bookmarkButton, &BookmarkButton::showBookmarkListRequested, this,
                &UIManager::onShowBookmarkListRequested);
    if (m_bookmarkListPopup)
        connect(m_bookmarkListPopup, &BookmarkListPopup::bookmarkClicked, this,
                &UIManager::bookmarkNavigationRequested);
    if (m_addScriptButton)
        connect(m_addScriptButton, &QPushButton::clicked, this, &UIManager::addScriptRequested);
    if (m_refreshButton)
        connect(m_refreshButton, &QPushButton::clicked, this, &UIManager::refreshRequested);
    // The settings and help buttons are connected by the status bar set-up,
    // together with the settings window and the help page they open.
    if (CloudService *cloud = CloudService::instance())
        connect(cloud, &CloudService::accountContextUpdated, this, &UIManager::updateReadOnlyStatus);
}

void UIManager::onSearchTextChanged(const QString &text)
{
    updateAiSemanticButtonStyle();
    const bool previousBlank = isBlank(m_lastSearchText);
    m_lastSearchText = text;
    if (!isBlank(text)) {
        emit searchInputChanged(text);
        return;
    }
    if (previousBlank && m_searchInput && m_searchInput->hasFocus()) {
        // Spaces typed into an empty input re-open the history instead.
        scheduleSearchReopen();
        return;
    }
    emit clearSearchRequested();
}

void UIManager::onSearchReturnPressed()
{
    if (!m_searchInput)
        return;
    const QString text = m_searchInput->text().trimmed();
    if (!text.isEmpty())
        emit searchRequested(text);
}

void UIManager::onAiSemanticSearchClicked()
{
    if (m_semanticSearchBusy || !m_searchInput)
        return;
    const QString text = m_searchInput->text().trimmed();
    if (text.isEmpty()) {
        showFloatingTip(m_mainWindow, tr("请输入要搜索的顾客问法"), 2500);
        return;
    }
    showSearchView();
    emit aiSemanticSearchRequested(text);
}

void UIManager::setSemanticSearchBusy(bool busy)
{
    m_semanticSearchBusy = busy;
    if (m_aiSemanticSearchButton)
        m_aiSemanticSearchButton->setEnabled(!busy);
}

void UIManager::updateAiSemanticButtonStyle()
{
    if (!m_aiSemanticSearchButton)
        return;
    const bool hasText = m_searchInput && !isBlank(m_searchInput->text());
    m_aiSemanticSearchButton->setStyleSheet(hasText ? aiSemanticActiveStyle() : QString());
}

void UIManager::onSearchContextMenu(const QPoint &position)
{
    m_rightClickPending = true;
    m_contextMenuOpen = true;
    dismissSearchHistoryIfEmpty();
    showLineEditContextMenu(m_searchInput, position);
    m_rightClickPending = false;
    m_contextMenuOpen = false;
}

void UIManager::dismissSearchHistoryIfEmpty()
{
    if (m_searchInput && isBlank(m_searchInput->text()))
        emit dismissSearchHistoryRequested();
}

void UIManager::scheduleSearchReopen()
{
    if (!m_searchInput || m_searchReopenPending)
        return;
    m_searchReopenPending = true;
    QTimer::singleShot(0, this, [this] {
        m_searchReopenPending = false;
        if (!m_searchInput || !m_searchInput->hasFocus() || m_rightClickPending || m_contextMenuOpen)
            return;
        if (m_searchInput->isVisible())
            m_searchInput->repaint();
        showSearchView();
        emit searchReopenRequested();
    });
}

bool UIManager::handleSearchInputEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        const auto *focus = static_cast<QFocusEvent *>(event);
        if (focus->reason() == Qt::ActiveWindowFocusReason && m_focusLostToDeactivation) {
            // Coming back to the window does not re-open the history.
            m_focusLostToDeactivation = false;
            m_searchInput->clearFocus();
            break;
        }
        m_focusLostToDeactivation = false;
        if (m_contextMenuOpen) {
            m_contextMenuOpen = false;
            break;
        }
        if (m_rightClickPending)
            break;
        scheduleSearchReopen();
        break;
    }
    case QEvent::FocusOut: {
        const auto *focus = static_cast<QFocusEvent *>(event);
        m_focusLostToDeactivation = focus->reason() == Qt::ActiveWindowFocusReason;
        if (m_rightClickPending || focus->reason() == Qt::PopupFocusReason)
            break;
        if (focus->reason() != Qt::ActiveWindowFocusReason
            && isInsideSearchHistoryOverlay(QApplication::widgetAt(QCursor::pos())))
            break;
        dismissSearchHistoryIfEmpty();
        break;
    }
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            dismissSearchHistoryIfEmpty();
            m_searchInput->clearFocus();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            m_rightClickPending = true;
            dismissSearchHistoryIfEmpty();
        } else if (mouse->button() == Qt::LeftButton && m_searchInput->hasFocus()) {
            if (!isBlank(m_searchInput->text()))
                scheduleSearchReopen();
            else
                emit emptySearchRepeatClickRequested();
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void UIManager::updateReadOnlyStatus()
{
    if (!m_addScriptButton)
        return;
    const CloudService *cloud = CloudService::instance();
    if (cloud && cloud->isTeamOnlyMember()) {
        m_addScriptButton->setEnabled(false);
        m_addScriptButton->setToolTip(tr("您当前处于团队同步模式，无法添加话术"));
    } else {
        m_addScriptButton->setEnabled(true);
        m_addScriptButton->setToolTip(tr("添加话术"));
    }
}

void UIManager::updateBookmarkList(const QList<Script> &bookmarks)
{
    if (m_bookmarkListPopup)
        m_bookmarkListPopup->setBookmarks(bookmarks);
}

void UIManager::onShowBookmarkListRequested()
{
    if (!m_bookmarkButton || !m_bookmarkListPopup)
        return;
    const QPoint below = m_bookmarkButton->mapToGlobal(QPoint(0, 0)) + QPoint(0, m_bookmarkButton->height() + 2);
    m_bookmarkListPopup->showAt(below);
}

// ---------------------------------------------------------------- event filter

bool UIManager::eventFilter(QObject *watched, QEvent *event)
{
    if (m_searchInput && watched == m_searchInput) {
        if (handleSearchInputEvent(event))
            return true;
        return QObject::eventFilter(watched, event);
    }

    if (m_categoryScrollInner && watched == m_categoryScrollInner) {
        if ((event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            && !m_categoryScrollLimitApplying && !m_categoryScrollLimitPending)
            updateCategoryScrollLimit();
        return QObject::eventFilter(watched, event);
    }

    // Compared as objects only: while the area is being destroyed it and its
    // children still send events here, and it must not be called then.
    if (watched && (watched == m_scriptScrollArea || watched == m_scriptViewport || watched == m_scriptScrollBar)) {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
        case QEvent::HoverMove:
            updateScriptScrollBarReveal();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- script list scroll bar

QScrollArea *UIManager::scriptScrollArea() const
{
    // Null once the area is gone and while it is being destroyed (its type
    // is then a plain widget's).
    return qobject_cast<QScrollArea *>(m_scriptScrollArea.data());
}

void UIManager::setScriptScrollBarRevealed(bool on)
{
    QScrollArea *area = scriptScrollArea();
    if (!area || on == m_scriptScrollBarRevealed)
        return;
    m_scriptScrollBarRevealed = on;
    QScrollBar *bar = area->verticalScrollBar();
    bar->setProperty("scriptReveal", on);
    bar->style()->unpolish(bar);
    bar->style()->polish(bar);
    bar->update();
}

void UIManager::updateScriptScrollBarReveal()
{
    bool reveal = false;
    QScrollArea *area = scriptScrollArea();
    if (area && area->isVisible()) {
        QScrollBar *bar = area->verticalScrollBar();
        if (bar && bar->maximum() >= 1) {
            const QPoint cursor = QCursor::pos();
            bool over = false;
            for (QWidget *w = QApplication::widgetAt(cursor); w; w = w->parentWidget()) {
                if (w == area || w == area->viewport()) {
                    over = true;
                    break;
                }
            }
            reveal = over && area->rect().contains(area->mapFromGlobal(cursor));
        }
    }
    setScriptScrollBarRevealed(reveal);
}

// ---------------------------------------------------------------- category strip height

CategoryManager *UIManager::categoryManager() const
{
    return m_mainWindow ? m_mainWindow->findChild<CategoryManager *>(QString(), Qt::FindDirectChildrenOnly)
                        : nullptr;
}

void UIManager::updateCategoryScrollLimit()
{
    if (m_categoryScrollLimitPending)
        return;
    m_categoryScrollLimitPending = true;
    QTimer::singleShot(0, this, [this] {
        m_categoryScrollLimitPending = false;
        applyCategoryScrollLimitNow();
    });
}

void UIManager::applyCategoryScrollLimitNow()
{
    if (!m_categoryScrollArea || !m_mainWindow || !m_categoryTabs || !m_categoryScrollInner || !categoryManager())
        return;
    m_categoryScrollLimitApplying = true;

    const int minimum = MultiLineCategoryTabs::tabRowHeight() + 2;
    int w = qMax(m_categoryTabs->width(), m_categoryScrollArea->viewport()->width());
    if (2 * w < m_mainWindow->width())
        w = m_mainWindow->width();
    if (w < 1)
        w = 1;
    const int h = qMax(minimum, m_categoryTabs->preferredHeightForWidth(w));

    auto pinned = [h](QWidget *widget) { return widget->minimumHeight() == h && widget->maximumHeight() == h; };
    const bool unchanged = w == m_lastStripWidth && h == m_lastStripHeight && pinned(m_categoryScrollArea)
                           && pinned(m_categoryScrollInner) && pinned(m_categoryTabs);
    if (!unchanged) {
        m_lastStripWidth = w;
        m_lastStripHeight = h;
        for (QWidget *widget : {static_cast<QWidget *>(m_categoryScrollArea), m_categoryScrollInner,
                                static_cast<QWidget *>(m_categoryTabs)}) {
            widget->setMinimumHeight(h);
            widget->setMaximumHeight(h);
        }
    }
    m_categoryScrollLimitApplying = false;
}

// ---------------------------------------------------------------- content pages

void UIManager::ensureAssistantPage()
{
    if (m_assistantPage)
        return;
    QElapsedTimer timer;
    timer.start();
    createAssistantPage();
    qInfo().noquote() << "UIManager: AI助手界面惰性创建完成，elapsed =" << timer.elapsed() << "ms";
}

void UIManager::createAssistantPage()
{
    m_assistantPage = new QWidget;
    applyWhiteSurface(m_assistantPage);
    m_assistantLayout = new QVBoxLayout(m_assistantPage);
    m_assistantLayout->setContentsMargins(0, 0, 0, 0);
    m_assistantLayout->setSpacing(0);
    m_assistantWidget = new AIAssistantWidget;
    applyWhiteSurface(m_assistantWidget);
    connect(m_assistantWidget, &AIAssistantWidget::generateRequested, this, &UIManager::aiGenerateRequested);
    m_assistantLayout->addWidget(m_assistantWidget, 0);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::NoFrame);
    divider->setStyleSheet(QStringLiteral("background-color: #EFF1F6;"));
    divider->setFixedHeight(1);
    m_assistantLayout->addWidget(divider);
    m_contentStack->addWidget(m_assistantPage);
}

void UIManager::showAIAssistantView()
{
    QScrollArea *area = scriptScrollArea();
    if (!m_contentStack || !area)
        return;
    ensureAssistantPage();
    if (!m_assistantPage || !m_assistantLayout)
        return;
    if (area->parentWidget() != m_assistantPage) {
        area->setParent(m_assistantPage);
        m_assistantLayout->addWidget(area, 1);
    }
    area->setMaximumHeight(QWIDGETSIZE_MAX);
    m_assistantLayout->setStretchFactor(m_assistantWidget, 0);
    m_assistantLayout->setStretchFactor(area, 1);
    area->show();
    if (m_scriptListContainer)
        m_scriptListContainer->show();
    emit clearScriptListRequested();
    m_contentStack->setCurrentWidget(m_assistantPage);
    m_assistantPage->show();
    if (m_assistantWidget->inputEdit())
        m_assistantWidget->inputEdit()->setFocus(Qt::OtherFocusReason);
    if (m_frequentPhrasePanel)
        m_frequentPhrasePanel->setViewVisible(false);
}

void UIManager::showSearchView()
{
    QScrollArea *area = scriptScrollArea();
    if (!m_contentStack || !area)
        return;
    if (area->parentWidget() != m_searchPage) {
        area->setParent(m_searchPage);
        m_searchPageLayout->addWidget(area, 1);
        area->show();
    }
    m_contentStack->setCurrentIndex(0);
    if (m_assistantPage)
        m_assistantPage->hide();
    if (m_frequentPhrasePanel)
        m_frequentPhrasePanel->setViewVisible(true);
}

bool UIManager::isAIAssistantViewActive() const
{
    return m_contentStack && m_assistantPage && m_contentStack->currentWidget() == m_assistantPage;
}

// ---------------------------------------------------------------- window visibility

void UIManager::showWindow()
{
    auto *window = qobject_cast<MainWindow *>(m_mainWindow);
    if (!window) {
        qWarning().noquote() << "[Tray] showWindow called but mainWindow is null";
        return;
    }
    const bool wasHiddenOrMinimized = !window->isVisible() || window->isMinimized();
    if (window->isSideDockAttached()) {
        qInfo().noquote() << "[Tray] showWindow - 侧边吸附中，跳过抢前台，wasHiddenOrMinimized =" << wasHiddenOrMinimized;
        window->prepareForTrayRestore();
        return;
    }
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (window->isMinimized())
        window->showNormal();
    else if (window->isHidden())
        window->show();
    window->prepareForTrayRestore();
    window->resumeEdgeAutoHide();
    window->raise();
    window->activateWindow();
}

void UIManager::hideWindow()
{
    auto *window = qobject_cast<MainWindow *>(m_mainWindow);
    if (!window) {
        if (m_mainWindow)
            m_mainWindow->hide();
        return;
    }
    window->suspendEdgeAutoHide();
    window->hide();
}

void UIManager::quitApp()
{
    if (qApp->property("forceQuit").toBool())
        return;
    qApp->setProperty("forceQuit", true);
    if (auto *window = qobject_cast<MainWindow *>(m_mainWindow)) {
        // No icon may stay in the notification area after the program ends.
        if (TrayController *tray = window->trayController(); tray && tray->trayIcon())
            tray->trayIcon()->hide();
        window->suspendEdgeAutoHide();
        window->hide();
    } else if (m_mainWindow) {
        m_mainWindow->hide();
    }
    QCoreApplication::quit();
}

void UIManager::setupStatusBar()
{
    const QString style = QStringLiteral(
        "QPushButton {    background-color: transparent;    border: none;    border-radius: 6px;    padding: 2px;}"
        "QPushButton:hover {    background-color: #E9EFFE;}QPushButton:pressed {    background-color: #E1E8FD;}"
        "QPushButton:checked {    background-color: #E9EFFE;}");
    if (!m_mainWindow)
        return;
    if (!m_autoReplySwitch) {
        m_autoReplySwitch = new AutoReplySwitch(m_mainWindow, this);
        m_autoReplySwitch->button()->setStyleSheet(style);
        m_autoReplySwitch->button()->setCursor(Qt::PointingHandCursor);
        m_mainWindow->statusBar()->addPermanentWidget(m_autoReplySwitch->button(), 0);
        m_autoReplySwitch->button()->show();
        if (auto *window = qobject_cast<MainWindow *>(m_mainWindow); window && window->autoReplyStatusLine())
            connect(m_autoReplySwitch, &AutoReplySwitch::noPlatformEnabled, window->autoReplyStatusLine(),
                    &AutoReplyStatusLine::onAutoReplyNoPlatformEnabled);
        syncAutoReplyButtonState();
    }
    for (QPushButton *button : {m_settingsButton, m_helpButton}) {
        if (!button)
            continue;
        button->setStyleSheet(style);
        button->setCursor(Qt::PointingHandCursor);
        m_mainWindow->statusBar()->addPermanentWidget(button, 0);
        button->show();
    }
    if (m_settingsButton)
        connect(m_settingsButton, &QPushButton::clicked, this, [this] { openSettings(-1); });
    if (m_helpButton) {
        connect(m_helpButton, &QPushButton::clicked, this, [] {
            const QUrl base(ServerConfig::instance()->webBaseUrl().trimmed());
            const QUrl help = base.resolved(QUrl(QStringLiteral("help")));
            if (help.isValid())
                QDesktopServices::openUrl(help);
        });
    }
}

// ---------------------------------------------------------------- settings glue

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString UIManager::buildDockConfigSignature()
{
    const AppSettings &s = AppSettings::instance();
    QStringList items{s.dockSide(), flag(s.dockSearchbarEnabled()), flag(s.dockSideFollowTargetVisibility()),
                      flag(s.dockFrequentPhrasesEnabled())};
    // Every client with a dock switch, so a change of any one of them counts.
    for (const QString &key : AppSettings::dockAppKeys())
        items << flag(s.isDockAppEnabled(key));
    return items.join(QLatin1Char('|'));
}

QString UIManager::buildDockHotkeyConfigSignature()
{
    const AppSettings &s = AppSettings::instance();
    return QStringList{flag(s.dockSearchbarEnabled()), s.dockSearchBarActivateHotkey(), s.dockAiRecommendHotkey(),
                       s.windowToggleHotkey(), s.topEdgeAutoHideHotkey()}
        .join(QLatin1Char('|'));
}

QString UIManager::buildGeneralConfigSignature()
{
    const AppSettings &s = AppSettings::instance();
    const FileBrowserSettings *files = FileBrowserSettings::instance();
    return QStringList{flag(s.showListNumbers()),
                       flag(s.bookmarkParticipatesInListNumbers()),
                       flag(s.scriptSingleLineDisplay()),
                       flag(s.scriptHoverPreviewEnabled()),
                       QString::number(s.listFontSize()),
                       QString::number(s.categoryTabTextChars()),
                       flag(s.effectiveAutoSend()),
                       flag(s.frequentPhraseAutoSend()),
                       flag(s.clipHistoryEnabled()),
                       flag(s.searchToolbarVisible()),
                       flag(files->isEnabled()),
                       flag(files->isTwoColumns()),
                       QString::number(s.scriptTitleWidthPercent())}
        .join(QLatin1Char('|'));
}

void UIManager::refreshConfigSignatures()
{
    m_dockConfigSignature = buildDockConfigSignature();
    m_dockHotkeyConfigSignature = buildDockHotkeyConfigSignature();
    m_generalConfigSignature = buildGeneralConfigSignature();
}

SettingsDialog *UIManager::settingsDialog() const
{
    return m_settingsDialog.data();
}

void UIManager::openSettings(int pageIndex)
{
    // onSettingsChanged compares against the state when the window opened.
    refreshConfigSignatures();
    qInfo().noquote() << "UIManager::openSettings - pageIndex =" << pageIndex;
    emit settingsWindowRequested(pageIndex);
    const auto activateLater = [this] {
        QPointer<SettingsDialog> dialog = m_settingsDialog;
        QTimer::singleShot(0, this, [dialog] {
            if (dialog)
                dialog->activateWindow();
        });
    };
    if (m_settingsDialog) {
        if (pageIndex >= 0)
            m_settingsDialog->setCurrentCategory(pageIndex);
        centerDialogOnMainWindow(m_settingsDialog);
        m_settingsDialog->show();
        m_settingsDialog->raise();
        activateLater();
        return;
    }
    auto *window = qobject_cast<MainWindow *>(m_mainWindow);
    // The auto-reply page edits the session's manager; it does not watch
    // while its settings change.
    AutoReplyManager *autoReply = getEffectiveAutoReplyManager();
    pauseAutoReplyForSettings();
    auto *dialog = new SettingsDialog(m_mainWindow, autoReply, window ? window->scriptController() : nullptr);
    m_settingsDialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    if (pageIndex >= 0)
        dialog->setCurrentCategory(pageIndex);
    connect(dialog, &SettingsDialog::settingsChanged, this, &UIManager::onSettingsChanged);
    connect(dialog, &SettingsDialog::globalHotkeyEnabledChanged, this, &UIManager::globalHotkeyEnabledChanged);
    connect(dialog, &QDialog::finished, this, [this, autoReply = QPointer<AutoReplyManager>(autoReply)] {
        m_settingsDialog = nullptr;
        resumeAutoReplyAfterSettings(autoReply);
    });
    centerDialogOnMainWindow(dialog);
    dialog->open();
    dialog->raise();
    activateLater();
}

void UIManager::onSettingsChanged()
{
    const auto changed = [](QString &stored, const QString &now) {
        if (stored == now)
            return false;
        stored = now;
        return true;
    };
    const bool dockChanged = changed(m_dockConfigSignature, buildDockConfigSignature());
    const bool hotkeyChanged = changed(m_dockHotkeyConfigSignature, buildDockHotkeyConfigSignature());
    const bool generalChanged = changed(m_generalConfigSignature, buildGeneralConfigSignature());
    const auto text = [](bool value) { return value ? "true" : "false"; };
    qInfo().noquote() << "UIManager::onSettingsChanged - dockConfigChanged =" << text(dockChanged)
                      << ", dockHotkeyConfigChanged =" << text(hotkeyChanged)
                      << ", generalConfigChanged =" << text(generalChanged);

    if (auto *window = qobject_cast<MainWindow *>(m_mainWindow)) {
        if (window->dockManager() && dockChanged) {
            qInfo().noquote() << "UIManager::onSettingsChanged - rechecking dock configuration";
            window->dockManager()->reloadSettings();
        }
        if (hotkeyChanged) {
            qInfo().noquote() << "UIManager::onSettingsChanged - refreshing feature hotkeys on window";
            window->refreshDockSearchBarHotkey();
        }
    } else {
        qWarning().noquote() << "UIManager::onSettingsChanged - Main window is null!";
    }

    if (!generalChanged)
        return;
    if (m_frequentPhrasePanel) {
        m_frequentPhrasePanel->reload();
        m_frequentPhrasePanel->setEnabledInSettings(m_frequentPhrasePanel->isEnabledInSettings());
    }
    qInfo().noquote() << "UIManager::onSettingsChanged - applying general settings to all windows";
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        auto *other = qobject_cast<MainWindow *>(widget);
        if (other && other->uiManager())
            other->uiManager()->applyGeneralSettingsFromStorage();
    }
}

void UIManager::applyGeneralSettingsFromStorage()
{
    const AppSettings &s = AppSettings::instance();
    const auto text = [](bool value) { return value ? "true" : "false"; };
    qInfo().noquote() << "UIManager::applyGeneralSettingsFromStorage - showListNumbers =" << text(s.showListNumbers())
                      << ", singleLineDisplay =" << text(s.scriptSingleLineDisplay())
                      << ", hoverPreviewEnabled =" << text(s.scriptHoverPreviewEnabled())
                      << ", listFontSize =" << s.listFontSize();
    if (m_groupToolbar)
        m_groupToolbar->applyFontScale();
    if (m_categoryTabs)
        m_categoryTabs->applyFontScale();
    emit settingsApplied(s.showListNumbers());
    emit scriptDisplaySettingsApplied();
    updateCategoryScrollLimit();
    if (m_toolbar)
        m_toolbar->setVisible(s.searchToolbarVisible());
}

void UIManager::retranslateUi()
{
    if (m_searchInput)
        m_searchInput->setPlaceholderText(tr("搜索话术..."));
    if (m_aiSemanticSearchButton && !m_semanticSearchBusy)
        m_aiSemanticSearchButton->setToolTip(tr("AI 语义搜索 — 按顾客问法理解并匹配最相关话术"));
    if (m_refreshButton)
        m_refreshButton->setToolTip(tr("从云端同步所有分类和话术（智能增量更新）"));
    updateReadOnlyStatus();
    if (m_settingsButton)
        m_settingsButton->setToolTip(tr("设置"));
    if (m_helpButton)
        m_helpButton->setToolTip(tr("使用指南"));
    if (m_autoReplySwitch)
        m_autoReplySwitch->retranslate();
    // The tray texts are retranslated by the tray itself.
}

void UIManager::applyDeferredStyleSheet()
{
    if (m_globalStyleApplied)
        return;
    QElapsedTimer timer;
    timer.start();
    applyGlobalStyleSheet();
    qInfo().noquote() << "UIManager::applyDeferredStyleSheet - 样式应用完成，elapsed =" << timer.elapsed() << "ms";
}

bool UIManager::togglePhraseStrip()
{
    if (!m_frequentPhrasePanel)
        return AppSettings::instance().mainFrequentPhrasesPanelEnabled();
    const bool shown = !m_frequentPhrasePanel->isEnabledInSettings();
    m_frequentPhrasePanel->setEnabledInSettings(shown);
    return shown;
}
