// The form of one auto-reply platform tab: its switch, the reply mode with a
// group and a category picker for each mode, the AI fallback, and for the
// clients answered by clicking, where to click and how long to wait.

#include "ui/settings/AutoReplySettingsPage.h"

#include "autoreply/AutoReplyManager.h"
#include "core/Category.h"
#include "core/StyleHelpers.h"
#include "sending/ScriptController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

enum class ClickNote { PopupTop, PopupBottom, Assistant };

struct ClickPlatform
{
    const char *key;
    bool popup;  // clicks a message popup (ratio and offset); else only the wait
    ClickNote note;
};

const ClickPlatform kClickPlatforms[] = {
    {"pinduoduo", true, ClickNote::PopupTop},    {"jingdong", true, ClickNote::PopupBottom},
    {"alibaba1688", true, ClickNote::PopupTop},  {"qianniu", true, ClickNote::PopupTop},
    {"doudian", true, ClickNote::PopupTop},      {"xiaohongshu", true, ClickNote::PopupTop},
    {"wechatstore", true, ClickNote::PopupTop},  {"agiso_pdd", false, ClickNote::Assistant},
};

const ClickPlatform *clickPlatform(const QString &key)
{
    for (const ClickPlatform &p : kClickPlatforms) {
        if (key == QLatin1String(p.key))
            return &p;
    }
    return nullptr;
}

const char kComboStyle[] =
    "QComboBox { font-size: 13px; padding: 6px 8px; border: 1px solid #ccc; border-radius: 4px; min-width: 120px;"
    " min-height: 20px; }QComboBox:hover { border-color: #007acc; }"
    "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 20px;"
    " border-left: 1px solid #ccc; }"
    "QComboBox::down-arrow { image: url(:/icons/dropdown_arrow.svg); width: 12px; height: 12px; }";

bool isSortedBefore(const Category &a, const Category &b)
{
    return a.sortOrder != b.sortOrder ? a.sortOrder < b.sortOrder : a.id < b.id;
}

} // namespace

void AutoReplySettingsPage::ensurePlatformPage(int index)
{
    const auto pending = m_pendingPlatformTabs.find(index);
    if (pending == m_pendingPlatformTabs.end())
        return;
    const QString key = pending.value();
    m_pendingPlatformTabs.erase(pending);
    if (!m_manager)
        return;

    // Spaced so that a client's tab fits the settings window without
    // scrolling, also with three rows of tabs above it.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setSpacing(8);
    column->setContentsMargins(15, 10, 15, 10);
    PlatformWidgets w;

    w.enabledCheckBox = new QCheckBox(tr("开启自动回复"), content);
    w.enabledCheckBox->setStyleSheet(checkBoxStyle() + QStringLiteral(" QCheckBox { font-size: 14px; font-weight: bold; }"));
    w.enabledCheckBox->setProperty("platform", key);
    column->addWidget(w.enabledCheckBox);

    const HintBanner banner = createHintBanner(content, true);
    w.hintLeadLabel = banner.lead;
    w.hintTrailLabel = banner.trail;
    w.helpLinkLabel = banner.link;
    w.windowLineLabel = banner.windowLine;
    column->addWidget(banner.container);

    auto *modeTitle = new QLabel(tr("自动回复模式"), content);
    modeTitle->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: bold; color: #333;"));
    column->addWidget(modeTitle);

    w.modeGroup = new QButtonGroup(content);
    w.randomModeRadio = new QRadioButton(content);
    w.aiModeRadio = new QRadioButton(content);
    for (QRadioButton *radio : {w.randomModeRadio, w.aiModeRadio}) {
        radio->setStyleSheet(checkBoxStyle());
        radio->setProperty("platform", key);
    }
    w.modeGroup->addButton(w.randomModeRadio, 0);
    w.modeGroup->addButton(w.aiModeRadio, 1);

    const auto picker = [this, content, &key] {
        auto *combo = new QComboBox(content);
        combo->setStyleSheet(QString::fromLatin1(kComboStyle));
        // A long group or category name does not widen the page.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(8);
        combo->setProperty("platform", key);
        combo->installEventFilter(this);
        return combo;
    };
    w.randomGroupCombo = picker();
    w.randomCategoryCombo = picker();
    w.aiGroupCombo = picker();
    w.aiCategoryCombo = picker();
    w.randomGroupLabel = new QLabel(content);
    w.randomCategoryLabel = new QLabel(content);
    w.aiGroupLabel = new QLabel(content);
    w.aiCategoryLabel = new QLabel(content);
    w.aiFallbackCheckBox = new QCheckBox(content);
    w.aiFallbackCheckBox->setStyleSheet(checkBoxStyle());

    auto *grid = new QGridLayout;
    grid->setContentsMargins(10, 5, 0, 0);
    grid->setHorizontalSpacing(15);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(2, 1);
    grid->addWidget(w.randomModeRadio, 0, 0, 2, 1);
    grid->addWidget(w.randomGroupLabel, 0, 1);
    grid->addWidget(w.randomGroupCombo, 0, 2);
    grid->addWidget(w.randomCategoryLabel, 1, 1);
    grid->addWidget(w.randomCategoryCombo, 1, 2);
    grid->addWidget(w.aiModeRadio, 2, 0, 2, 1);
    grid->addWidget(w.aiGroupLabel, 2, 1);
    grid->addWidget(w.aiGroupCombo, 2, 2);
    grid->addWidget(w.aiCategoryLabel, 3, 1);
    grid->addWidget(w.aiCategoryCombo, 3, 2);
    // The whole width: its text is the longest of the tab.
    grid->addWidget(w.aiFallbackCheckBox, 4, 0, 1, 3);
    column->addLayout(grid);

    if (clickPlatform(key))
        buildClickSection(key, content, w);
    column->addStretch();

    m_platformWidgets.insert(key, w);
    retranslatePlatformTab(key);

    auto *area = new QScrollArea(m_stack);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->viewport()->setFocusPolicy(Qt::NoFocus);
    area->setWidget(content);
    const bool wasCurrent = m_stack->currentIndex() == index;
    QWidget *placeholder = m_stack->widget(index);
    m_stack->removeWidget(placeholder);
    m_stack->insertWidget(index, area);
    placeholder->deleteLater();
    if (wasCurrent)
        m_stack->setCurrentIndex(index);

    connect(w.enabledCheckBox, &QCheckBox::toggled, this,
            [this, key](bool on) { onPlatformEnabledChanged(key, on); });
    connect(w.modeGroup, &QButtonGroup::buttonClicked, this,
            [this, key](QAbstractButton *button) { onReplyModeClicked(key, button); });
    connect(w.randomGroupCombo, &QComboBox::currentIndexChanged, this, [this, key] { onRandomGroupChanged(key); });
    connect(w.randomCategoryCombo, &QComboBox::currentIndexChanged, this,
            [this, key] { onRandomCategoryChanged(key); });
    connect(w.aiGroupCombo, &QComboBox::currentIndexChanged, this, [this, key] { onAiGroupChanged(key); });
    connect(w.aiCategoryCombo, &QComboBox::currentIndexChanged, this, [this, key] { onAiCategoryChanged(key); });
    connect(w.aiFallbackCheckBox, &QCheckBox::toggled, this, [this, key](bool on) {
        if (m_manager)
            m_manager->setPlatformAiFallbackEnabled(key, on);
    });
    if (w.clickXRatioSpin) {
        connect(w.clickXRatioSpin, &QDoubleSpinBox::valueChanged, this, [this, key](double v) {
            if (m_manager)
                m_manager->setClickXRatio(key, v);
        });
        connect(w.clickYOffsetSpin, &QSpinBox::valueChanged, this, [this, key](int v) {
            if (m_manager)
                m_manager->setClickYOffset(key, v);
        });
    }
    if (w.postClickWaitSpin) {
        connect(w.postClickWaitSpin, &QSpinBox::valueChanged, this, [this, key](int v) {
            if (m_manager)
                m_manager->setPostClickWaitMs(key, v);
        });
    }
    loadPlatformSettings(key);
}

void AutoReplySettingsPage::buildClickSection(const QString &key, QWidget *content, PlatformWidgets &w)
{
    const ClickPlatform *entry = clickPlatform(key);
    const QString collapsed = entry->popup ? tr("▶ 消息弹窗点击设置") : tr("▶ 助手内操作设置");
    const QString expanded = entry->popup ? tr("▼ 消息弹窗点击设置") : tr("▼ 助手内操作设置");
    w.clickSectionButton = new QPushButton(collapsed, content);
    w.clickSectionButton->setCursor(Qt::PointingHandCursor);
    w.clickSectionButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; border: none; font-size: 13px; font-weight: bold; color: #333;"
        " text-align: left; padding: 6px 0; }QPushButton:hover { color: #555; }"));
    w.clickSection = new QWidget(content);
    auto *form = new QFormLayout(w.clickSection);
    form->setContentsMargins(10, 5, 0, 0);
    form->setSpacing(10);
    if (entry->popup) {
        w.clickXRatioSpin = new QDoubleSpinBox(w.clickSection);
        w.clickXRatioSpin->setRange(0.1, 0.9);
        w.clickXRatioSpin->setDecimals(2);
        w.clickXRatioSpin->setSingleStep(0.05);
        form->addRow(tr("X 点击比例"), createSpinBoxWithButtons(w.clickXRatioSpin, w.clickSection, 130));
        w.clickYOffsetSpin = new QSpinBox(w.clickSection);
        w.clickYOffsetSpin->setRange(10, 300);
        w.clickYOffsetSpin->setSuffix(QStringLiteral(" px"));
        form->addRow(tr("Y 点击偏移"), createSpinBoxWithButtons(w.clickYOffsetSpin, w.clickSection, 140));
    }
    w.postClickWaitSpin = new QSpinBox(w.clickSection);
    w.postClickWaitSpin->setRange(500, 10000);
    w.postClickWaitSpin->setSingleStep(100);
    w.postClickWaitSpin->setSuffix(QStringLiteral(" ms"));
    form->addRow(tr("发送等待"), createSpinBoxWithButtons(w.postClickWaitSpin, w.clickSection, 150));
    QString note;
    switch (entry->note) {
    case ClickNote::PopupTop:
        note = tr("建议：默认 0.50 / 70。若点不到顾客消息，可调大Y偏移。（Y为相对弹窗顶部）");
        break;
    case ClickNote::PopupBottom:
        note = tr("建议：默认 0.50 / 60。若点不到顾客消息，可调大Y偏移。（Y为相对弹窗底部）");
        break;
    case ClickNote::Assistant:
        note = tr("说明：通过会话列表中的「已等待」识别待回复。点击会话后的「发送等待」用于留出界面切换时间。");
        break;
    }
    w.clickNoteLabel = new QLabel(note, w.clickSection);
    w.clickNoteLabel->setWordWrap(true);
    w.clickNoteLabel->setStyleSheet(QStringLiteral("color:#888; font-size: 12px; font-weight: normal;"));
    form->addRow(w.clickNoteLabel);
    w.clickSection->hide();
    QPushButton *title = w.clickSectionButton;
    QWidget *section = w.clickSection;
    connect(title, &QPushButton::clicked, this, [title, section, collapsed, expanded] {
        const bool show = section->isHidden();
        section->setVisible(show);
        title->setText(show ? expanded : collapsed);
    });
    content->layout()->addWidget(w.clickSectionButton);
    content->layout()->addWidget(w.clickSection);
}

void AutoReplySettingsPage::retranslatePlatformTab(const QString &key)
{
    const auto it = m_platformWidgets.constFind(key);
    if (it == m_platformWidgets.constEnd())
        return;
    const PlatformWidgets &w = it.value();
    w.randomModeRadio->setText(tr("随机回复"));
    w.aiModeRadio->setText(tr("AI回复"));
    for (QLabel *label : {w.randomGroupLabel, w.aiGroupLabel})
        label->setText(tr("一级分组:"));
    for (QLabel *label : {w.randomCategoryLabel, w.aiCategoryLabel})
        label->setText(tr("话术分类:"));
    w.hintLeadLabel->setText(tr("💡 点击状态栏消息图标 "));
    w.hintTrailLabel->setText(tr(" 启动自动回复"));
    w.helpLinkLabel->setText(helpLinkHtml());
    if (m_manager)
        w.windowLineLabel->setText(tr("请保持%1窗口可见").arg(AutoReplyManager::platformDisplayName(key)));
    w.aiFallbackCheckBox->setText(tr("无匹配话术时，允许 AI 自动生成一条回复"));
    w.aiFallbackCheckBox->setToolTip(
        tr("开启后：若本地问法未命中，且 AI 对照话术库仍选不出合适条目时，将按对话内容由模型生成一条回复。\n"
           "关闭后：上述情况将不自动回复。\n仅在「AI回复」模式下生效。"));
}

void AutoReplySettingsPage::loadPlatformSettings(const QString &key)
{
    if (!m_manager || !m_platformWidgets.contains(key))
        return;
    const PlatformWidgets &w = m_platformWidgets[key];
    QList<QObject *> quiet = {w.enabledCheckBox,    w.modeGroup,    w.randomGroupCombo,   w.randomCategoryCombo,
                              w.aiGroupCombo,       w.aiCategoryCombo, w.aiFallbackCheckBox};
    for (QObject *spin : {static_cast<QObject *>(w.clickXRatioSpin), static_cast<QObject *>(w.clickYOffsetSpin),
                          static_cast<QObject *>(w.postClickWaitSpin)}) {
        if (spin)
            quiet << spin;
    }
    QList<bool> wasBlocked;
    for (QObject *o : quiet)
        wasBlocked << o->blockSignals(true);

    w.enabledCheckBox->setChecked(m_manager->isPlatformEnabled(key));
    const int mode = m_manager->replyMode(key);
    w.randomModeRadio->setChecked(mode == 0);
    w.aiModeRadio->setChecked(mode == 1);
    refreshPlatformCategoryCombos(key);
    // A stored category that the pickers no longer list is written back as
    // none (-1). Without the library the pickers are empty and prove nothing.
    if (m_controller) {
        m_manager->setPlatformCategoryId(key, w.randomCategoryCombo->currentData().toInt());
        m_manager->setPlatformAiReplyCategoryId(key, w.aiCategoryCombo->currentData().toInt());
    }
    w.aiFallbackCheckBox->setChecked(m_manager->isAiFallbackEnabled(key));
    if (w.clickXRatioSpin) {
        w.clickXRatioSpin->setValue(m_manager->clickXRatio(key));
        w.clickYOffsetSpin->setValue(m_manager->clickYOffset(key));
    }
    if (w.postClickWaitSpin)
        w.postClickWaitSpin->setValue(m_manager->postClickWaitMs(key));

    for (int i = 0; i < quiet.size(); ++i)
        quiet.at(i)->blockSignals(wasBlocked.at(i));
    updateModeVisibility(key);
    updatePlatformIndicators();
    if (m_controller)
        switchOffWithoutCategory(key);
}

void AutoReplySettingsPage::refreshPlatformCategoryCombos(const QString &key)
{
    if (!m_controller || !m_platformWidgets.contains(key))
        return;
    const PlatformWidgets &w = m_platformWidgets[key];
    const auto refill = [this](QComboBox *groups, QComboBox *categories, int selected) {
        const QSignalBlocker bg(groups);
        const QSignalBlocker bc(categories);
        fillGroupCombo(groups, selected >= 1 ? groupIdOfCategory(selected) : -1);
        const int group = groups->count() ? groups->currentData().toInt() : m_controller->getDefaultCategoryGroupId();
        fillCategoryCombo(categories, group, selected);
    };
    refill(w.randomGroupCombo, w.randomCategoryCombo, m_manager ? m_manager->platformCategoryId(key) : -1);
    if (m_manager)
        refill(w.aiGroupCombo, w.aiCategoryCombo, m_manager->aiReplyCategoryId(key));
}

void AutoReplySettingsPage::fillGroupCombo(QComboBox *combo, int groupId)
{
    if (!combo || !m_controller)
        return;
    combo->clear();
    for (const CategoryGroup &group : m_controller->getAllCategoryGroups()) {
        if (group.id >= 1)
            combo->addItem(group.name, group.id);
    }
    if (groupId < 1) {
        if (combo->count())
            combo->setCurrentIndex(0);
        return;
    }
    const int found = combo->findData(groupId);
    if (found >= 0) {
        combo->setCurrentIndex(found);
        return;
    }
    combo->insertItem(0, tr("[分组 %1]").arg(groupId), groupId);
    combo->setCurrentIndex(0);
}

void AutoReplySettingsPage::fillCategoryCombo(QComboBox *combo, int groupId, int selectedId)
{
    if (!combo || !m_controller)
        return;
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItem(tr("请选择分类"), -1);
    QList<Category> categories = m_controller->getCategoriesByGroup(groupId);
    const int defaultGroup = m_controller->getDefaultCategoryGroupId();
    if (defaultGroup >= 1 && groupId == defaultGroup) {
        for (const Category &category : m_controller->getAllCategories()) {
            const bool listed = std::any_of(categories.cbegin(), categories.cend(),
                                            [&](const Category &c) { return c.id == category.id; });
            if (category.groupId <= 0 && !listed)
                categories << category;
        }
        std::sort(categories.begin(), categories.end(), isSortedBefore);
    }
    for (const Category &category : std::as_const(categories))
        combo->addItem(category.name, category.id);
    const int found = selectedId > 0 ? combo->findData(selectedId) : -1;
    combo->setCurrentIndex(found >= 0 ? found : 0);
}

int AutoReplySettingsPage::groupIdOfCategory(int categoryId)
{
    if (categoryId < 1 || !m_controller)
        return -1;
    for (const Category &category : m_controller->getAllCategories()) {
        if (category.id != categoryId)
            continue;
        if (category.groupId >= 1)
            return category.groupId;
        const int defaultGroup = m_controller->getDefaultCategoryGroupId();
        return defaultGroup >= 1 ? defaultGroup : -1;
    }
    return -1;
}

bool AutoReplySettingsPage::categoryHasScripts(int categoryId)
{
    return categoryId >= 1 && m_controller && !m_controller->getScriptsByCategory(categoryId).isEmpty();
}

void AutoReplySettingsPage::updateModeVisibility(const QString &key)
{
    if (!m_manager || !m_platformWidgets.contains(key))
        return;
    const PlatformWidgets &w = m_platformWidgets[key];
    for (QWidget *widget : {static_cast<QWidget *>(w.randomModeRadio), static_cast<QWidget *>(w.aiModeRadio),
                            static_cast<QWidget *>(w.randomGroupLabel), static_cast<QWidget *>(w.randomGroupCombo),
                            static_cast<QWidget *>(w.randomCategoryLabel), static_cast<QWidget *>(w.randomCategoryCombo),
                            static_cast<QWidget *>(w.aiGroupLabel), static_cast<QWidget *>(w.aiGroupCombo),
                            static_cast<QWidget *>(w.aiCategoryLabel), static_cast<QWidget *>(w.aiCategoryCombo)})
        widget->show();
    w.aiFallbackCheckBox->setVisible(m_manager->replyMode(key) == 1);
}

void AutoReplySettingsPage::syncModeButtons(const QString &key)
{
    if (!m_manager || !m_platformWidgets.contains(key))
        return;
    const PlatformWidgets &w = m_platformWidgets[key];
    const QSignalBlocker blocker(w.modeGroup);
    const int mode = m_manager->replyMode(key);
    w.randomModeRadio->setChecked(mode == 0);
    w.aiModeRadio->setChecked(mode == 1);
}

void AutoReplySettingsPage::onPlatformEnabledChanged(const QString &platform, bool enabled)
{
    if (platform.isEmpty() || !m_manager || !m_platformWidgets.contains(platform))
        return;
    const PlatformWidgets &w = m_platformWidgets[platform];
    if (!enabled) {
        m_manager->setPlatformEnabled(platform, false);
        updatePlatformIndicators();
        return;
    }
    const int mode = m_manager->replyMode(platform);
    const int randomCategory = w.randomCategoryCombo->count() ? w.randomCategoryCombo->currentData().toInt() : -1;
    const int aiCategory = w.aiCategoryCombo->count() ? w.aiCategoryCombo->currentData().toInt() : -1;
    const QString name = AutoReplyManager::platformDisplayName(platform);
    QString refusal;
    if (mode == 0 && randomCategory < 1)
        refusal = tr("请为 %1 的“随机回复”选择一个话术分类").arg(name);
    else if (mode == 1 && aiCategory < 1)
        refusal = tr("请为 %1 的“AI回复”选择一个专门的话术分类").arg(name);
    else if (mode == 1 && !categoryHasScripts(aiCategory))
        refusal = tr("“%1” 下面话术为空，请先添加话术。").arg(w.aiCategoryCombo->currentText().trimmed());
    if (refusal.isEmpty()) {
        m_manager->setPlatformEnabled(platform, true);
        updatePlatformIndicators();
        return;
    }
    warn(refusal);
    w.enabledCheckBox->setChecked(false);
    updatePlatformIndicators();
}

void AutoReplySettingsPage::onReplyModeClicked(const QString &key, QAbstractButton *button)
{
    if (!m_manager || !m_platformWidgets.contains(key))
        return;
    const PlatformWidgets &w = m_platformWidgets[key];
    const int id = w.modeGroup->id(button);
    if (!m_manager->isPlatformEnabled(key)) {
        m_manager->setPlatformReplyMode(key, id != 0 ? 1 : 0);
        updateModeVisibility(key);
        return;
    }
    QString refusal;
    if (id != 0) {
        const int ai = w.aiCategoryCombo->count() ? w.aiCategoryCombo->currentData().toInt() : -1;
        if (ai < 1)
            refusal = tr("请先为「AI回复」选择话术分类");
        else if (!categoryHasScripts(ai))
            refusal = tr("“%1” 下面话术为空，请先添加话术后再启用 AI回复。").arg(w.aiCategoryCombo->currentText().trimmed());
        else
            m_manager->setPlatformReplyMode(key, 1);
    } else {
        const int random = w.randomCategoryCombo->count() ? w.randomCategoryCombo->currentData().toInt() : -1;
        if (random < 1)
            refusal = tr("请先为「随机回复」选择话术分类");
        else
            m_manager->setPlatformReplyMode(key, 0);
    }
    if (refusal.isEmpty()) {
        updateModeVisibility(key);
        return;
    }
    warn(refusal);
    syncModeButtons(key);
}

void AutoReplySettingsPage::onRandomGroupChanged(const QString &key)
{
    if (!m_manager || !m_controller || !m_platformWidgets.contains(key))
        return;
    const PlatformWidgets &w = m_platformWidgets[key];
    fillCategoryCombo(w.randomCategoryCombo, w.randomGroupCombo->currentData().toInt(), -1);
    m_manager->setPlatformCategoryId(key, -1);
    switchOffWithoutCategory(key);
}

void AutoReplySettingsPage::onRandomCategoryChanged(const QString &key)
{
    if (!m_manager || !m_platformWidgets.contains(key))
        return;
    const PlatformWidgets &w = m_platformWidgets[key];
    m_manager->setPlatformCategoryId(key, w.randomCategoryCombo->currentData().toInt());
    refreshPlatformCategoryCombos(key);
    switchOffWithoutCategory(key);
}

void AutoReplySettingsPage::onAiGroupChanged(const QString &key)
{
    if (!m_manager || !m_controller || !m_platformWidgets.contains(key))
        return;
    const PlatformWidgets &w = m_platformWidgets[key];
    fillCategoryCombo(w.aiCategoryCombo, w.aiGroupCombo->currentData().toInt(), -1);
    m_manager->setPlatformAiReplyCategoryId(key, -1);
    switchOffWithoutCategory(key);
}

void AutoReplySettingsPage::onAiCategoryChanged(const QString &key)
{
    if (!m_platformWidgets.contains(key))
        return;
    const PlatformWidgets &w = m_platformWidgets[key];
    const int previous = m_manager ? m_manager->aiReplyCategoryId(key) : -1;
    const int picked = w.aiCategoryCombo->currentData().toInt();
    if (picked < 1 || categoryHasScripts(picked)) {
        if (m_manager)
            m_manager->setPlatformAiReplyCategoryId(key, picked);
        switchOffWithoutCategory(key);
        return;
    }
    warn(tr("“%1” 下面话术为空，请先添加话术后再选择。").arg(w.aiCategoryCombo->currentText().trimmed()));
    const QSignalBlocker blocker(w.aiCategoryCombo);
    const int back = previous >= 1 ? w.aiCategoryCombo->findData(previous) : -1;
    w.aiCategoryCombo->setCurrentIndex(back >= 0 ? back : 0);
}

// A switched-on platform whose current mode has no category left (or, in AI
// mode, a category without scripts) would run auto-reply with nothing to
// send: it is switched off, and the user is told.
void AutoReplySettingsPage::switchOffWithoutCategory(const QString &key)
{
    if (!m_manager || !m_platformWidgets.contains(key) || !m_manager->isPlatformEnabled(key))
        return;
    const bool ai = m_manager->replyMode(key) == 1;
    const int category = ai ? m_manager->aiReplyCategoryId(key) : m_manager->platformCategoryId(key);
    if (category >= 1 && (!ai || categoryHasScripts(category)))
        return;
    const PlatformWidgets &w = m_platformWidgets[key];
    {
        const QSignalBlocker blocker(w.enabledCheckBox);
        w.enabledCheckBox->setChecked(false);
    }
    m_manager->setPlatformEnabled(key, false);
    updatePlatformIndicators();
    warn(AutoReplyManager::categoryGoneNotice(key));
}
