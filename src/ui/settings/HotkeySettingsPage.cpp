#include "ui/settings/HotkeySettingsPage.h"

#include "core/AppSettings.h"
#include "core/WindowPlacement.h"
#include "dock/GlobalHotkeyManager.h"
#include "ui/settings/HotkeyDialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using TextGetter = QString (AppSettings::*)() const;
using TextSetter = void (AppSettings::*)(const QString &);
using Effective = QString (*)(const QString &);
using LastError = QString (*)();
using Registration = void (GlobalHotkeyManager::*)(bool, const QString &);

struct FunctionSpec
{
    const char *caption;
    const char *dialogTitle;
    const char *refusal;
    const char *logPrefix;
    TextGetter get;
    TextSetter set;
    Effective effective;
    LastError lastError;
    Registration signal;
};

// The GlobalHotkeyManager getters named after the hotkeys return the failure
// text of the last registration attempt.
const FunctionSpec kFunctions[HotkeySettingsPage::FunctionCount] = {
    {QT_TRANSLATE_NOOP("HotkeySettingsPage", "激活吸附底部搜索栏"),
     QT_TRANSLATE_NOOP("HotkeySettingsPage", "设置吸附搜索栏快捷键"),
     QT_TRANSLATE_NOOP("HotkeySettingsPage", "激活吸附底部搜索栏必须使用组合键，例如 Ctrl+Shift+Z。"),
     "【吸附搜索栏热键设置】保存新配置 old =", &AppSettings::dockSearchBarActivateHotkey,
     &AppSettings::setDockSearchBarActivateHotkey, &GlobalHotkeyManager::effectiveDockSearchBarHotkey,
     &GlobalHotkeyManager::dockSearchBarHotkey, &GlobalHotkeyManager::dockSearchBarHotkeyRegistrationChanged},
    {QT_TRANSLATE_NOOP("HotkeySettingsPage", "吸附栏 AI 话术推荐"),
     QT_TRANSLATE_NOOP("HotkeySettingsPage", "设置吸附栏 AI 推荐快捷键"),
     QT_TRANSLATE_NOOP("HotkeySettingsPage", "吸附栏 AI 推荐必须使用组合键，例如 Ctrl+Shift+A。"),
     "【吸附 AI 推荐热键设置】保存新配置 old =", &AppSettings::dockAiRecommendHotkey,
     &AppSettings::setDockAiRecommendHotkey, &GlobalHotkeyManager::effectiveDockAiRecommendHotkey,
     &GlobalHotkeyManager::dockAiRecommendHotkey, &GlobalHotkeyManager::dockAiRecommendHotkeyRegistrationChanged},
    {QT_TRANSLATE_NOOP("HotkeySettingsPage", "显示/隐藏主界面"),
     QT_TRANSLATE_NOOP("HotkeySettingsPage", "设置显示/隐藏主界面快捷键"),
     QT_TRANSLATE_NOOP("HotkeySettingsPage", "显示/隐藏主界面必须使用组合键，例如 Ctrl+Q。"),
     "【显示/隐藏主界面热键设置】保存新配置 old =", &AppSettings::windowToggleHotkey,
     &AppSettings::setWindowToggleHotkey, &GlobalHotkeyManager::effectiveWindowToggleHotkey,
     &GlobalHotkeyManager::windowToggleHotkey, &GlobalHotkeyManager::windowToggleHotkeyRegistrationChanged},
    {QT_TRANSLATE_NOOP("HotkeySettingsPage", "开启/关闭贴顶隐藏"),
     QT_TRANSLATE_NOOP("HotkeySettingsPage", "设置贴顶隐藏快捷键"),
     QT_TRANSLATE_NOOP("HotkeySettingsPage", "开启/关闭贴顶隐藏必须使用组合键，例如 Ctrl+Shift+H。"),
     "【贴顶隐藏热键设置】保存新配置 old =", &AppSettings::topEdgeAutoHideHotkey,
     &AppSettings::setTopEdgeAutoHideHotkey, &GlobalHotkeyManager::effectiveTopEdgeAutoHideHotkey,
     &GlobalHotkeyManager::topEdgeAutoHideHotkey, &GlobalHotkeyManager::topEdgeAutoHideHotkeyRegistrationChanged},
};

// The program's hotkey dialog for one function hotkey: the composed text, or
// nothing when the user cancelled.
std::optional<QString> captureHotkey(const QString &current, int functionId, const QString &title, QWidget *parent)
{
    HotkeyDialog dialog(current, nullptr, -1, functionId, parent);
    dialog.setWindowTitle(title);
    centerDialogOnMainWindow(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.hotkeyString();
}

HotkeySettingsPage::HotkeyPrompt &hotkeyPrompt()
{
    static HotkeySettingsPage::HotkeyPrompt prompt;
    return prompt;
}

HotkeySettingsPage::WarningHandler &warningHandler()
{
    static HotkeySettingsPage::WarningHandler handler;
    return handler;
}

} // namespace

void HotkeySettingsPage::setHotkeyPrompt(HotkeyPrompt prompt)
{
    hotkeyPrompt() = std::move(prompt);
}

void HotkeySettingsPage::setWarningHandlerForTesting(WarningHandler handler)
{
    warningHandler() = std::move(handler);
}

HotkeySettingsPage::HotkeySettingsPage(ScriptController *scriptController, QWidget *parent)
    : QWidget(parent), m_scriptController(scriptController)
{
    setupUi();
    loadSettings();
}

void HotkeySettingsPage::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(8, 8, 8, 8);
    const QString sectionStyle = QStringLiteral("font-size: 14px; font-weight: bold; color: #333; margin-top: 8px;");
    const QString captionStyle = QStringLiteral("font-size: 14px; font-weight: normal; color: #333;");
    const QString hintStyle = QStringLiteral("font-size: 12px; color: #909399; margin-left: 0px;");
    const auto label = [this](const QString &text, const QString &style) {
        auto *l = new QLabel(text, this);
        l->setStyleSheet(style);
        return l;
    };
    const auto caption = [&](const QString &text) {
        QLabel *l = label(text, captionStyle);
        l->setMinimumWidth(160);
        return l;
    };

    layout->addWidget(label(tr("应用内快捷键"), sectionStyle));
    const QPair<QString, QString> fixedKeys[] = {{tr("激活搜索栏"), QStringLiteral("F3")},
                                                {tr("打开关闭附件库"), QStringLiteral("F4")}};
    for (const auto &fixed : fixedKeys) {
        auto *row = new QHBoxLayout;
        row->addWidget(caption(fixed.first));
        row->addWidget(label(fixed.second, QStringLiteral("font-size: 13px; color: #333;")));
        row->addStretch();
        layout->addLayout(row);
    }
    QLabel *inWindowHint = label(tr("仅本窗口生效，暂不支持修改"), hintStyle);
    inWindowHint->setWordWrap(true);
    layout->addWidget(inWindowHint);

    layout->addWidget(label(tr("全局快捷键"), sectionStyle));
    m_globalSwitch = new QCheckBox(tr("启用全局快捷键"), this);
    m_globalSwitch->setStyleSheet(
        QStringLiteral("QCheckBox { font-size: 14px; color: #333; spacing: 8px; margin: 4px 8px 4px 0px; }"));
    layout->addWidget(m_globalSwitch);
    QLabel *description = label(tr("启用后可以使用全局快捷键快速发送话术到当前焦点窗口"),
                                QStringLiteral("font-size: 12px; color: #666; margin-left: 24px;"));
    description->setWordWrap(true);
    layout->addWidget(description);

    const QString buttonStyle = QStringLiteral(
        "QPushButton {    padding: 4px 12px;    border: 1px solid #dcdfe6;    border-radius: 4px;    background: "
        "#f5f7fa;    font-size: 13px;    color: #4A5160;    text-align: center;}QPushButton:hover {    "
        "border-color: #c0c4cc;    background: #EDF1FE;    color: #4D6BFE;}QPushButton:pressed {    background: "
        "#E1E8FD;}");
    for (int f = 0; f < FunctionCount; ++f) {
        auto *row = new QHBoxLayout;
        row->addWidget(caption(tr(kFunctions[f].caption)));
        m_buttons[f] = new QPushButton(this);
        m_buttons[f]->setFixedHeight(32);
        m_buttons[f]->setMinimumWidth(140);
        m_buttons[f]->setCursor(Qt::PointingHandCursor);
        m_buttons[f]->setStyleSheet(buttonStyle);
        row->addWidget(m_buttons[f]);
        row->addStretch();
        layout->addLayout(row);
        m_failures[f] = new QLabel(this);
        m_failures[f]->setWordWrap(true);
        m_failures[f]->setStyleSheet(QStringLiteral("font-size: 12px; color: #F56C6C; margin-left: 160px;"));
        m_failures[f]->hide();
        layout->addWidget(m_failures[f]);
        connect(m_buttons[f], &QPushButton::clicked, this, [this, f] { editHotkey(f); });
    }
    layout->addStretch();
    QLabel *footer = label(tr("点击快捷键可修改，仅支持组合键（如 Ctrl+Shift+Z）"), hintStyle);
    footer->setWordWrap(true);
    layout->addWidget(footer);

    connect(m_globalSwitch, &QCheckBox::toggled, this, &HotkeySettingsPage::onGlobalHotkeyToggled);
    connectHotkeyManager();
}

void HotkeySettingsPage::connectHotkeyManager()
{
    if (m_connected)
        return;
    GlobalHotkeyManager *manager = GlobalHotkeyManager::instance();
    if (!manager)
        return;
    for (int f = 0; f < FunctionCount; ++f)
        connect(manager, kFunctions[f].signal, this, [this, f] { refreshRow(f); });
    m_connected = true;
}

void HotkeySettingsPage::loadSettings()
{
    connectHotkeyManager();
    m_globalSwitch->setChecked(AppSettings::instance().hotkeyGlobalEnabled());
    for (int f = 0; f < FunctionCount; ++f)
        refreshRow(f);
}

void HotkeySettingsPage::refreshRow(int function)
{
    const FunctionSpec &entry = kFunctions[function];
    m_buttons[function]->setText(entry.effective((AppSettings::instance().*entry.get)()));
    m_buttons[function]->setToolTip(QString());
    const QString failure = entry.lastError();
    m_failures[function]->setText(failure);
    m_failures[function]->setVisible(!failure.isEmpty());
}

void HotkeySettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    connectHotkeyManager();
    if (GlobalHotkeyManager *manager = GlobalHotkeyManager::instance())
        manager->registerMissingFunctionHotkeys();
    for (int f = 0; f < FunctionCount; ++f)
        refreshRow(f);
}

void HotkeySettingsPage::onGlobalHotkeyToggled(bool on)
{
    AppSettings &s = AppSettings::instance();
    const bool checked = m_globalSwitch->isChecked();
    if (checked != s.hotkeyGlobalEnabled())
        s.setHotkeyGlobalEnabled(checked);
    s.sync();
    emit globalHotkeyEnabledChanged(on);
}

void HotkeySettingsPage::editHotkey(int function)
{
    const FunctionSpec &entry = kFunctions[function];
    AppSettings &s = AppSettings::instance();
    const QString old = (s.*entry.get)();
    const QString title = tr(entry.dialogTitle);
    const std::optional<QString> answer = hotkeyPrompt() ? hotkeyPrompt()(old, function + 1, title, this)
                                                         : captureHotkey(old, function + 1, title, this);
    if (!answer || answer->isEmpty() || *answer == old)
        return;
    const QString text = *answer;
    uint modifiers = 0;
    uint vk = 0;
    if (!GlobalHotkeyManager::parseHotkey(text, &modifiers, &vk) || modifiers == 0) {
        if (warningHandler())
            warningHandler()(this, tr("快捷键无效"), tr(entry.refusal));
        else
            QMessageBox::warning(this, tr("快捷键无效"), tr(entry.refusal), QMessageBox::Ok);
        return;
    }
    qInfo().noquote() << entry.logPrefix << old << ", new =" << text << ", modifiers =" << modifiers
                      << ", vk =" << vk;
    (s.*entry.set)(text);
    s.sync();
    emit settingsChanged();
    connectHotkeyManager();
    refreshRow(function);
}
