#include "ui/settings/AutoReplySettingsPage.h"

#include "autoreply/AutoReplyManager.h"
#include "core/CustomMessageBox.h"
#include "core/ServerConfig.h"
#include "core/StyleHelpers.h"
#include "ui/settings/TabRowsLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kTabsPerRow = 5;
const char kWeCom[] = "wecom";
const char kRowLabelStyle[] = "font-size: 14px; font-weight: normal; color: #333;";
const char kHintTextStyle[] = "background: transparent; color: #666; font-size: 12px;";

AutoReplySettingsPage::WarningHandler &warningHandler()
{
    static AutoReplySettingsPage::WarningHandler handler;
    return handler;
}

QScrollArea *scrollAreaFor(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->viewport()->setFocusPolicy(Qt::NoFocus);
    area->setWidget(content);
    return area;
}

} // namespace

void AutoReplySettingsPage::setWarningHandlerForTesting(WarningHandler handler)
{
    warningHandler() = std::move(handler);
}

AutoReplySettingsPage::AutoReplySettingsPage(AutoReplyManager *manager, ScriptController *controller,
                                             QWidget *parent)
    : QWidget(parent), m_manager(manager), m_controller(controller)
{
    setupUi();
    loadSettings();
}

AutoReplySettingsPage::~AutoReplySettingsPage() = default;

const AutoReplySettingsPage::PlatformWidgets *AutoReplySettingsPage::platformWidgets(const QString &key) const
{
    const auto it = m_platformWidgets.constFind(key);
    return it == m_platformWidgets.constEnd() ? nullptr : &it.value();
}

void AutoReplySettingsPage::warn(const QString &text)
{
    if (warningHandler())
        warningHandler()(window(), tr("配置提示"), text);
    else
        CustomMessageBox::warning(window(), tr("配置提示"), text);
}

void AutoReplySettingsPage::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_tabBar = new QWidget(this);
    m_tabBar->setObjectName(QStringLiteral("tabBarContainer"));
    m_tabBar->setAttribute(Qt::WA_StyledBackground, true);
    m_tabBar->setStyleSheet(QStringLiteral("#tabBarContainer { border-bottom: 1px solid #E9EBF1; }"));
    m_tabBar->setMinimumHeight(70);
    // Five even tabs to a row while every client's name fits; rows by the
    // names' widths where one does not (longer translations).
    auto *tabRows = new TabRowsLayout(m_tabBar, kTabsPerRow);
    tabRows->setContentsMargins(4, 4, 4, 0);
    tabRows->setSpacing(2);

    m_stack = new QStackedWidget(this);

    auto *general = new QWidget;
    auto *column = new QVBoxLayout(general);
    column->setSpacing(16);
    column->setContentsMargins(15, 15, 15, 15);

    const HintBanner banner = createHintBanner(general, false);
    m_hintLeadLabel = banner.lead;
    m_hintTrailLabel = banner.trail;
    m_helpLinkLabel = banner.link;
    column->addWidget(banner.container);

    const auto rowLabel = [general](QWidget *) {
        auto *label = new QLabel(general);
        label->setStyleSheet(QString::fromLatin1(kRowLabelStyle));
        label->setMinimumWidth(80);
        return label;
    };
    auto *intervalRow = new QHBoxLayout;
    m_intervalLabel = rowLabel(general);
    m_intervalSpin = new QSpinBox(general);
    m_intervalSpin->setRange(1, 300);
    intervalRow->addWidget(m_intervalLabel);
    intervalRow->addWidget(createSpinBoxWithButtons(m_intervalSpin, general, 140));
    intervalRow->addStretch();
    column->addLayout(intervalRow);

    auto *emojiRow = new QHBoxLayout;
    m_emojiLabel = rowLabel(general);
    m_emojiCheck = new QCheckBox(general);
    m_emojiCheck->setStyleSheet(checkBoxStyle());
    emojiRow->addWidget(m_emojiLabel);
    emojiRow->addWidget(m_emojiCheck);
    emojiRow->addStretch();
    column->addLayout(emojiRow);

    auto *line = new QFrame(general);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("background-color: #eee;"));
    column->addWidget(line);

    m_antiDisturbTitle = new QLabel(general);
    m_antiDisturbTitle->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: #333;"));
    column->addWidget(m_antiDisturbTitle);

    auto *idleRow = new QHBoxLayout;
    m_idleTimeCheck = new QCheckBox(general);
    m_idleTimeCheck->setStyleSheet(checkBoxStyle());
    m_idleSecondsSpin = new QSpinBox(general);
    m_idleSecondsSpin->setRange(5, 300);
    idleRow->addWidget(m_idleTimeCheck);
    idleRow->addWidget(createSpinBoxWithButtons(m_idleSecondsSpin, general, 140));
    idleRow->addStretch();
    column->addLayout(idleRow);

    auto *explanation = new QWidget(general);
    explanation->setAttribute(Qt::WA_StyledBackground, true);
    explanation->setStyleSheet(
        QStringLiteral("QWidget { background-color: #F0F9EB; border-radius: 4px; border: 1px solid #E1F3D8; }"));
    auto *explanationRow = new QHBoxLayout(explanation);
    m_modeExplanationLabel = new QLabel(explanation);
    m_modeExplanationLabel->setStyleSheet(QStringLiteral("background: transparent; color: #67C23A; font-size: 12px;"));
    m_modeExplanationLabel->setWordWrap(true);
    explanationRow->addWidget(m_modeExplanationLabel);
    column->addWidget(explanation);
    column->addStretch();

    m_stack->addWidget(scrollAreaFor(general, m_stack));
    addTab(tr("通用设置"), 0, QString());

    if (m_manager) {
        for (const QString &key : AutoReplyManager::supportedPlatforms()) {
            if (key == QLatin1String(kWeCom))
                continue;
            const int index = m_stack->addWidget(new QWidget(m_stack));
            addTab(AutoReplyManager::platformDisplayName(key), index, key);
            m_pendingPlatformTabs.insert(index, key);
            m_tabPlatforms.insert(index, key);
        }
    }

    layout->addWidget(m_tabBar);
    layout->addWidget(m_stack);
    m_tabBar->raise();

    retranslateUi();
    if (!m_tabButtons.isEmpty())
        switchToTab(0);

    connect(m_intervalSpin, &QSpinBox::valueChanged, this, &AutoReplySettingsPage::onIntervalChanged);
    connect(m_emojiCheck, &QCheckBox::toggled, this, &AutoReplySettingsPage::onEmojiChanged);
    connect(m_idleTimeCheck, &QCheckBox::toggled, this, &AutoReplySettingsPage::onIdleTimeEnabledChanged);
    connect(m_idleSecondsSpin, &QSpinBox::valueChanged, this, &AutoReplySettingsPage::onIdleTimeSecondsChanged);
}

void AutoReplySettingsPage::addTab(const QString &title, int stackIndex, const QString &platformKey)
{
    auto *cell = new QWidget(m_tabBar);
    auto *cellGrid = new QGridLayout(cell);
    cellGrid->setContentsMargins(0, 0, 0, 0);
    cellGrid->setSpacing(0);

    auto *button = new QPushButton(title, cell);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(30);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cellGrid->addWidget(button, 0, 0);
    connect(button, &QPushButton::clicked, this, [this, stackIndex] { switchToTab(stackIndex); });

    if (!platformKey.isEmpty()) {
        auto *mark = new QLabel(QStringLiteral("\u2713"), cell);
        mark->setFixedSize(14, 14);
        mark->setAlignment(Qt::AlignCenter);
        mark->setStyleSheet(
            QStringLiteral("color: #67C23A; font-size: 10px; font-weight: bold; background: transparent;"));
        mark->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        mark->hide();
        cellGrid->addWidget(mark, 0, 0, Qt::AlignTop | Qt::AlignRight);
        mark->raise();
        m_checkMarks.insert(stackIndex, mark);
    }

    m_tabBar->layout()->addWidget(cell);
    m_tabButtons.append(button);
}

void AutoReplySettingsPage::switchToTab(int index)
{
    if (index < 0 || index >= m_tabButtons.size())
        return;
    ensurePlatformPage(index);
    m_currentTabIndex = index;
    m_stack->setCurrentIndex(index);
    updateTabStyles();
}

void AutoReplySettingsPage::updateTabStyles()
{
    static const QString selected = QStringLiteral(
        "QPushButton { background: white; color: #4D6BFE; padding: 4px 12px; border: 1px solid #E9EBF1;"
        " border-bottom: 1px solid white; border-top-left-radius: 4px; border-top-right-radius: 4px;"
        " font-size: 13px; font-weight: 500; }");
    static const QString normal = QStringLiteral(
        "QPushButton { background: #F5F6FA; color: #4A5160; padding: 4px 12px; border: 1px solid #E9EBF1;"
        " border-bottom: none; border-top-left-radius: 4px; border-top-right-radius: 4px;"
        " font-size: 13px; font-weight: normal; }"
        "QPushButton:hover { color: #4D6BFE; background: #EDF1FE; }");
    for (int i = 0; i < m_tabButtons.size(); ++i)
        m_tabButtons.at(i)->setStyleSheet(i == m_currentTabIndex ? selected : normal);
    for (QLabel *mark : std::as_const(m_checkMarks)) {
        if (mark->isVisibleTo(mark->parentWidget()))
            mark->raise();
    }
}

void AutoReplySettingsPage::updatePlatformIndicators()
{
    if (!m_manager)
        return;
    for (auto it = m_checkMarks.constBegin(); it != m_checkMarks.constEnd(); ++it) {
        const QString key = m_tabPlatforms.value(it.key());
        const bool on = !key.isEmpty() && m_manager->isPlatformEnabled(key);
        it.value()->setVisible(on);
        if (on)
            it.value()->raise();
    }
}

void AutoReplySettingsPage::loadSettings()
{
    if (!m_manager)
        return;
    const QSignalBlocker b1(m_intervalSpin);
    const QSignalBlocker b2(m_emojiCheck);
    const QSignalBlocker b3(m_idleTimeCheck);
    const QSignalBlocker b4(m_idleSecondsSpin);
    m_intervalSpin->setValue(m_manager->checkInterval() / 1000);
    m_emojiCheck->setChecked(m_manager->isAddRandomEmoji());
    m_idleTimeCheck->setChecked(m_manager->isIdleTimeEnabled());
    m_idleSecondsSpin->setValue(m_manager->idleTimeSeconds());
    updatePlatformIndicators();
}

void AutoReplySettingsPage::onIntervalChanged(int value)
{
    if (m_manager)
        m_manager->setCheckInterval(value * 1000);
}

void AutoReplySettingsPage::onEmojiChanged(bool enabled)
{
    if (m_manager)
        m_manager->setAddRandomEmoji(enabled);
}

void AutoReplySettingsPage::onIdleTimeEnabledChanged(bool enabled)
{
    if (m_manager)
        m_manager->setIdleTimeEnabled(enabled);
}

void AutoReplySettingsPage::onIdleTimeSecondsChanged(int value)
{
    if (m_manager)
        m_manager->setIdleTimeSeconds(value);
}

void AutoReplySettingsPage::onPlatformCategoryChanged(int)
{
    auto *combo = qobject_cast<QComboBox *>(sender());
    const QString key = sender() ? sender()->property("platform").toString() : QString();
    if (!key.isEmpty() && m_manager && combo)
        m_manager->setPlatformCategoryId(key, combo->currentData().toInt());
}

QWidget *AutoReplySettingsPage::createSpinBoxWithButtons(QAbstractSpinBox *spinBox, QWidget *parent, int width)
{
    auto *container = new QWidget(parent);
    container->setAttribute(Qt::WA_StyledBackground, true);
    container->setStyleSheet(QStringLiteral(
        "QWidget { background: white; border: 1px solid #ccc; border-radius: 4px; } QWidget:hover { border-color: #007acc; }"));
    auto *row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 2, 0);
    row->setSpacing(0);

    spinBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spinBox->setStyleSheet(
        QStringLiteral("QAbstractSpinBox { border: none; background: transparent; padding: 4px; font-size: 13px; }"));
    spinBox->setAlignment(Qt::AlignCenter);
    spinBox->setParent(container);
    spinBox->installEventFilter(this);

    const auto stepButton = [this, container, spinBox](const QString &icon, int step) {
        auto *button = new QPushButton(container);
        button->setIcon(QIcon(icon));
        button->setFixedSize(24, 24);
        button->setIconSize(QSize(12, 12));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; margin: 0; }"
                                             "QPushButton:hover { background-color: rgba(0, 0, 0, 10); border-radius: 4px; }"));
        connect(button, &QPushButton::clicked, spinBox, [spinBox, step] { spinBox->stepBy(step); });
        return button;
    };
    auto *decrease = stepButton(QStringLiteral(":/icons/sub.svg"), -1);
    decrease->setToolTip(tr("减少"));
    decrease->setObjectName(QStringLiteral("decreaseButton"));
    auto *increase = stepButton(QStringLiteral(":/icons/add.svg"), 1);
    increase->setToolTip(tr("增加"));
    increase->setObjectName(QStringLiteral("increaseButton"));
    row->addWidget(spinBox, 1);
    row->addWidget(decrease);
    row->addWidget(increase);
    container->setFixedWidth(width);
    return container;
}

AutoReplySettingsPage::HintBanner AutoReplySettingsPage::createHintBanner(QWidget *parent, bool withWindowLine)
{
    HintBanner banner;
    banner.container = new QWidget(parent);
    banner.container->setAttribute(Qt::WA_StyledBackground, true);
    banner.container->setStyleSheet(QStringLiteral("QWidget { background-color: #FFF9E6; border-radius: 4px; }"));
    auto *column = new QVBoxLayout(banner.container);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    banner.lead = new QLabel(banner.container);
    banner.lead->setStyleSheet(QString::fromLatin1(kHintTextStyle));
    auto *icon = new QLabel(banner.container);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/autoreply_on.svg")).pixmap(20, 20));
    icon->setStyleSheet(QStringLiteral("background: transparent;"));
    banner.trail = new QLabel(banner.container);
    banner.trail->setStyleSheet(QString::fromLatin1(kHintTextStyle));
    // Longer languages wrap here rather than widen the page.
    banner.trail->setWordWrap(true);
    banner.trail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    banner.link = new QLabel(banner.container);
    banner.link->setOpenExternalLinks(true);
    banner.link->setTextFormat(Qt::RichText);
    banner.link->setStyleSheet(QStringLiteral("background: transparent; font-size: 12px;"));
    banner.link->setCursor(Qt::PointingHandCursor);
    row->addWidget(banner.lead);
    row->addWidget(icon);
    row->addWidget(banner.trail, 1);
    row->addWidget(banner.link);
    column->addLayout(row);
    if (withWindowLine) {
        banner.windowLine = new QLabel(banner.container);
        banner.windowLine->setStyleSheet(QString::fromLatin1(kHintTextStyle));
        banner.windowLine->setWordWrap(true);
        banner.windowLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(banner.windowLine);
    }
    return banner;
}

QString AutoReplySettingsPage::helpLinkHtml() const
{
    const QUrl base(ServerConfig::instance()->webBaseUrl().trimmed());
    const QString address = base.resolved(QUrl(QStringLiteral("help"))).toString(QUrl::FullyEncoded);
    return tr("<a href=\"%1\" style=\"color:#1e78d7;text-decoration:none;\">📖 使用帮助</a>")
        .arg(address.toHtmlEscaped());
}

void AutoReplySettingsPage::retranslateUi()
{
    const QString intervalTip =
        tr("自动回复开启时，各平台每隔这么久检测一次是否有新消息；读取聊天或发送回复时会暂停，结束后再继续。");
    m_intervalLabel->setText(tr("新消息检测间隔"));
    m_intervalLabel->setToolTip(intervalTip);
    m_intervalSpin->setToolTip(intervalTip);
    m_emojiLabel->setText(tr("随机表情"));
    m_modeExplanationLabel->setText(
        tr("随机回复：系统从分类中随机选择一条回复；\n"
           "AI 回复：由 AI 理解对话并匹配所选话术分类中的回复（需在对应平台分页中开启并选择分类）。"));
    m_antiDisturbTitle->setText(tr("防打扰设置"));
    m_hintLeadLabel->setText(tr("💡 点击状态栏消息图标 "));
    m_hintTrailLabel->setText(tr(" 启动自动回复"));
    m_emojiCheck->setText(tr("话术末尾添加随机emoji"));
    m_idleTimeCheck->setText(tr("用户空闲后才回复"));
    m_intervalSpin->setSuffix(tr(" 秒"));
    m_idleSecondsSpin->setSuffix(tr(" 秒"));

    if (!m_tabButtons.isEmpty())
        m_tabButtons.first()->setText(tr("通用设置"));
    if (m_manager) {
        int n = 1;
        for (const QString &key : AutoReplyManager::supportedPlatforms()) {
            if (key == QLatin1String(kWeCom))
                continue;
            if (n < m_tabButtons.size())
                m_tabButtons.at(n)->setText(AutoReplyManager::platformDisplayName(key));
            ++n;
        }
    }
    for (auto it = m_platformWidgets.constBegin(); it != m_platformWidgets.constEnd(); ++it)
        retranslatePlatformTab(it.key());
    m_helpLinkLabel->setText(helpLinkHtml());
    updatePlatformIndicators();
}

void AutoReplySettingsPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange && m_intervalLabel)
        retranslateUi();
    QWidget::changeEvent(event);
}

bool AutoReplySettingsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && watched->isWidgetType())
        return true;
    return QObject::eventFilter(watched, event);
}
