#include "ui/panels/MainWindowFrequentPhrasePanel.h"

#include "core/AppSettings.h"
#include "core/CustomMessageBox.h"
#include "core/Translations.h"
#include "sending/ScriptController.h"
#include "storage/ClipHistoryManager.h"
#include "ui/panels/FrequentPhraseChip.h"

#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

MainWindowFrequentPhrasePanel::TextPrompt defaultTextPrompt()
{
    return [](QWidget *parent, const QString &title, const QString &label, const QString &initial, int maxLength,
              QString *result) {
        bool ok = false;
        const QString text = CustomMessageBox::getText(parent, title, label, initial, &ok, maxLength);
        if (ok && result)
            *result = text;
        return ok;
    };
}

const char *const kPanelStyle =
    "#MainWindowFrequentPhrasePanel { background: #F5F7FF; border-top: 1px solid #E0E7FF; }"
    "#MainWindowFrequentPhraseHeader { background: #EDF1FE; border-bottom: 1px solid #E0E7FF; }"
    "#MainWindowFrequentPhraseScroll { background: #F5F7FF; border: none; }"
    "#MainWindowFrequentPhraseScroll > QWidget > QWidget { background: #F5F7FF; }"
    "#MainWindowFrequentPhraseSection { background: #F5F7FF; }"
    "#MainWindowFrequentPhraseHeader > QPushButton { border: none; border-radius: 4px; background: transparent;"
    " color: #4A5160; font-size: 13px; padding: 0 8px; }"
    "#MainWindowFrequentPhraseHeader > QPushButton:hover { background: #E0E7FF; color: #4D6BFE; }"
    "#MainWindowFrequentPhraseHeader > QPushButton#PhrasePanelTab { border: 1px solid #C5D0FE; border-radius: 4px;"
    " background: #F5F7FF; color: #4A5160; font-size: 12px; font-weight: 500; padding: 0 10px; }"
    "#MainWindowFrequentPhraseHeader > QPushButton#PhrasePanelTab:hover { border-color: #4D6BFE; color: #4D6BFE;"
    " background: #E0E7FF; }"
    "#MainWindowFrequentPhraseHeader > QPushButton#PhrasePanelTab:checked { border-color: #4D6BFE;"
    " background: #4D6BFE; color: #FFFFFF; font-weight: 600; }";

} // namespace

MainWindowFrequentPhrasePanel::TextPrompt &MainWindowFrequentPhrasePanel::textPromptFn()
{
    static TextPrompt fn = defaultTextPrompt();
    return fn;
}

void MainWindowFrequentPhrasePanel::setTextPrompt(TextPrompt prompt)
{
    textPromptFn() = prompt ? std::move(prompt) : defaultTextPrompt();
}

MainWindowFrequentPhrasePanel::MainWindowFrequentPhrasePanel(ScriptController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("MainWindowFrequentPhrasePanel"));
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *panelLayout = new QVBoxLayout(this);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("MainWindowFrequentPhraseHeader"));
    m_header->setAutoFillBackground(true);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(10, 6, 8, 6);
    headerLayout->setSpacing(6);

    const auto makeTab = [this, headerLayout](int tab) {
        auto *button = new QPushButton(m_header);
        button->setObjectName(QStringLiteral("PhrasePanelTab"));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedHeight(28);
        connect(button, &QPushButton::clicked, this, [this, tab] { setCurrentTab(tab); });
        headerLayout->addWidget(button);
        return button;
    };
    m_phraseTabButton = makeTab(PhrasesTab);
    m_clipTabButton = makeTab(ClipboardTab);

    const auto makeIconButton = [this, headerLayout](const QString &icon) {
        auto *button = new QPushButton(m_header);
        button->setIcon(QIcon(icon));
        button->setIconSize(QSize(14, 14));
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(28, 28);
        headerLayout->addWidget(button);
        return button;
    };
    m_helpButton = makeIconButton(QStringLiteral(":/icons/question.svg"));
    m_helpButton->setObjectName(QStringLiteral("PhrasePanelHelp"));
    connect(m_helpButton, &QPushButton::clicked, this, &MainWindowFrequentPhrasePanel::showHelp);
    m_addButton = makeIconButton(QStringLiteral(":/icons/add.svg"));
    m_addButton->setObjectName(QStringLiteral("PhrasePanelAdd"));
    connect(m_addButton, &QPushButton::clicked, this, &MainWindowFrequentPhrasePanel::addPhrase);

    m_clearButton = new QPushButton(m_header);
    m_clearButton->setObjectName(QStringLiteral("PhrasePanelClear"));
    m_clearButton->setCursor(Qt::PointingHandCursor);
    m_clearButton->setFocusPolicy(Qt::NoFocus);
    m_clearButton->setFixedHeight(28);
    m_clearButton->hide();
    connect(m_clearButton, &QPushButton::clicked, this, &MainWindowFrequentPhrasePanel::clearClipHistory);
    headerLayout->addWidget(m_clearButton);
    headerLayout->addStretch(1);
    keepTranslated(this, [this] { retranslateHeader(); });

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("MainWindowFrequentPhraseScroll"));
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->viewport()->setAutoFillBackground(true);

    m_section = new QWidget(m_scrollArea);
    m_section->setObjectName(QStringLiteral("MainWindowFrequentPhraseSection"));
    m_section->setAutoFillBackground(true);
    m_section->setContentsMargins(0, 0, 0, 0);
    m_section->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_wrapLayout = new FrequentPhraseWrapLayout(m_section);
    m_wrapLayout->setContentsMargins(10, 6, 8, 6);
    m_scrollArea->setWidget(m_section);

    panelLayout->addWidget(m_header, 0);
    panelLayout->addWidget(m_scrollArea, 1);
    setStyleSheet(QLatin1String(kPanelStyle));

    if (m_controller) {
        connect(m_controller, &ScriptController::frequentPhrasesChanged, this,
                &MainWindowFrequentPhrasePanel::reloadPhrases);
        connect(m_controller, &ScriptController::frequentPhraseSyncFailed, this, [this](const QString &message) {
            if (!message.isEmpty())
                showTip(message);
        });
    }
    connect(ClipHistoryManager::instance(), &ClipHistoryManager::clipHistoryChanged, this, [this] {
        if (m_currentTab == ClipboardTab)
            reloadClips();
    });

    m_currentTab = PhrasesTab;
    updateTabButtons();
    applyTabState();
    reloadPhrases();
    updateVisibility();
}

// ---- settings and visibility ----

void MainWindowFrequentPhrasePanel::reload()
{
    m_shownSignature.clear();
    if (m_currentTab == ClipboardTab)
        reloadClips();
    else
        reloadPhrases();
}

bool MainWindowFrequentPhrasePanel::isEnabledInSettings() const
{
    return AppSettings::instance().mainFrequentPhrasesPanelEnabled();
}

void MainWindowFrequentPhrasePanel::setEnabledInSettings(bool enabled)
{
    if (AppSettings::instance().mainFrequentPhrasesPanelEnabled() != enabled)
        AppSettings::instance().setMainFrequentPhrasesPanelEnabled(enabled);
    updateVisibility();
}

void MainWindowFrequentPhrasePanel::setViewVisible(bool visible)
{
    if (m_viewVisible == visible)
        return;
    m_viewVisible = visible;
    updateVisibility();
}

void MainWindowFrequentPhrasePanel::updateVisibility()
{
    const bool clipEnabled = AppSettings::instance().clipHistoryEnabled();
    const bool clipButtonWasVisible = m_clipTabButton && m_clipTabButton->isVisibleTo(this);
    if (m_clipTabButton)
        m_clipTabButton->setVisible(clipEnabled);
    if (!clipEnabled) {
        m_clipTabHeight = 0;
        if (m_currentTab == ClipboardTab)
            setCurrentTab(PhrasesTab);
    }
    if (!AppSettings::instance().mainFrequentPhrasesPanelEnabled()) {
        hide();
        return;
    }
    setVisible(m_viewVisible);
    if (m_viewVisible) {
        if (m_wrapLayout)
            m_wrapLayout->invalidate();
        updatePanelHeight();
        if (clipButtonWasVisible != clipEnabled)
            scheduleDeferredRelayout();
    }
}

// ---- tabs ----

void MainWindowFrequentPhrasePanel::setCurrentTab(int tab)
{
    const int effective = AppSettings::instance().clipHistoryEnabled() && tab == ClipboardTab ? ClipboardTab
                                                                                               : PhrasesTab;
    if (effective == m_currentTab) {
        updateTabButtons();
        return;
    }
    m_currentTab = effective;
    m_shownSignature.clear();
    if (m_scrollArea && m_scrollArea->verticalScrollBar())
        m_scrollArea->verticalScrollBar()->setValue(0);
    updateTabButtons();
    applyTabState();
    if (m_currentTab == ClipboardTab)
        reloadClips();
    else
        reloadPhrases();
    updatePanelHeight();
    scheduleDeferredRelayout();
}

void MainWindowFrequentPhrasePanel::updateTabButtons()
{
    if (m_phraseTabButton)
        m_phraseTabButton->setChecked(m_currentTab == PhrasesTab);
    if (m_clipTabButton)
        m_clipTabButton->setChecked(m_currentTab == ClipboardTab);
    updateHelpToolTip();
}

void MainWindowFrequentPhrasePanel::applyTabState()
{
    const bool clips = m_currentTab == ClipboardTab;
    if (m_addButton)
        m_addButton->setVisible(!clips);
    if (m_clearButton)
        m_clearButton->setVisible(clips);
    if (m_scrollArea) {
        m_scrollArea->setWidgetResizable(clips);
        m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
}

void MainWindowFrequentPhrasePanel::retranslateHeader()
{
    const auto setTabText = [](QPushButton *button, const QString &text) {
        button->setText(text);
        // The checked tab draws its text in a heavier face than the size hint
        // is measured in: room for that face, its padding and its border.
        QFont checkedFont = button->font();
        checkedFont.setPixelSize(12);
        checkedFont.setWeight(QFont::DemiBold);
        button->setMinimumWidth(QFontMetrics(checkedFont).horizontalAdvance(text) + 2 * 10 + 2 + 4);
    };
    setTabText(m_phraseTabButton, tr("常用短语"));
    setTabText(m_clipTabButton, tr("剪贴板"));
    m_addButton->setToolTip(tr("新增常用短语"));
    m_clearButton->setText(tr("清空"));
    m_clearButton->setToolTip(tr("清空剪贴板历史"));
    updateHelpToolTip();
    // Entries without a text of their own are named by the program: built
    // again, although the entries are the same.
    if (m_section && m_currentTab == ClipboardTab) {
        m_shownSignature.clear();
        reloadClips();
    }
}

void MainWindowFrequentPhrasePanel::updateHelpToolTip()
{
    if (!m_helpButton)
        return;
    if (m_currentTab == ClipboardTab)
        m_helpButton->setToolTip(tr("左键点击条目即可粘贴到目标窗口；右键可重新复制、删除或清空历史。") + QLatin1Char('\n')
                                 + tr("自动记录最近复制的文本、图片、图文和文件（最多 10 条）。"));
    else
        m_helpButton->setToolTip(tr("左键点击短语即可发送；右键可编辑、删除或调整排序；点 + 可新增短语。") + QLatin1Char('\n')
                                 + tr("点状态栏眼睛图标可隐藏主窗口常用短语/剪贴板区。"));
}

void MainWindowFrequentPhrasePanel::showHelp()
{
    updateHelpToolTip();
    if (m_helpButton)
        QToolTip::showText(QCursor::pos(), m_helpButton->toolTip());
}

// ---- sizing ----

int MainWindowFrequentPhrasePanel::availableWidth() const
{
    if (width() > 0)
        return width();
    if (parentWidget() && parentWidget()->width() > 0)
        return parentWidget()->width();
    if (m_section && m_section->width() >= 1)
        return m_section->width();
    return 320;
}

int MainWindowFrequentPhrasePanel::contentHeightForWidth(int width) const
{
    if (!m_wrapLayout || width < 1)
        return kHeaderHeight + kMinAreaHeight;
    return qMax(m_wrapLayout->heightForWidth(width), kMinAreaHeight) + kHeaderHeight;
}

int MainWindowFrequentPhrasePanel::cachedPanelHeight(int width) const
{
    const bool known = m_heightCacheWidth == width;
    const int phrases = known ? m_phraseTabHeight : 0;
    const int clips = known ? m_clipTabHeight : 0;
    const int height = AppSettings::instance().clipHistoryEnabled() ? qMax(phrases, clips) : phrases;
    return qMax(height, kHeaderHeight + kMinAreaHeight);
}

int MainWindowFrequentPhrasePanel::heightForWidth(int width) const
{
    if (AppSettings::instance().clipHistoryEnabled() && width == m_heightCacheWidth
        && (m_phraseTabHeight > 0 || m_clipTabHeight > 0))
        return cachedPanelHeight(width);
    return contentHeightForWidth(width);
}

QSize MainWindowFrequentPhrasePanel::sizeHint() const
{
    const int width = availableWidth();
    return QSize(width, heightForWidth(width));
}

void MainWindowFrequentPhrasePanel::updatePanelHeight()
{
    if (m_relayoutBusy || m_rebuilding || !isVisible() || !m_section || !m_wrapLayout)
        return;
    m_relayoutBusy = true;
    m_wrapLayout->invalidate();
    const int width = qMax(1, availableWidth());
    const int content = qMax(m_wrapLayout->heightForWidth(width), kMinAreaHeight);
    if (width != m_heightCacheWidth) {
        m_phraseTabHeight = 0;
        m_clipTabHeight = 0;
        m_heightCacheWidth = width;
    }
    (m_currentTab == ClipboardTab ? m_clipTabHeight : m_phraseTabHeight) = content + kHeaderHeight;
    const int panel = cachedPanelHeight(width);
    const int area = qMax(panel - kHeaderHeight, kMinAreaHeight);

    if (m_header)
        m_header->setFixedHeight(kHeaderHeight);
    if (m_scrollArea) {
        m_scrollArea->setWidgetResizable(m_currentTab == ClipboardTab);
        m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scrollArea->setFixedHeight(area);
    }
    if (m_currentTab == ClipboardTab) {
        m_section->setMinimumSize(0, content);
        m_section->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_section->resize(width, qMax(content, area));
    } else {
        m_section->setFixedSize(width, area);
    }
    setFixedHeight(panel);
    updateGeometry();
    if (layout())
        layout()->activate();
    // Place the chips now: a chip added while the section's layout counts as
    // laid out would otherwise wait at the section's corner.
    m_wrapLayout->setGeometry(m_section->rect());
    m_relayoutBusy = false;
}

void MainWindowFrequentPhrasePanel::scheduleDeferredRelayout()
{
    if (m_relayoutPending)
        return;
    m_relayoutPending = true;
    QTimer::singleShot(0, this, [this] {
        m_relayoutPending = false;
        updatePanelHeight();
    });
}

void MainWindowFrequentPhrasePanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_relayoutBusy && !m_rebuilding)
        updatePanelHeight();
}

void MainWindowFrequentPhrasePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updatePanelHeight();
}

// ---- chip row helpers ----

void MainWindowFrequentPhrasePanel::removeChipAt(int index)
{
    if (!m_wrapLayout)
        return;
    QLayoutItem *item = m_wrapLayout->takeAt(index);
    if (!item)
        return;
    if (QWidget *widget = item->widget()) {
        // The chip may be the one whose menu or press started this change:
        // it goes once the event that runs its callback is over.
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    }
    delete item;
}

void MainWindowFrequentPhrasePanel::clearChips()
{
    if (!m_wrapLayout)
        return;
    if (m_wrapLayout->count() > 0)
        emit previewCloseRequested();
    while (m_wrapLayout && m_wrapLayout->count() > 0)
        removeChipAt(0);
}

void MainWindowFrequentPhrasePanel::appendChip(FrequentPhraseChip *chip)
{
    m_wrapLayout->addWidget(chip);
    chip->show();
}

void MainWindowFrequentPhrasePanel::runWithSectionUpdatesOff(const std::function<void()> &change)
{
    const bool updatesWereOn = m_section->updatesEnabled();
    m_section->setUpdatesEnabled(false);
    change();
    if (m_section && updatesWereOn) {
        m_section->setUpdatesEnabled(true);
        m_section->update();
    }
}

void MainWindowFrequentPhrasePanel::showTip(const QString &text)
{
    showFloatingTip(window(), text, kTipMs);
}

void MainWindowFrequentPhrasePanel::showFailure(const QString &fallback)
{
    const QString error = m_controller ? m_controller->lastError() : QString();
    showTip(error.isEmpty() ? fallback : error);
}
