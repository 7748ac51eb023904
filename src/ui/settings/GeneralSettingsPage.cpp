#include "ui/settings/GeneralSettingsPage.h"

#include "app/FileBrowserSettings.h"
#include "app/LaunchAtStartupManager.h"
#include "core/AppSettings.h"
#include "core/CustomMessageBox.h"
#include "core/StyleHelpers.h"
#include "storage/ClipHistoryManager.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

using Getter = bool (AppSettings::*)() const;
using Setter = void (AppSettings::*)(bool);

// What a row writes and whether it announces the change.
enum class Kind {
    Stored,         // a bool of AppSettings, compared with the snapshot
    DoubleClick,    // compared with the effective auto-send value, no signal
    PhraseSend,     // compared with the stored value, no signal
    ClipHistory,    // compared with the stored value, recording follows at once
    FileBrowser,    // FileBrowserSettings, compared with the snapshot
    LaunchAtStartup // the log-on task first, then the key
};

struct RowSpec
{
    const char *label;
    const char *first;
    const char *second;
    int trueRadio; // which radio means "on"
    Kind kind;
    Getter get;
    Setter set;
};

const RowSpec kRows[GeneralSettingsPage::RowCount] = {
    {QT_TRANSLATE_NOOP("GeneralSettingsPage", "列表序号"), QT_TRANSLATE_NOOP("GeneralSettingsPage", "显示"),
     QT_TRANSLATE_NOOP("GeneralSettingsPage", "隐藏"), 0, Kind::Stored, &AppSettings::showListNumbers,
     &AppSettings::setShowListNumbers},
    {QT_TRANSLATE_NOOP("GeneralSettingsPage", "书签参与序号"), QT_TRANSLATE_NOOP("GeneralSettingsPage", "参与"),
     QT_TRANSLATE_NOOP("GeneralSettingsPage", "跳过"), 0, Kind::Stored,
     &AppSettings::bookmarkParticipatesInListNumbers, &AppSettings::setBookmarkParticipatesInListNumbers},
    {QT_TRANSLATE_NOOP("GeneralSettingsPage", "话术显示"), QT_TRANSLATE_NOOP("GeneralSettingsPage", "单行"),
     QT_TRANSLATE_NOOP("GeneralSettingsPage", "多行"), 0, Kind::Stored, &AppSettings::scriptSingleLineDisplay,
     &AppSettings::setScriptSingleLineDisplay},
    {QT_TRANSLATE_NOOP("GeneralSettingsPage", "悬停预览"), QT_TRANSLATE_NOOP("GeneralSettingsPage", "打开"),
     QT_TRANSLATE_NOOP("GeneralSettingsPage", "关闭"), 0, Kind::Stored, &AppSettings::scriptHoverPreviewEnabled,
     &AppSettings::setScriptHoverPreviewEnabled},
    {QT_TRANSLATE_NOOP("GeneralSettingsPage", "话术发送方式"), QT_TRANSLATE_NOOP("GeneralSettingsPage", "输入"),
     QT_TRANSLATE_NOOP("GeneralSettingsPage", "发送"), 1, Kind::DoubleClick, &AppSettings::doubleClickAutoSend,
     &AppSettings::setDoubleClickAutoSend},
    {QT_TRANSLATE_NOOP("GeneralSettingsPage", "常用短语发送方式"), QT_TRANSLATE_NOOP("GeneralSettingsPage", "输入"),
     QT_TRANSLATE_NOOP("GeneralSettingsPage", "发送"), 1, Kind::PhraseSend, &AppSettings::frequentPhraseAutoSend,
     &AppSettings::setFrequentPhraseAutoSend},
    {QT_TRANSLATE_NOOP("GeneralSettingsPage", "剪贴板"), QT_TRANSLATE_NOOP("GeneralSettingsPage", "启用"),
     QT_TRANSLATE_NOOP("GeneralSettingsPage", "关闭"), 0, Kind::ClipHistory, &AppSettings::clipHistoryEnabled,
     &AppSettings::setClipHistoryEnabled},
    {QT_TRANSLATE_NOOP("GeneralSettingsPage", "附件库"), QT_TRANSLATE_NOOP("GeneralSettingsPage", "打开"),
     QT_TRANSLATE_NOOP("GeneralSettingsPage", "关闭"), 0, Kind::FileBrowser, nullptr, nullptr},
    {QT_TRANSLATE_NOOP("GeneralSettingsPage", "搜索栏"), QT_TRANSLATE_NOOP("GeneralSettingsPage", "显示"),
     QT_TRANSLATE_NOOP("GeneralSettingsPage", "隐藏"), 0, Kind::Stored, &AppSettings::searchToolbarVisible,
     &AppSettings::setSearchToolbarVisible},
    {QT_TRANSLATE_NOOP("GeneralSettingsPage", "开机启动"), QT_TRANSLATE_NOOP("GeneralSettingsPage", "打开"),
     QT_TRANSLATE_NOOP("GeneralSettingsPage", "关闭"), 0, Kind::LaunchAtStartup, &AppSettings::launchAtStartup,
     &AppSettings::setLaunchAtStartup},
};

// Whether a row keeps a snapshot (the others compare with the settings).
bool usesSnapshot(Kind kind)
{
    return kind == Kind::Stored || kind == Kind::FileBrowser || kind == Kind::LaunchAtStartup;
}

} // namespace

GeneralSettingsPage::GeneralSettingsPage(QWidget *parent) : QWidget(parent)
{
    setupUi();
    loadSettings();
}

QRadioButton *GeneralSettingsPage::radio(int row, int which) const
{
    if (row < 0 || row >= RowCount || which < 0 || which > 1)
        return nullptr;
    return m_radios[row][which];
}

void GeneralSettingsPage::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(8, 8, 8, 8);
    const QString labelStyle = QStringLiteral("font-size: 14px; font-weight: normal; color: #333;");
    for (int row = 0; row < RowCount; ++row) {
        auto *line = new QHBoxLayout;
        m_labels[row] = new QLabel(this);
        m_labels[row]->setMinimumWidth(160);
        m_labels[row]->setStyleSheet(labelStyle);
        line->addWidget(m_labels[row]);
        m_groups[row] = new QButtonGroup(this);
        m_groups[row]->setExclusive(true);
        for (int which = 0; which < 2; ++which) {
            auto *button = new QRadioButton(this);
            button->setStyleSheet(radioButtonStyle());
            if (which == 0)
                button->setMinimumWidth(100);
            m_groups[row]->addButton(button, which);
            m_radios[row][which] = button;
            line->addWidget(button);
        }
        if (row == ClipHistory) {
            line->addSpacing(8);
            m_clearButton = new QPushButton(this);
            m_clearButton->setFixedHeight(28);
            m_clearButton->setCursor(Qt::PointingHandCursor);
            m_clearButton->setStyleSheet(secondaryButtonStyle());
            line->addWidget(m_clearButton);
            connect(m_clearButton, &QPushButton::clicked, this, &GeneralSettingsPage::onClearClipHistoryClicked);
        }
        line->addStretch();
        layout->addLayout(line);
        connect(m_groups[row], &QButtonGroup::buttonClicked, this, [this, row] { onRowClicked(row); });
    }
    m_labels[SearchToolbar]->setToolTip(tr("控制主界面顶部搜索框及按钮（书签、刷新、添加等）的显示与隐藏"));
    const bool supported = LaunchAtStartupManager::isSupported();
    m_radios[LaunchAtStartup][0]->setEnabled(supported);
    m_radios[LaunchAtStartup][1]->setEnabled(supported);
    layout->addStretch();
    retranslateUi();
}

void GeneralSettingsPage::retranslateUi()
{
    for (int row = 0; row < RowCount; ++row) {
        m_labels[row]->setText(tr(kRows[row].label));
        m_radios[row][0]->setText(tr(kRows[row].first));
        m_radios[row][1]->setText(tr(kRows[row].second));
    }
    m_clearButton->setText(tr("清空历史"));
}

bool GeneralSettingsPage::rowValue(int row) const
{
    return m_radios[row][kRows[row].trueRadio]->isChecked();
}

void GeneralSettingsPage::checkRow(int row, bool value)
{
    const int trueRadio = kRows[row].trueRadio;
    m_radios[row][value ? trueRadio : 1 - trueRadio]->setChecked(true);
}

void GeneralSettingsPage::loadSettings()
{
    AppSettings &s = AppSettings::instance();
    for (int row = 0; row < RowCount; ++row) {
        const RowSpec &entry = kRows[row];
        bool value = false;
        switch (entry.kind) {
        case Kind::DoubleClick:
            // While a send carries its own choice, that choice is what the
            // user sees as the current mode.
            value = s.effectiveAutoSend();
            break;
        case Kind::FileBrowser:
            value = FileBrowserSettings::instance()->isEnabled();
            break;
        default:
            value = (s.*entry.get)();
            break;
        }
        m_snapshot[row] = value;
        checkRow(row, value);
    }
}

void GeneralSettingsPage::onRowClicked(int row)
{
    const RowSpec &entry = kRows[row];
    AppSettings &s = AppSettings::instance();
    const bool value = rowValue(row);
    bool reference = false;
    switch (entry.kind) {
    case Kind::DoubleClick:
        reference = s.effectiveAutoSend();
        break;
    case Kind::PhraseSend:
    case Kind::ClipHistory:
        reference = (s.*entry.get)();
        break;
    default:
        reference = m_snapshot[row];
        break;
    }
    if (value == reference)
        return;

    switch (entry.kind) {
    case Kind::FileBrowser:
        FileBrowserSettings::instance()->setEnabled(value);
        FileBrowserSettings::instance()->sync();
        break;
    case Kind::LaunchAtStartup:
        if (!LaunchAtStartupManager::setEnabled(value)) {
            // The task could not be changed: the row shows what is in force.
            checkRow(row, m_snapshot[row]);
            return;
        }
        (s.*entry.set)(value);
        s.sync();
        break;
    default:
        (s.*entry.set)(value);
        s.sync();
        if (entry.kind == Kind::ClipHistory)
            ClipHistoryManager::instance()->setEnabled(value);
        break;
    }
    if (entry.kind == Kind::DoubleClick || entry.kind == Kind::PhraseSend)
        return;
    captureStateAndNotify();
}

void GeneralSettingsPage::captureStateAndNotify()
{
    for (int row = 0; row < RowCount; ++row) {
        if (usesSnapshot(kRows[row].kind))
            m_snapshot[row] = rowValue(row);
    }
    emit settingsChanged();
}

void GeneralSettingsPage::onClearClipHistoryClicked()
{
    const bool cleared = ClipHistoryManager::instance()->clearHistory();
    showFloatingTip(window(), cleared ? tr("已清空剪贴板历史") : tr("清空剪贴板历史失败"), 2500);
}

void GeneralSettingsPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange && m_clearButton)
        retranslateUi();
    QWidget::changeEvent(event);
}
