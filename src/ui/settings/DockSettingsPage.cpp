#include "ui/settings/DockSettingsPage.h"

#include "app/MainWindow.h"
#include "core/AppSettings.h"
#include "core/StyleHelpers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// The chat clients in AppSettings::dockAppKeys() order: caption (null: the
// key's product name, not translated), grid place and minimum width.
struct ClientSpec
{
    const char *key;
    const char *caption;
    bool translated;
    int row;
    int column;
    int columnSpan;
    int minimumWidth;
};

const ClientSpec kClients[] = {
    {"qq", "QQ", false, 0, 0, 1, 0},
    {"wechat", QT_TRANSLATE_NOOP("DockSettingsPage", "微信"), true, 0, 1, 1, 0},
    {"wecom", QT_TRANSLATE_NOOP("DockSettingsPage", "企业微信"), true, 0, 2, 1, 0},
    {"browser_chrome", QT_TRANSLATE_NOOP("DockSettingsPage", "Chrome浏览器"), true, 1, 0, 1, 140},
    {"browser_whatsapp", QT_TRANSLATE_NOOP("DockSettingsPage", "Chrome浏览器（WhatsApp Web）"), true, 2, 0, 4, 220},
    {"whatsapp_desktop", QT_TRANSLATE_NOOP("DockSettingsPage", "WhatsApp桌面端"), true, 3, 0, 2, 0},
    {"telegram", "Telegram", false, 3, 2, 2, 0},
    {"dingtalk", QT_TRANSLATE_NOOP("DockSettingsPage", "钉钉"), true, 0, 3, 1, 0},
    {"feige", QT_TRANSLATE_NOOP("DockSettingsPage", "抖店"), true, 6, 1, 1, 0},
    {"kwaishop_miolan", QT_TRANSLATE_NOOP("DockSettingsPage", "快手（Miolan客服工作台）"), true, 5, 2, 2, 0},
    {"xiaohongshu", QT_TRANSLATE_NOOP("DockSettingsPage", "小红书（千帆客服工作台）"), true, 7, 0, 4, 0},
    {"alibaba1688", "1688", false, 4, 0, 1, 120},
    {"qianniu", QT_TRANSLATE_NOOP("DockSettingsPage", "千牛"), true, 4, 1, 1, 0},
    {"pinduoduo", QT_TRANSLATE_NOOP("DockSettingsPage", "拼多多"), true, 4, 2, 1, 0},
    {"agiso_pdd", QT_TRANSLATE_NOOP("DockSettingsPage", "阿奇索拼多多自动发货助手"), true, 5, 0, 2, 0},
    {"jingdong", QT_TRANSLATE_NOOP("DockSettingsPage", "京东"), true, 6, 0, 1, 0},
    {"wechatstore", QT_TRANSLATE_NOOP("DockSettingsPage", "微信小店"), true, 6, 2, 1, 0},
    {"dongdong", QT_TRANSLATE_NOOP("DockSettingsPage", "东东电竞"), true, 8, 0, 2, 0},
};

// Lets the client list shrink to any height inside the page.
class AppsListScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override { return QSize(200, 120); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};

const QString &rowLabelStyle()
{
    static const QString style = QStringLiteral("font-size: 14px; font-weight: normal; color: #333;");
    return style;
}

} // namespace

DockSettingsPage::DockSettingsPage(MainWindow *mainWindow, QWidget *parent) : QWidget(parent), m_mainWindow(mainWindow)
{
    setupUi();
    loadSettings();
    updateSelectAllState();
    if (m_mainWindow)
        connect(m_mainWindow, &MainWindow::dockActiveStateChanged, this, &DockSettingsPage::syncDockActiveState);
    // Connected after loading, so that loading writes nothing.
    connect(m_selectAll, &QCheckBox::toggled, this, &DockSettingsPage::onSelectAllAppsChanged);
    for (QCheckBox *box : std::as_const(m_clientBoxes))
        connect(box, &QCheckBox::toggled, this, &DockSettingsPage::onSideChanged);
    QTimer::singleShot(0, this, &DockSettingsPage::adjustAppsListWidth);
}

void DockSettingsPage::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(10, 10, 10, 10);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMinimumHeight(0);

    const auto rowLabel = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        label->setStyleSheet(rowLabelStyle());
        label->setFixedWidth(120);
        return label;
    };
    const auto hintRow = [this, layout](const QString &text) {
        auto *line = new QHBoxLayout;
        line->addSpacing(120);
        auto *hint = new QLabel(text, this);
        hint->setWordWrap(true);
        hint->setStyleSheet(QStringLiteral("color: #888; font-size: 12px;"));
        line->addWidget(hint, 1);
        layout->addLayout(line);
    };
    // A row of a caption (or a caption cell) and radios in an exclusive group.
    const auto radioRow = [this, layout](QWidget *caption, QButtonGroup *group, const QStringList &texts,
                                         QRadioButton **out) {
        auto *line = new QHBoxLayout;
        line->addWidget(caption);
        for (int i = 0; i < texts.size(); ++i) {
            auto *radio = new QRadioButton(texts.at(i), this);
            radio->setStyleSheet(radioButtonStyle());
            if (i == 0)
                radio->setMinimumWidth(80);
            group->addButton(radio, i);
            out[i] = radio;
            line->addWidget(radio);
        }
        line->addStretch();
        layout->addLayout(line);
    };
    const auto newGroup = [this] {
        auto *group = new QButtonGroup(this);
        group->setExclusive(true);
        return group;
    };

    for (int pair = 0; pair < PairCount; ++pair)
        m_pairGroups[pair] = newGroup();
    m_sideGroup = newGroup();

    radioRow(rowLabel(tr("记住吸附开关")), m_pairGroups[DockSwitch], {tr("开启"), tr("关闭")},
             m_pairRadios[DockSwitch]);
    hintRow(tr("开启后下次启动程序将自动保持吸附开启"));
    radioRow(rowLabel(tr("侧边吸附")), m_sideGroup, {tr("右侧"), tr("关闭"), tr("左侧")}, m_sideRadios);
    m_sideRadios[SideOff]->setMinimumWidth(80);
    radioRow(rowLabel(tr("侧边吸附窗口跟随")), m_pairGroups[SideFollow], {tr("开启"), tr("关闭")},
             m_pairRadios[SideFollow]);
    hintRow(tr("侧边吸附窗口跟随聊天窗口最小化和最大化"));
    radioRow(rowLabel(tr("底部吸附")), m_pairGroups[BottomBar], {tr("打开"), tr("关闭")}, m_pairRadios[BottomBar]);

    // "常用短语" with its help button in one 120-pixel cell.
    auto *phraseCell = new QWidget(this);
    phraseCell->setFixedWidth(120);
    auto *cellLayout = new QHBoxLayout(phraseCell);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    cellLayout->setSpacing(2);
    auto *phraseLabel = new QLabel(tr("常用短语"), phraseCell);
    phraseLabel->setStyleSheet(rowLabelStyle());
    auto *help = new QPushButton(phraseCell);
    help->setIcon(QIcon(QStringLiteral(":/icons/question.svg")));
    help->setIconSize(QSize(14, 14));
    help->setFixedSize(18, 18);
    help->setCursor(Qt::PointingHandCursor);
    help->setFocusPolicy(Qt::NoFocus);
    help->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"
                                       "QPushButton:hover { background: #EDF1FE; border-radius: 4px; }"));
    help->setToolTip(tr("左键点击短语即可发送；右键可编辑、删除或调整排序；点 + 可新增短语。"));
    connect(help, &QPushButton::clicked, help,
            [help] { QToolTip::showText(help->mapToGlobal(QPoint(0, help->height())), help->toolTip(), help); });
    cellLayout->addWidget(phraseLabel);
    cellLayout->addWidget(help);
    cellLayout->addStretch();
    radioRow(phraseCell, m_pairGroups[Phrases], {tr("显示"), tr("隐藏")}, m_pairRadios[Phrases]);

    // The client section takes the rest of the height; its list scrolls.
    auto *section = new QWidget(this);
    section->setMinimumHeight(0);
    section->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *sectionLayout = new QVBoxLayout(section);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    sectionLayout->setSpacing(4);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(tr("支持应用"), section);
    title->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: #333;"));
    m_selectAll = new QCheckBox(tr("全选"), section);
    m_selectAll->setStyleSheet(checkBoxStyle());
    header->addWidget(title);
    header->addStretch();
    header->addWidget(m_selectAll);
    sectionLayout->addLayout(header);

    m_appsContent = new QWidget;
    auto *contentLayout = new QVBoxLayout(m_appsContent);
    contentLayout->setContentsMargins(12, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->setAlignment(Qt::AlignTop);
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(6);
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    const QString boxStyle = QStringLiteral(
        "QCheckBox {    font-size: 13px;    color: #333;    spacing: 8px;    margin: 2px 8px 2px 0px;}");
    for (const ClientSpec &client : kClients) {
        auto *box = new QCheckBox(client.translated ? tr(client.caption) : QString::fromUtf8(client.caption),
                                  m_appsContent);
        box->setObjectName(QStringLiteral("dockApp_") + QLatin1String(client.key));
        box->setStyleSheet(boxStyle);
        if (client.minimumWidth > 0)
            box->setMinimumWidth(client.minimumWidth);
        grid->addWidget(box, client.row, client.column, 1, client.columnSpan);
        m_clientBoxes << box;
    }
    contentLayout->addLayout(grid);

    m_appsScroll = new AppsListScrollArea(section);
    m_appsScroll->setObjectName(QStringLiteral("dockAppsScrollArea"));
    m_appsScroll->setMinimumHeight(0);
    m_appsScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_appsScroll->setWidget(m_appsContent);
    m_appsScroll->setWidgetResizable(false);
    m_appsScroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_appsScroll->setFrameShape(QFrame::NoFrame);
    m_appsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_appsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_appsScroll->setFocusPolicy(Qt::NoFocus);
    m_appsScroll->viewport()->setFocusPolicy(Qt::NoFocus);
    m_appsScroll->setStyleSheet(transparentScrollAreaStyleAlt());
    sectionLayout->addWidget(m_appsScroll, 1);
    layout->addWidget(section, 1);

    connect(m_sideGroup, &QButtonGroup::buttonClicked, this, &DockSettingsPage::onSideChanged);
    connect(m_pairGroups[SideFollow], &QButtonGroup::buttonClicked, this, &DockSettingsPage::onSideChanged);
    connect(m_pairGroups[BottomBar], &QButtonGroup::buttonClicked, this, &DockSettingsPage::onSideChanged);
    connect(m_pairGroups[DockSwitch], &QButtonGroup::buttonClicked, this,
            &DockSettingsPage::onDockRememberActiveChanged);
    connect(m_pairGroups[Phrases], &QButtonGroup::buttonClicked, this, &DockSettingsPage::onFrequentPhrasesChanged);
}

void DockSettingsPage::loadSettings()
{
    const AppSettings &s = AppSettings::instance();
    syncDockActiveState();
    const QString side = s.dockSide();
    m_sideRadios[side == QLatin1String("right") ? SideRight : side == QLatin1String("left") ? SideLeft : SideOff]
        ->setChecked(true);
    m_pairRadios[BottomBar][s.dockSearchbarEnabled() ? 0 : 1]->setChecked(true);
    m_pairRadios[SideFollow][s.dockSideFollowTargetVisibility() ? 0 : 1]->setChecked(true);
    m_pairRadios[Phrases][s.dockFrequentPhrasesEnabled() ? 0 : 1]->setChecked(true);
    const QStringList &keys = AppSettings::dockAppKeys();
    for (int i = 0; i < m_clientBoxes.size() && i < keys.size(); ++i)
        m_clientBoxes.at(i)->setChecked(s.isDockAppEnabled(keys.at(i)));
}

void DockSettingsPage::saveSettings()
{
    AppSettings &s = AppSettings::instance();
    const QString side = m_sideRadios[SideRight]->isChecked()  ? QStringLiteral("right")
                         : m_sideRadios[SideLeft]->isChecked() ? QStringLiteral("left")
                                                               : QStringLiteral("off");
    // The setters write a key only when its value changes.
    s.setDockLastActive(m_pairRadios[DockSwitch][0]->isChecked());
    s.setDockSide(side);
    s.setDockSearchbarEnabled(m_pairRadios[BottomBar][0]->isChecked());
    s.setDockSideFollowTargetVisibility(m_pairRadios[SideFollow][0]->isChecked());
    s.setDockFrequentPhrasesEnabled(m_pairRadios[Phrases][0]->isChecked());
    const QStringList &keys = AppSettings::dockAppKeys();
    for (int i = 0; i < m_clientBoxes.size() && i < keys.size(); ++i)
        s.setDockAppEnabled(keys.at(i), m_clientBoxes.at(i)->isChecked());
    s.sync();
}

void DockSettingsPage::onSideChanged()
{
    if (m_selectAllGuard)
        return;
    updateSelectAllState();
    saveSettings();
    emit settingsChanged();
}

void DockSettingsPage::onSelectAllAppsChanged(bool checked)
{
    if (m_selectAllGuard)
        return;
    m_selectAllGuard = true;
    for (QCheckBox *box : std::as_const(m_clientBoxes))
        box->setChecked(checked);
    m_selectAllGuard = false;
    saveSettings();
    emit settingsChanged();
}

void DockSettingsPage::onFrequentPhrasesChanged()
{
    saveSettings();
    emit settingsChanged();
}

void DockSettingsPage::onDockRememberActiveChanged()
{
    if (m_dockSwitchGuard)
        return;
    const bool active = m_pairRadios[DockSwitch][0]->isChecked();
    AppSettings::instance().setDockLastActive(active);
    if (m_mainWindow)
        m_mainWindow->applyDockActive(active);
    AppSettings::instance().sync();
    emit settingsChanged();
}

void DockSettingsPage::updateSelectAllState()
{
    bool all = !m_clientBoxes.isEmpty();
    for (QCheckBox *box : std::as_const(m_clientBoxes))
        all = all && box->isChecked();
    m_selectAllGuard = true;
    m_selectAll->setChecked(all);
    m_selectAllGuard = false;
}

void DockSettingsPage::syncDockActiveState()
{
    const bool active = m_mainWindow ? m_mainWindow->isDockActive() : AppSettings::instance().dockLastActive();
    m_dockSwitchGuard = true;
    m_pairRadios[DockSwitch][active ? 0 : 1]->setChecked(true);
    m_dockSwitchGuard = false;
}

void DockSettingsPage::adjustAppsListWidth()
{
    if (!m_appsScroll || !m_appsContent)
        return;
    const int width = m_appsScroll->viewport()->width();
    if (width <= 0)
        return;
    m_appsContent->setMinimumWidth(width);
    m_appsContent->adjustSize();
    m_appsContent->resize(width, m_appsContent->sizeHint().height());
}

void DockSettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    adjustAppsListWidth();
}

void DockSettingsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    adjustAppsListWidth();
}
