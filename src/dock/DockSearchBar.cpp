#include "dock/DockSearchBar.h"

#include "ai/AssistRecommendedScripts.h"
#include "ai/DockChatRead.h"
#include "core/AppSettings.h"
#include "core/CustomMessageBox.h"
#include "core/Global.h"
#include "core/KeywordMatch.h"
#include "core/Translations.h"
#include "dock/DockBarWidgets.h"
#include "dock/DockLibrary.h"
#include "dock/GlobalHotkeyManager.h"
#include "platform/Platform.h"
#include "platform/Timer.h"
#include "platform/Win32Constants.h"
#include "sending/ScriptController.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"
#include "ui/panels/ScriptResultModel.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace p = tivra::platform;
namespace w32 = tivra::platform::w32;

namespace {

// The bar's row roles are the result model's.
static_assert(int(DockSearchBar::ScriptIdRole) == ScriptResultModel::ScriptIdRole
              && int(DockSearchBar::SendTextRole) == ScriptResultModel::PlainTextRole
              && int(DockSearchBar::TitleColorRole) == ScriptResultModel::TitleColorRole
              && int(DockSearchBar::TitleRole) == ScriptResultModel::TitleRole
              && int(DockSearchBar::ImagesRole) == ScriptResultModel::ImageFilesRole
              && int(DockSearchBar::MatchFlagsRole) == ScriptResultModel::MatchFlagsRole
              && int(DockSearchBar::SourceRole) == ScriptResultModel::BadgeRole
              && int(DockSearchBar::TextColorRole) == ScriptResultModel::TitleTextColorRole
              && int(DockSearchBar::AttachmentRole) == ScriptResultModel::AttachmentRole
              && int(DockSearchBar::HotkeyRole) == ScriptResultModel::HotkeyRole);

constexpr int kSearchRowHeight = 42;
constexpr int kMaxResultArea = 300;
constexpr int kDockPageSize = 16;
constexpr int kHistoryLimit = 20;

DockSearchBar::TextPrompt &textPrompt()
{
    static DockSearchBar::TextPrompt prompt;
    return prompt;
}

DockSearchBar::PipelineRunner &pipelineRunner()
{
    static DockSearchBar::PipelineRunner runner;
    return runner;
}

// One line per phrase; equal texts mean an unchanged list.
QString phrasesSignature(const QList<FrequentPhrase> &phrases)
{
    QStringList lines;
    for (const FrequentPhrase &ph : phrases)
        lines << QStringLiteral("%1:%2:%3").arg(ph.id).arg(ph.sortOrder).arg(ph.content);
    return lines.join(QLatin1Char('\n'));
}

bool isInside(const QObject *object, const QWidget *container)
{
    for (const QObject *o = object; o; o = o->parent()) {
        if (o == container)
            return true;
    }
    return false;
}

} // namespace

void DockSearchBar::setTextPromptForTesting(TextPrompt prompt) { textPrompt() = std::move(prompt); }

void DockSearchBar::setPipelineRunnerForTesting(PipelineRunner runner) { pipelineRunner() = std::move(runner); }

DockSearchBar::DockSearchBar(ScriptController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    buildUi();
    m_debounceTimer = new p::Timer(this);
    m_debounceTimer->setSingleShot(true);
    m_debounceTimer->setInterval(m_debounceIntervalMs);
    connect(m_debounceTimer, &p::Timer::timeout, this, &DockSearchBar::onDebounceTimeout);
    m_phraseHeightTimer = new p::Timer(this);
    m_phraseHeightTimer->setSingleShot(true);
    m_phraseHeightTimer->setInterval(50);
    m_aiElapsedTimer = new p::Timer(this);
    m_aiElapsedTimer->setInterval(1000);
    connect(m_aiElapsedTimer, &p::Timer::timeout, this, &DockSearchBar::updateAiAssistButtonElapsed);
    connect(m_phraseHeightTimer, &p::Timer::timeout, this, [this] {
        if (m_resultContainer && m_resultContainer->isHidden()
            && AppSettings::instance().dockFrequentPhrasesEnabled())
            updatePreferredHeight();
    });
    qApp->installEventFilter(this);
    m_searchInput->installEventFilter(this);
    applyFrequentPhraseSectionState();
    reloadFrequentPhrases();
    updatePreferredHeight();
}

DockSearchBar::~DockSearchBar()
{
    prepareForShutdown();
}

void DockSearchBar::buildUi()
{
    setObjectName(QStringLiteral("DockSearchBarRoot"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Frequent-phrase strip.
    m_phraseSection = new QWidget(this);
    m_phraseSection->setObjectName(QStringLiteral("DockFrequentPhraseSection"));
    m_phraseSection->setAutoFillBackground(true);
    m_phraseSection->setContentsMargins(0, 0, 0, 0);
    m_phraseSection->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_phraseLayout = new DockFlowLayout(m_phraseSection);
    m_phraseLayout->setContentsMargins(10, 6, 8, 6);
    auto *label = new QLabel(m_phraseSection);
    label->setFixedHeight(28);
    m_phraseLayout->addWidget(label);
    auto makeButton = [this](const char *icon, const QString &tip) {
        auto *button = new QPushButton(m_phraseSection);
        button->setIcon(QIcon(QString::fromLatin1(icon)));
        button->setIconSize(QSize(14, 14));
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(28, 28);
        if (!tip.isEmpty())
            button->setToolTip(tip);
        m_phraseLayout->addWidget(button);
        return button;
    };
    QPushButton *help = makeButton(":/icons/question.svg", QString());
    connect(help, &QPushButton::clicked, this, [] {
        QToolTip::showText(QCursor::pos(), tr("左键点击短语即可发送；右键可编辑、删除或调整排序；点 + 可新增短语。")
                                               + QLatin1Char('\n')
                                               + tr("点眼睛图标可隐藏常用短语区，关闭后可在吸附设置中重新打开。"));
    });
    QPushButton *hideButton = makeButton(":/icons/eye_open.svg", QString());
    connect(hideButton, &QPushButton::clicked, this, &DockSearchBar::hideFrequentPhraseSection);
    m_addButton = makeButton(":/icons/add.svg", QString());
    connect(m_addButton, &QPushButton::clicked, this, &DockSearchBar::addFrequentPhrase);
    m_fixedPhraseItemCount = m_phraseLayout->count();
    column->addWidget(m_phraseSection);

    // Result area.
    m_resultContainer = new QWidget(this);
    m_resultContainer->setObjectName(QStringLiteral("DockSearchResultContainer"));
    m_resultContainer->setAutoFillBackground(true);
    auto *results = new QVBoxLayout(m_resultContainer);
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(0);
    m_historyPanel = new DockHistoryPanel(m_resultContainer);
    m_historyPanel->hide();
    results->addWidget(m_historyPanel, 1);
    m_resultList = new QListView(m_resultContainer);
    m_resultList->setObjectName(QStringLiteral("DockSearchResultList"));
    // One-line rows of one height: only the shown rows are fetched.
    m_resultList->setUniformItemSizes(true);
    m_resultModel = new ScriptResultModel(this);
    // The popup shows at most kMaxResultArea pixels of rows: a fetch of
    // that many rows, not of a long list's page.
    m_resultModel->setPageSize(kDockPageSize);
    m_resultModel->setDisplayText([](const Script &script) {
        const QString sanitized = ScriptModel::sanitizeText(script);
        return sanitized.isEmpty() ? script.plainContent : sanitized;
    });
    m_resultList->setModel(m_resultModel);
    m_resultList->setItemDelegate(new DockResultDelegate(m_resultModel, m_resultList));
    m_resultList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_resultList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_resultList->setFocusPolicy(Qt::NoFocus);
    m_resultList->setFrameShape(QFrame::NoFrame);
    results->addWidget(m_resultList, 0);
    results->addStretch(1);
    m_resultContainer->hide();
    column->addWidget(m_resultContainer);

    // Search row.
    m_searchRow = new QWidget(this);
    m_searchRow->setObjectName(QStringLiteral("DockSearchRow"));
    auto *row = new QHBoxLayout(m_searchRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_searchInput = new QLineEdit(m_searchRow);
    m_searchInput->setObjectName(QStringLiteral("DockSearchInput"));
    m_searchInput->setAutoFillBackground(true);
    m_searchInput->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_searchInput->setFixedHeight(kSearchRowHeight);
    m_searchInput->setClearButtonEnabled(true);
    row->addWidget(m_searchInput, 1);
    m_aiRecommendButton = new QPushButton(m_searchRow);
    m_aiRecommendButton->setObjectName(QStringLiteral("DockAiRecommendButton"));
    m_aiRecommendButton->setCursor(Qt::PointingHandCursor);
    m_aiRecommendButton->setFocusPolicy(Qt::NoFocus);
    m_aiRecommendButton->setFixedHeight(kSearchRowHeight);
    row->addWidget(m_aiRecommendButton);
    column->addWidget(m_searchRow);
    // The window's rows below the contents (see windowHeight()).
    column->addStretch(1);

    setStyleSheet(QStringLiteral(
        "#DockSearchBarRoot{background:#FFFFFF;border-top:1px solid #E2E5EB;}"
        "#DockFrequentPhraseSection{background:#FFFFFF;border-bottom:1px solid #EFF1F6;}"
        "#DockFrequentPhraseSection QLabel{color:#1F2430;font-size:13px;}"
        "#DockFrequentPhraseSection QPushButton{border:none;border-radius:6px;background:transparent;"
        "color:#4A5160;font-size:15px;}"
        "#DockFrequentPhraseSection QPushButton:hover{background:#EDF1FE;color:#4D6BFE;}"
        "#DockSearchResultContainer{background:#FFFFFF;border-bottom:1px solid #EFF1F6;}"
        "#DockSearchInput{border:none;border-bottom:1px solid #EFF1F6;border-radius:0;padding:10px 14px;"
        "background:#FFFFFF;font-size:14px;color:#2B3140;selection-background-color:#e1e8fd;}"
        "#DockSearchInput:focus{border-bottom:1px solid #4D6BFE;}"
        "#DockAiRecommendButton{border:none;border-left:1px solid #EFF1F6;border-bottom:1px solid #EFF1F6;"
        "background:#F5F6FA;color:#4D6BFE;font-size:13px;font-weight:600;padding:0 8px;}"
        "#DockAiRecommendButton:hover{background:#EDF1FE;}"
        "#DockAiRecommendButton:disabled{color:#a8abb2;background:#F5F6FA;}"));
    QPalette listPalette = m_resultList->palette();
    listPalette.setColor(QPalette::Base, Qt::white);
    listPalette.setColor(QPalette::Highlight, QColor(QStringLiteral("#e1e8fd")));
    listPalette.setColor(QPalette::HighlightedText, QColor(QStringLiteral("#2B3140")));
    listPalette.setColor(QPalette::Text, QColor(QStringLiteral("#2B3140")));
    m_resultList->setPalette(listPalette);
    m_resultList->setStyleSheet(QStringLiteral(
        "QListView::item{padding:8px;border-bottom:1px solid #EEE;}"
        "QListView::item:hover:!selected{background:#F5F6FA;}"
        "QListView::item:selected{background:#E0E7FD;color:#2B3140;}"
        "QListView{outline:none;}"
        "QScrollBar:vertical{width:6px;background:#dcdfe6;margin:4px 2px 4px 0;border-radius:3px;}"
        "QScrollBar::handle:vertical{background:#909399;min-height:24px;border-radius:3px;}"
        "QScrollBar::handle:vertical:hover{background:#4A5160;}"
        "QScrollBar::handle:vertical:pressed{background:#2B3140;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"));

    keepTranslated(this, [this, label, hideButton] {
        label->setText(tr("常用短语:"));
        hideButton->setToolTip(tr("隐藏常用短语区（可在设置中重新开启）"));
        m_addButton->setToolTip(tr("新增常用短语"));
        m_aiRecommendButton->setToolTip(tr("读取当前聊天上下文并推荐话术（Ctrl+Shift+A）"));
        // As wide as the longer of its two texts, so that it keeps its size
        // while a recommendation counts the seconds.
        const QFontMetrics fm(m_aiRecommendButton->font());
        m_aiRecommendButton->setFixedWidth(
            16 + std::max(fm.horizontalAdvance(tr("正在思考 99s")), fm.horizontalAdvance(tr("AI 推荐"))));
        if (m_recommendBusy)
            updateAiAssistButtonElapsed();
        else
            m_aiRecommendButton->setText(tr("AI 推荐"));
        updatePlaceholderText();
    });
    connect(m_searchInput, &QLineEdit::textChanged, this, &DockSearchBar::onTextChanged);
    connect(m_searchInput, &QLineEdit::returnPressed, this, &DockSearchBar::onReturnPressed);
    connect(m_resultList, &QListView::clicked, this, &DockSearchBar::onPopupItemClicked);
    connect(m_resultList, &QListView::doubleClicked, this, &DockSearchBar::onPopupItemDoubleClicked);
    connect(m_aiRecommendButton, &QPushButton::clicked, this, &DockSearchBar::onAiRecommendClicked);
    connect(m_historyPanel, &DockHistoryPanel::closeRequested, this, &DockSearchBar::onSearchHistoryCloseClicked);
    connect(m_historyPanel, &DockHistoryPanel::queryClicked, this, &DockSearchBar::applyHistoryQuery);
    connect(m_historyPanel, &DockHistoryPanel::queryDeleteRequested, this, [this](const QString &query) {
        if (!m_library)
            return;
        m_library->removeQuery(query);
        const QStringList queries = m_library->recentQueries(kHistoryLimit);
        if (queries.isEmpty()) {
            hideResultPopup();
            return;
        }
        m_historyPanel->setQueries(queries);
        refreshResultAreaHeights();
    });
    connect(m_historyPanel, &DockHistoryPanel::clearAllRequested, this, [this] {
        if (m_library)
            m_library->clearQueries();
        hideResultPopup();
    });
}

void DockSearchBar::setLibrary(DockLibrary *library)
{
    if (m_library)
        disconnect(m_library, nullptr, this, nullptr);
    m_library = library;
    if (library) {
        connect(library, &DockLibrary::frequentPhrasesChanged, this, &DockSearchBar::reloadFrequentPhrases,
                Qt::QueuedConnection);
        connect(library, &DockLibrary::frequentPhraseSyncFailed, this, [this](const QString &message) {
            if (!message.isEmpty())
                showFloatingTip(this, message, 2500);
        });
    }
    m_phraseStripSignature.clear();
    reloadFrequentPhrases();
}

void DockSearchBar::updatePlaceholderText()
{
    // While a recommendation runs the placeholder shows its progress.
    if (!m_searchInput || m_recommendBusy)
        return;
    const QString hotkey =
        GlobalHotkeyManager::effectiveDockSearchBarHotkey(AppSettings::instance().dockSearchBarActivateHotkey());
    m_searchInput->setPlaceholderText(tr("鼠标或者%1 快捷激活搜索栏，搜索话术，上下↑↓键选择话术，回车发送...").arg(hotkey));
}

// ------------------------------------------------------------------ height --

int DockSearchBar::effectiveBarWidth() const
{
    if (m_barWidth > 0)
        return m_barWidth;
    if (width() > 0)
        return width();
    if (m_phraseSection && m_phraseSection->width() > 0)
        return m_phraseSection->width();
    return 320;
}

int DockSearchBar::frequentPhraseSectionHeight(int w) const
{
    if (!m_phraseLayout || w < 1)
        return 40;
    return std::max(40, m_phraseLayout->heightForWidth(w));
}

void DockSearchBar::updatePreferredHeight()
{
    if (m_updatingHeight)
        return;
    m_updatingHeight = true;
    int strip = 0;
    if (AppSettings::instance().dockFrequentPhrasesEnabled() && m_phraseLayout && m_phraseSection) {
        const int h = frequentPhraseSectionHeight(effectiveBarWidth());
        m_phraseSection->setFixedHeight(h);
        strip = m_resultContainer && m_resultContainer->isHidden() ? h : 0;
    }
    const int result = m_resultContainer && !m_resultContainer->isHidden() ? m_resultContainer->height() : 0;
    const int total = strip + kSearchRowHeight + result;
    const int window = std::max(total, reservedWindowHeight());
    if (total != m_preferredHeight || window != m_windowHeight || height() != window) {
        m_preferredHeight = total;
        if (window != m_windowHeight || height() != window) {
            m_windowHeight = window;
            setFixedHeight(window);
            resize(width(), window);
        }
        updateGeometry();
        if (layout())
            layout()->activate();
        applyVisibleMask();
        emit preferredHeightChanged(total);
        if (!m_closing && isVisible())
            update();
    }
    m_updatingHeight = false;
}

// The window keeps room for the tallest result area the screen leaves
// below the bar (see windowHeight()); none where the window system resizes
// a window's buffer cheaply and a window region would cost the window its
// rounded corners (Windows).
int DockSearchBar::reservedWindowHeight() const
{
    if (QGuiApplication::platformName() == QLatin1String("windows"))
        return 0;
    int strip = 0;
    if (AppSettings::instance().dockFrequentPhrasesEnabled() && m_phraseLayout)
        strip = frequentPhraseSectionHeight(effectiveBarWidth());
    return kSearchRowHeight + std::max(strip, maxResultAreaHeight());
}

// The rows of the window below the bar's contents are masked out: the
// window behind shows there and takes the clicks.
void DockSearchBar::applyVisibleMask()
{
    if (m_preferredHeight > 0 && m_preferredHeight < height())
        setMask(QRegion(0, 0, std::max(1, width()), m_preferredHeight));
    else if (!mask().isEmpty())
        clearMask();
}

QRect DockSearchBar::visibleRect() const
{
    return QRect(mapToGlobal(QPoint(0, 0)), QSize(width(), std::min(height(), m_preferredHeight)));
}

int DockSearchBar::maxResultAreaHeight() const
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return kMaxResultArea;
    int space = s->availableGeometry().bottom() + 1 - mapToGlobal(QPoint(0, 0)).y() - 8;
    if (space < 43)
        return 0;
    if (AppSettings::instance().dockFrequentPhrasesEnabled() && m_phraseLayout)
        space -= frequentPhraseSectionHeight(effectiveBarWidth());
    else if (m_phraseSection && m_phraseSection->isVisible())
        space -= m_phraseSection->height();
    space -= kSearchRowHeight;
    return std::clamp(space, 0, kMaxResultArea);
}

void DockSearchBar::updateResultAreaHeights(int w)
{
    w = std::max(1, w);
    const int m = maxResultAreaHeight();
    if (m < 1) {
        m_resultList->setFixedHeight(0);
        m_resultContainer->setFixedHeight(0);
        return;
    }
    int area = 0;
    if (isHistoryMode()) {
        area = std::min(m_historyPanel->heightForWidth(w), m);
        m_resultList->setFixedHeight(0);
    } else if (resultCount() > 0) {
        // The list lays its rows out at one height, the first row's: that
        // row alone is measured (a row's text is a whole script).
        const qint64 row = std::max(m_resultList->sizeHintForRow(0), 1);
        area = int(std::min<qint64>(2 + row * resultCount(), m));
        m_resultList->setFixedHeight(area);
    } else {
        m_resultList->setFixedHeight(0);
    }
    int strip = 0;
    if (AppSettings::instance().dockFrequentPhrasesEnabled() && m_phraseLayout)
        strip = frequentPhraseSectionHeight(effectiveBarWidth());
    m_resultContainer->setFixedHeight(std::clamp(std::max(area, strip), 0, m));
}

void DockSearchBar::refreshResultAreaHeights()
{
    if (!m_resultContainer || m_resultContainer->isHidden())
        return;
    updateResultAreaHeights(m_resultContainer->width() > 0 ? m_resultContainer->width() : effectiveBarWidth());
    updatePreferredHeight();
}

void DockSearchBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refreshResultAreaHeights();
    if (event->size().width() != event->oldSize().width())
        applyVisibleMask();
    if (AppSettings::instance().dockFrequentPhrasesEnabled())
        m_phraseHeightTimer->start();
}

void DockSearchBar::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The room below the bar changes with its place on the screen.
    if (m_resultContainer && m_resultContainer->isHidden())
        updatePreferredHeight();
    else
        refreshResultAreaHeights();
}

// -------------------------------------------------------------- activation --

DockSearchBar::WindowId DockSearchBar::nativeWindow() const
{
    return windowHandle() ? WindowId(const_cast<DockSearchBar *>(this)->winId()) : 0;
}

void DockSearchBar::setActivationAllowed(bool allowed)
{
    if (m_activationAllowed == allowed)
        return;
    m_activationAllowed = allowed;
    applyNoActivateStyle();
}

void DockSearchBar::applyNoActivateStyle()
{
    const WindowId w = nativeWindow();
    if (!w)
        return;
    p::Windows &windows = p::current().windows();
    const quint32 ex = windows.windowLong(w, w32::GWL_EXSTYLE);
    const quint32 wanted = m_activationAllowed ? (ex & ~w32::WS_EX_NOACTIVATE) : (ex | w32::WS_EX_NOACTIVATE);
    if (wanted == ex)
        return;
    p::current().control().setWindowLong(w, w32::GWL_EXSTYLE, wanted);
    p::current().control().setWindowPos(w, 0, p::WinRect{},
                                        w32::SWP_NOSIZE | w32::SWP_NOMOVE | w32::SWP_NOZORDER | w32::SWP_NOACTIVATE
                                            | w32::SWP_FRAMECHANGED | w32::SWP_NOOWNERZORDER);
}

bool DockSearchBar::isOverSearchInput(const QPoint &global) const
{
    if (!m_searchInput)
        return false;
    if (QWidget *under = QApplication::widgetAt(global); under && isInside(under, m_searchInput))
        return true;
    return QRect(m_searchInput->mapToGlobal(QPoint(0, 0)), m_searchInput->size()).contains(global);
}

void DockSearchBar::keepBelowDockTarget()
{
    const WindowId bar = nativeWindow();
    const WindowId target = m_dockTarget ? m_dockTarget() : 0;
    p::Windows &windows = p::current().windows();
    if (!bar || !target || !windows.isWindow(bar) || !windows.isWindow(target))
        return;
    p::current().control().setWindowPos(bar, target, p::WinRect{},
                                        w32::SWP_NOSIZE | w32::SWP_NOMOVE | w32::SWP_NOACTIVATE
                                            | w32::SWP_NOOWNERZORDER);
}

void DockSearchBar::activateForInput()
{
    setActivationAllowed(true);
    if (const WindowId w = nativeWindow()) {
        p::WindowControl &control = p::current().control();
        control.showWindow(w, w32::SW_SHOW);
        control.setForegroundWindow(w);
        control.setActiveWindow(w);
        control.setFocus(w);
    }
    activateWindow();
    keepBelowDockTarget();
}

void DockSearchBar::activate()
{
    activateForInput();
    updatePlaceholderText();
    if (!m_searchInput)
        return;
    m_searchInput->setFocus(Qt::ShortcutFocusReason);
    m_searchInput->selectAll();
    if (m_searchInput->text().trimmed().isEmpty()) {
        m_historyDismissed = false;
        showSearchHistory();
    }
}

void DockSearchBar::triggerAiRecommend()
{
    onAiRecommendClicked();
}

void DockSearchBar::onAiRecommendClicked()
{
    if (m_recommendBusy || !m_controller || m_closing)
        return;
    activateForInput();

    const WindowId target = m_controller->getDockTargetWindow();
    const QString manualText = m_searchInput ? m_searchInput->text().trimmed() : QString();
    // The open account's database: its connection for the worker to clone,
    // and its user for the log (the signed-in account's).
    QString connectionName;
    int userId = 0;
    if (DatabaseManager *db = DatabaseManager::instance(); db && db->database().isOpen()) {
        connectionName = db->database().connectionName();
        userId = db->currentUserId();
    }
    const quint64 generation = ++m_recommendGeneration;
    m_recommendCancel->store(qint64(generation));

    qInfo().noquote() << "[DockSearchBar][AIRecommend] start userId=" << userId
                      << "hwnd=" << QString::number(target, 16) << "manualChars=" << manualText.size()
                      << "generation=" << generation;

    setRecommendBusy(true, tr("正在读取聊天内容…"));
    if (m_resultList)
        clearResults();
    hideResultPopup();
    abandonRecommendWatcher();

    auto *watcher = new QFutureWatcher<DockAssistPipelineResult>(this);
    m_recommendWatcher = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, &DockSearchBar::onAiAssistFinished);
    connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    watcher->setProperty("dockAssistWatcher", true);
    watcher->setProperty("assistGeneration", QVariant::fromValue<quint64>(generation));
    watcher->setProperty("dockTargetHwnd", QVariant::fromValue<quint64>(quint64(target)));

    DockAssistPipelineInput input;
    input.targetWindow = target;
    input.manualText = manualText;
    input.connectionName = connectionName;
    if (target)
        input.platform = detectChatReadPlatform(m_controller->windowManager(), target);
    input.readMode = 1;
    input.cancel = AssistCancelToken{m_recommendCancel, qint64(generation)};
    // Progress is posted to the GUI thread as a whole; the bar and the
    // generation are looked at there, never on the worker.
    const QPointer<DockSearchBar> bar(this);
    input.onStatus = [bar, generation](const QString &text) {
        QMetaObject::invokeMethod(
            qApp,
            [bar, generation, text] {
                if (bar)
                    bar->updateAiAssistStatus(text, generation);
            },
            Qt::QueuedConnection);
    };

    QTimer::singleShot(0, this, [watcher = QPointer<QFutureWatcher<DockAssistPipelineResult>>(watcher), input] {
        if (!watcher)
            return;
        const PipelineRunner runner = pipelineRunner() ? pipelineRunner() : PipelineRunner(&runAssistPipeline);
        watcher->setFuture(QtConcurrent::run([runner, input] { return runner(input); }));
    });
}

// Detaches the watcher of an earlier request: its connections are cut and
// the watcher goes. The GUI thread never waits for the worker: the request
// was cancelled through its counter (it sends nothing more and its cloud
// calls stop within their poll interval), it holds nothing of the bar's or
// the controller's, and it ends on its own with its result dropped.
void DockSearchBar::abandonRecommendWatcher()
{
    QFutureWatcher<DockAssistPipelineResult> *watcher = m_recommendWatcher;
    m_recommendWatcher = nullptr;
    if (!watcher)
        return;
    disconnect(watcher, nullptr, this, nullptr);
    disconnect(watcher, nullptr, watcher, nullptr);
    delete watcher;
}

void DockSearchBar::setRecommendBusy(bool busy, const QString &statusText)
{
    m_recommendBusy = busy;
    if (m_aiRecommendButton)
        m_aiRecommendButton->setEnabled(!busy);
    if (busy) {
        m_aiStartedMs = p::current().clock().monotonicMs();
        updateAiAssistButtonElapsed();
        m_aiElapsedTimer->start();
        if (m_searchInput)
            m_searchInput->setPlaceholderText(statusText.isEmpty() ? tr("AI 推荐中，请稍候…") : statusText);
    } else {
        m_aiElapsedTimer->stop();
        if (m_aiRecommendButton)
            m_aiRecommendButton->setText(tr("AI 推荐"));
        updatePlaceholderText();
    }
}

void DockSearchBar::updateAiAssistButtonElapsed()
{
    if (!m_recommendBusy || !m_aiRecommendButton)
        return;
    const qint64 seconds = std::max<qint64>(0, (p::current().clock().monotonicMs() - m_aiStartedMs) / 1000);
    m_aiRecommendButton->setText(tr("正在思考 %1s").arg(seconds));
}

void DockSearchBar::updateAiAssistStatus(const QString &text, quint64 generation)
{
    if (!m_recommendBusy || generation != m_recommendGeneration || text.isEmpty() || !m_searchInput)
        return;
    m_searchInput->setPlaceholderText(text);
}

void DockSearchBar::onAiAssistFinished()
{
    // Only watchers the bar made carry the mark; their type is known then.
    QObject *from = sender();
    auto *watcher = from && from->property("dockAssistWatcher").toBool()
                        ? static_cast<QFutureWatcher<DockAssistPipelineResult> *>(from)
                        : nullptr;
    if (!watcher) {
        setRecommendBusy(false, QString());
        return;
    }
    if (watcher == m_recommendWatcher)
        m_recommendWatcher = nullptr;
    if (watcher->property("assistGeneration").toULongLong() != m_recommendGeneration)
        return;
    const quint64 target = m_controller ? quint64(m_controller->getDockTargetWindow()) : 0;
    if (watcher->property("dockTargetHwnd").toULongLong() != target) {
        setRecommendBusy(false, QString());
        return;
    }
    if (watcher->isCanceled() || watcher->future().resultCount() == 0) {
        setRecommendBusy(false, QString());
        return;
    }
    const DockAssistPipelineResult result = watcher->result();
    setRecommendBusy(false, QString());

    if (!result.error.isEmpty()) {
        showFloatingTip(this, result.error, 2500);
        return;
    }
    if (result.notice.isEmpty() || result.recommendedScript.id > 0 || !result.scripts.isEmpty()
        || !result.generatedScripts.isEmpty()) {
        showAiResults(result);
        if (!m_resultList || resultCount() == 0)
            showFloatingTip(this, tr("未找到合适的话术"), 2500);
        return;
    }
    showFloatingTip(this, result.notice, 2500);
}

void DockSearchBar::showAiResults(const DockAssistPipelineResult &result)
{
    if (!m_resultList)
        return;
    if (m_historyPanel) {
        m_historyPanel->relayout();
        m_historyPanel->hide();
    }
    m_resultList->show();
    clearResults();
    for (const AssistRecommendedScript &entry : buildAssistRecommendedScripts(result))
        addAiResultItem(entry.script, int(entry.source));
    showResultPopup();
}

void DockSearchBar::addAiResultItem(const Script &script, int source)
{
    addResultItem(script, 0, source);
}

void DockSearchBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (const WindowId w = nativeWindow())
        p::current().control().setDwmAttribute(w, w32::DWMWA_WINDOW_CORNER_PREFERENCE, 2 /* DWMWCP_ROUND */);
    applyNoActivateStyle();
    keepBelowDockTarget();
}

bool DockSearchBar::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    const std::optional<p::WindowControl::NativeMessage> msg = p::current().control().decodeMessage(eventType, message);
    if (!msg)
        return QWidget::nativeEvent(eventType, message, result);
    constexpr quint32 WM_MOUSEACTIVATE = 0x0021;
    constexpr quint32 WM_RBUTTONUP = 0x0205;
    constexpr qintptr MA_ACTIVATE = 1, MA_NOACTIVATE = 3;
    if (msg->message == WM_MOUSEACTIVATE) {
        if (isOverSearchInput(QCursor::pos())) {
            setActivationAllowed(true);
            *result = MA_ACTIVATE;
            return true;
        }
        if (!m_activationAllowed) {
            *result = MA_NOACTIVATE;
            return true;
        }
        return false;
    }
    if (msg->message == WM_RBUTTONUP) {
        const QPoint global = QCursor::pos();
        if (isOverSearchInput(global))
            return false;
        QWidget *under = QApplication::widgetAt(global);
        for (QObject *o = under; o; o = o->parent()) {
            if (auto *chip = qobject_cast<DockPhraseChip *>(o)) {
                chip->showContextMenuAt(global);
                *result = 0;
                return true;
            }
        }
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void DockSearchBar::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (m_searchInput && m_searchInput->geometry().contains(m_searchRow->mapFrom(this, event->pos()))) {
        activateForInput();
        m_searchInput->setFocus(Qt::MouseFocusReason);
    }
}

bool DockSearchBar::eventFilter(QObject *watched, QEvent *event)
{
    if (m_closing)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && isInside(widget, this)) {
            if (watched == m_searchInput) {
                activateForInput();
                if (me->button() == Qt::LeftButton && m_searchInput->text().trimmed().isEmpty()) {
                    if (isHistoryPanelShown() || m_searchInput->hasFocus() || m_historyDismissed) {
                        toggleSearchHistory();
                        return true;
                    }
                    m_searchInput->setFocus(Qt::MouseFocusReason);
                } else if (!m_searchInput->text().trimmed().isEmpty() && !m_searchInput->hasFocus()) {
                    break;
                }
                scheduleRestorePopup();
            } else if (m_searchInput && m_searchInput->hasFocus()
                       && !isOverSearchInput(me->globalPosition().toPoint())
                       && !(isHistoryPanelShown() && isInside(widget, m_resultContainer))) {
                setActivationAllowed(false);
                m_searchInput->clearFocus();
            }
        } else if (!visibleRect().contains(me->globalPosition().toPoint())) {
            m_historyDismissed = false;
            hideResultPopup();
        }
        break;
    }
    case QEvent::KeyPress:
        if (watched == m_searchInput) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                onReturnPressed();
                return true;
            }
            if (handleNavigationKey(key))
                return true;
        }
        break;
    case QEvent::FocusIn:
        if (watched == m_searchInput)
            scheduleRestorePopup();
        break;
    case QEvent::ApplicationDeactivate:
        if (watched == qApp) {
            setActivationAllowed(false);
            m_historyDismissed = false;
            hideResultPopup();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void DockSearchBar::prepareForShutdown()
{
    if (m_closing)
        return;
    m_closing = true;
    // A recommendation still running is cancelled and its result dropped by
    // its generation.
    ++m_recommendGeneration;
    m_recommendCancel->store(qint64(m_recommendGeneration));
    if (m_aiElapsedTimer)
        m_aiElapsedTimer->stop();
    abandonRecommendWatcher();
    if (m_debounceTimer)
        m_debounceTimer->stop();
    if (m_phraseHeightTimer)
        m_phraseHeightTimer->stop();
    qApp->removeEventFilter(this);
    if (m_resultList) {
        m_resultList->clearSelection();
        setCurrentResultRow(-1);
    }
    if (m_resultContainer)
        m_resultContainer->hide();
    if (m_phraseLayout) {
        while (m_phraseLayout->count() > m_fixedPhraseItemCount)
            removeChipAt(m_fixedPhraseItemCount);
    }
}

// ---------------------------------------------------------- search popup --

bool DockSearchBar::isHistoryMode() const
{
    return m_historyPanel && m_historyPanel->hasQueries() && m_resultList && resultCount() == 0;
}

bool DockSearchBar::isHistoryPanelShown() const
{
    return m_resultContainer && !m_resultContainer->isHidden() && m_historyPanel && !m_historyPanel->isHidden()
           && m_historyPanel->hasQueries();
}

void DockSearchBar::onTextChanged(const QString &text)
{
    m_historyDismissed = false;
    if (text.trimmed().isEmpty()) {
        m_debounceTimer->stop();
        if (m_searchInput->hasFocus())
            showSearchHistory();
        else
            hideResultPopup();
        return;
    }
    m_debounceTimer->start(m_debounceIntervalMs);
}

void DockSearchBar::onDebounceTimeout()
{
    performSearch(m_searchInput ? m_searchInput->text().trimmed() : QString(), true);
}

void DockSearchBar::performSearch(const QString &keyword, bool recordHistory)
{
    if (!m_resultList)
        return;
    m_historyPanel->relayout();
    m_historyPanel->hide();
    m_resultList->show();
    clearResults();
    if (!m_controller || !m_library)
        return;
    const QString trimmed = keyword.trimmed();
    if (trimmed.isEmpty()) {
        hideResultPopup();
        return;
    }
    // The ranked ids; the rows the popup shows are fetched when shown.
    m_resultModel->setMatchFlags(
        [terms = Global::splitKeywords(trimmed)](const Script &script) { return matchKeywordFlags(script, terms); });
    QPointer<DockLibrary> library = m_library;
    m_resultModel->setHits(m_library->searchScriptIds(trimmed), [library](const QList<int> &ids) {
        return library ? library->searchRecords(ids) : QList<Script>();
    });
    showResultPopup();
    // The query joins the history: the library writes it off this thread
    // (a store transaction and the disk's flush are nothing the agent waits
    // for).
    if (recordHistory) {
        const QString query = m_searchInput ? m_searchInput->text().trimmed() : trimmed;
        if (!query.isEmpty())
            m_library->recordQuery(query);
    }
    if (m_activationAllowed && m_searchInput && !m_searchInput->hasFocus())
        m_searchInput->setFocus(Qt::OtherFocusReason);
}

void DockSearchBar::addResultItem(const Script &script, int matchFlags, int source)
{
    m_resultModel->appendScript(script, source, matchFlags);
}

int DockSearchBar::resultCount() const
{
    return m_resultModel ? m_resultModel->hitCount() : 0;
}

int DockSearchBar::currentResultRow() const
{
    const QModelIndex current = m_resultList ? m_resultList->currentIndex() : QModelIndex();
    return current.isValid() ? current.row() : -1;
}

void DockSearchBar::setCurrentResultRow(int row)
{
    if (!m_resultList || !m_resultModel)
        return;
    // A hit the popup's list was not handed yet joins it first.
    m_resultModel->showRowsThrough(row);
    m_resultList->setCurrentIndex(m_resultModel->index(row));
}

void DockSearchBar::clearResults()
{
    if (m_resultModel)
        m_resultModel->clear();
}

void DockSearchBar::showResultPopup()
{
    if (!m_resultList || !m_resultContainer)
        return;
    if (resultCount() == 0 && !isHistoryMode()) {
        hideResultPopup();
        return;
    }
    m_phraseHeightTimer->stop();
    const bool areaWasShown = !m_resultContainer->isHidden();
    setUpdatesEnabled(false);
    m_resultList->clearSelection();
    setCurrentResultRow(-1);
    const bool history = isHistoryMode();
    m_resultList->setVisible(!history);
    m_historyPanel->setVisible(history);
    updateResultAreaHeights(effectiveBarWidth());
    if (m_phraseSection)
        m_phraseSection->hide();
    m_resultContainer->show();
    if (layout())
        layout()->activate();
    // The rows are laid out before the area is painted: a list that was
    // hidden did so when shown; one that stayed shown (the recent searches
    // gave way to hits, or hits to other hits) would lay them out only on
    // a later turn, and the area's first paint would show no rows.
    if (areaWasShown && !history)
        m_resultList->doItemsLayout();
    setUpdatesEnabled(true);
    if (!m_updatingHeight)
        updatePreferredHeight();
}

void DockSearchBar::hideResultPopup()
{
    if (m_resultList) {
        m_resultList->clearSelection();
        setCurrentResultRow(-1);
    }
    if (m_historyPanel) {
        m_historyPanel->relayout();
        m_historyPanel->hide();
    }
    if (m_resultContainer && !m_resultContainer->isHidden())
        m_resultContainer->hide();
    if (m_phraseSection && AppSettings::instance().dockFrequentPhrasesEnabled())
        m_phraseSection->show();
    if (!m_closing && !m_updatingHeight)
        updatePreferredHeight();
}

void DockSearchBar::showSearchHistory()
{
    if (!m_resultList || !m_historyPanel)
        return;
    const QStringList queries = m_library ? m_library->recentQueries(kHistoryLimit) : QStringList();
    clearResults();
    if (queries.isEmpty()) {
        m_historyPanel->relayout();
        m_historyPanel->hide();
        hideResultPopup();
        return;
    }
    m_historyPanel->setQueries(queries);
    m_resultList->hide();
    m_historyPanel->hide();
    showResultPopup();
}

void DockSearchBar::applyHistoryQuery(const QString &query)
{
    const QString q = query.trimmed();
    if (q.isEmpty() || !m_searchInput)
        return;
    hideResultPopup();
    m_searchInput->setText(q);
    m_searchInput->setFocus(Qt::OtherFocusReason);
}

void DockSearchBar::onSearchHistoryCloseClicked()
{
    if (isHistoryMode())
        hideResultPopup();
}

void DockSearchBar::restorePopupForText()
{
    if (!m_searchInput || !m_resultList)
        return;
    const QString text = m_searchInput->text().trimmed();
    if (!text.isEmpty()) {
        if (m_debounceTimer->isActive())
            return;
        if (!isHistoryMode() && resultCount() == 0)
            performSearch(text, false);
        else
            showResultPopup();
        return;
    }
    if (!m_historyDismissed)
        showSearchHistory();
}

void DockSearchBar::toggleSearchHistory()
{
    if (!m_searchInput)
        return;
    if (!m_searchInput->text().trimmed().isEmpty()) {
        restorePopupForText();
        return;
    }
    if (isHistoryPanelShown()) {
        m_historyDismissed = true;
        hideResultPopup();
        return;
    }
    m_historyDismissed = false;
    if (!m_searchInput->hasFocus())
        m_searchInput->setFocus(Qt::MouseFocusReason);
    restorePopupForText();
}

void DockSearchBar::scheduleRestorePopup()
{
    if (m_deferredRestorePending)
        return;
    m_deferredRestorePending = true;
    QTimer::singleShot(0, this, [this] {
        m_deferredRestorePending = false;
        if (m_searchInput && m_searchInput->hasFocus())
            restorePopupForText();
    });
}

bool DockSearchBar::handleNavigationKey(int key)
{
    if (isHistoryMode() && isHistoryPanelShown()) {
        if (key == Qt::Key_Right || key == Qt::Key_Down)
            return m_historyPanel->moveSelection(1);
        if (key == Qt::Key_Left || key == Qt::Key_Up)
            return m_historyPanel->moveSelection(-1);
    }
    if (!m_resultList || m_resultList->isHidden() || resultCount() == 0)
        return false;
    const int n = resultCount();
    const int current = currentResultRow();
    int next = -1;
    if (key == Qt::Key_Down)
        next = current < 0 || current >= n - 1 ? 0 : current + 1;
    else if (key == Qt::Key_Up)
        next = current <= 0 ? n - 1 : current - 1;
    else
        return false;
    setCurrentResultRow(next);
    m_resultList->scrollTo(m_resultModel->index(next), QAbstractItemView::EnsureVisible);
    return true;
}

void DockSearchBar::onReturnPressed()
{
    if (isHistoryMode() && isHistoryPanelShown()) {
        const QString query = m_historyPanel->selectedQuery();
        if (!query.isEmpty())
            applyHistoryQuery(query);
        return;
    }
    if (m_resultList && !m_resultList->isHidden() && resultCount() > 0 && currentResultRow() >= 0)
        onPopupItemDoubleClicked(m_resultList->currentIndex());
}

void DockSearchBar::onPopupItemClicked(const QModelIndex &)
{
    // A single click only selects.
}

void DockSearchBar::onPopupItemDoubleClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const int id = index.data(ScriptIdRole).toInt();
    const QString text = index.data(SendTextRole).toString();
    const QString images = index.data(ImagesRole).toString();
    if (text.isEmpty() && images.isEmpty())
        return;
    Script script;
    if (m_controller && m_library && id > 0)
        script = m_library->getScriptById(id);
    if (!images.isEmpty() && script.id > 0) {
        sendScriptToDockTarget(script);
    } else {
        if (text.isEmpty())
            return;
        // The whole script carries its attachment (sent after the text, to
        // the same window, only from the attachments folder); a text-only
        // row without an attachment goes as plain text.
        if (script.id > 0 && !script.attachmentFile.isEmpty())
            sendScriptToDockTarget(script);
        else
            sendContentToDockTarget(text);
    }
    if (m_searchInput)
        m_searchInput->clear();
    hideResultPopup();
}

void DockSearchBar::sendContentToDockTarget(const QString &text)
{
    if (!text.isEmpty() && m_controller) {
        if (!m_controller->sendTextContent(text, 0, -1)) {
            qWarning().noquote() << "[DockSearchBar] sendContentToDockTarget failed";
            showFloatingTip(this, tr("发送失败"), 2500);
        }
    }
    keepBelowDockTarget();
}

void DockSearchBar::sendScriptToDockTarget(const Script &script)
{
    if (!m_controller) {
        qWarning().noquote() << "[DockSearchBar] no controller available for sending script with images";
        return;
    }
    if (!m_controller->sendScriptToTarget(script)) {
        qWarning().noquote() << "[DockSearchBar] sendScriptToDockTarget failed, fallback to text-only";
        sendContentToDockTarget(ScriptModel::cleanPlainText(script));
    }
}

// ----------------------------------------------------------- phrase strip --

QList<FrequentPhrase> DockSearchBar::currentPhrases() const
{
    return m_controller && m_library ? m_library->getFrequentPhrases() : QList<FrequentPhrase>();
}

QList<DockPhraseChip *> DockSearchBar::phraseChips() const
{
    QList<DockPhraseChip *> chips;
    for (int i = m_fixedPhraseItemCount; m_phraseLayout && i < m_phraseLayout->count(); ++i) {
        if (auto *chip = qobject_cast<DockPhraseChip *>(m_phraseLayout->itemAt(i)->widget()))
            chips << chip;
    }
    return chips;
}

std::optional<QString> DockSearchBar::promptText(const QString &title, const QString &label, const QString &preset)
{
    if (textPrompt())
        return textPrompt()(title, label, preset);
    bool ok = false;
    const QString text = CustomMessageBox::getText(this, title, label, preset, &ok, 40);
    return ok ? std::optional<QString>(text) : std::nullopt;
}

DockPhraseChip *DockSearchBar::createFrequentPhraseChipWidget(const FrequentPhrase &phrase)
{
    auto *chip = new DockPhraseChip(phrase, m_phraseSection);
    chip->onClick = [this](const FrequentPhrase &ph) {
        if (m_controller)
            m_controller->sendTextContent(ph.content, ph.id,
                                          AppSettings::instance().frequentPhraseAutoSend() ? 1 : 0);
    };
    auto failTip = [this](const QString &fallback) {
        const QString error = m_library ? m_library->lastError() : QString();
        const QString text = error.isEmpty() ? fallback : error;
        if (!text.isEmpty())
            showFloatingTip(this, text, 2500);
    };
    chip->onEdit = [this, failTip](int id, const QString &content) {
        const std::optional<QString> text = promptText(tr("编辑常用短语"), tr("请输入常用短语内容"), content);
        if (text && m_controller && m_library && !m_library->updateFrequentPhrase(id, *text))
            failTip(tr("编辑常用短语失败"));
    };
    chip->onDelete = [this, failTip](int id) {
        if (m_library && !m_library->deleteFrequentPhrase(id))
            failTip(tr("删除常用短语失败"));
    };
    chip->onMoveUp = [this, failTip](int id) {
        if (m_library && !m_library->moveFrequentPhraseUp(id))
            failTip(QString());
    };
    chip->onMoveDown = [this, failTip](int id) {
        if (m_library && !m_library->moveFrequentPhraseDown(id))
            failTip(QString());
    };
    chip->phraseList = [this] { return currentPhrases(); };
    return chip;
}

void DockSearchBar::addFrequentPhrase()
{
    const std::optional<QString> text = promptText(tr("新增常用短语"), tr("请输入常用短语内容"), QString());
    if (!text || !m_controller || !m_library)
        return;
    if (!m_library->addFrequentPhrase(*text)) {
        const QString error = m_library->lastError();
        showFloatingTip(this, error.isEmpty() ? tr("新增常用短语失败") : error, 2500);
    }
}

void DockSearchBar::hideFrequentPhraseSection()
{
    AppSettings &settings = AppSettings::instance();
    if (settings.dockFrequentPhrasesEnabled())
        settings.setDockFrequentPhrasesEnabled(false);
    settings.sync();
    applyFrequentPhraseSectionState();
}

void DockSearchBar::applyFrequentPhraseSectionState()
{
    if (!m_phraseSection)
        return;
    const bool on = AppSettings::instance().dockFrequentPhrasesEnabled();
    m_phraseSection->setVisible(on && (!m_resultContainer || m_resultContainer->isHidden()));
    if (m_addButton) {
        m_addButton->setEnabled(true);
        m_addButton->setToolTip(tr("新增常用短语"));
    }
    if (!m_updatingHeight)
        updatePreferredHeight();
}

bool DockSearchBar::chipMatches(int chip, const QList<FrequentPhrase> &phrases, int index) const
{
    if (index < 0 || index >= phrases.size())
        return false;
    QLayoutItem *item = m_phraseLayout->itemAt(m_fixedPhraseItemCount + chip);
    QWidget *w = item ? item->widget() : nullptr;
    return w && w->property("phraseId").toInt() == phrases.at(index).id
           && w->property("phraseContent").toString() == phrases.at(index).content;
}

void DockSearchBar::removeChipAt(int layoutIndex)
{
    QLayoutItem *item = m_phraseLayout->takeAt(layoutIndex);
    if (!item)
        return;
    if (QWidget *w = item->widget()) {
        w->hide();
        w->setParent(nullptr);
        delete w;
    }
    delete item;
}

void DockSearchBar::rewriteChipAt(int chip, const FrequentPhrase &phrase)
{
    QLayoutItem *item = m_phraseLayout->itemAt(m_fixedPhraseItemCount + chip);
    if (auto *w = item ? qobject_cast<DockPhraseChip *>(item->widget()) : nullptr)
        w->setPhrase(phrase);
}

void DockSearchBar::reloadFrequentPhrases()
{
    if (!m_phraseLayout)
        return;
    if (!AppSettings::instance().dockFrequentPhrasesEnabled()) {
        m_phraseStripSignature = QStringLiteral("__disabled__");
        applyFrequentPhraseSectionState();
        return;
    }
    const QList<FrequentPhrase> phrases = currentPhrases();
    const QString signature = phrasesSignature(phrases);
    const int fixed = m_fixedPhraseItemCount;
    const int wanted = fixed + int(phrases.size());
    const int count = m_phraseLayout->count();
    const int chips = count - fixed;
    if (signature == m_phraseStripSignature && count == wanted) {
        applyFrequentPhraseSectionState();
        return;
    }
    const bool updates = m_phraseSection->updatesEnabled();
    m_phraseSection->setUpdatesEnabled(false);
    bool done = false;
    if (count + 1 == wanted && !phrases.isEmpty()) {
        // One phrase added at the end.
        bool prefix = true;
        for (int i = 0; i < chips && prefix; ++i)
            prefix = chipMatches(i, phrases, i);
        if (prefix) {
            m_phraseLayout->addWidget(createFrequentPhraseChipWidget(phrases.last()));
            done = true;
        }
    } else if (count - 1 == wanted && chips >= 1) {
        // One phrase removed.
        int r = 0;
        while (r < int(phrases.size()) && chipMatches(r, phrases, r))
            ++r;
        bool rest = true;
        for (int i = r; i < int(phrases.size()) && rest; ++i)
            rest = chipMatches(i + 1, phrases, i);
        if (rest) {
            removeChipAt(fixed + r);
            done = true;
        }
    } else if (count == wanted && chips >= 1) {
        QList<int> mismatched;
        for (int i = 0; i < chips; ++i) {
            if (!chipMatches(i, phrases, i))
                mismatched << i;
        }
        if (chips >= 2 && mismatched.size() == 2 && mismatched[1] == mismatched[0] + 1
            && chipMatches(mismatched[0], phrases, mismatched[1]) && chipMatches(mismatched[1], phrases, mismatched[0])) {
            // Two neighbours swapped.
            rewriteChipAt(mismatched[0], phrases.at(mismatched[0]));
            rewriteChipAt(mismatched[1], phrases.at(mismatched[1]));
            done = true;
        } else if (mismatched.size() == 1) {
            rewriteChipAt(mismatched[0], phrases.at(mismatched[0]));
            done = true;
        }
    }
    if (!done) {
        while (m_phraseLayout->count() > fixed)
            removeChipAt(fixed);
        for (const FrequentPhrase &ph : phrases)
            m_phraseLayout->addWidget(createFrequentPhraseChipWidget(ph));
    }
    m_phraseSection->setUpdatesEnabled(updates);
    if (updates)
        m_phraseSection->update();
    m_phraseStripSignature = signature;
    if (m_addButton)
        m_addButton->setEnabled(true);
    applyFrequentPhraseSectionState();
}

void DockSearchBar::refreshFrequentPhrases()
{
    m_phraseStripSignature.clear();
    reloadFrequentPhrases();
}
