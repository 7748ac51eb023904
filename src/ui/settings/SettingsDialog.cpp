#include "ui/settings/SettingsDialog.h"

#include "app/MainWindow.h"
#include "autoreply/AutoReplyManager.h"
#include "core/StyleHelpers.h"
#include "core/WindowPlacement.h"
#include "translation/TranslationServiceSettings.h"
#include "ui/account/AccountSettingsPage.h"
#include "ui/settings/AboutPage.h"
#include "ui/settings/AdvancedSettingsPage.h"
#include "ui/settings/AutoReplySettingsPage.h"
#include "ui/settings/AppearanceSettingsPage.h"
#include "ui/settings/DockSettingsPage.h"
#include "ui/settings/GeneralSettingsPage.h"
#include "ui/settings/HotkeySettingsPage.h"
#include "ui/settings/ImportExportPage.h"
#include "ui/settings/LanguageSettingsPage.h"
#include "ui/team/TeamSettingsPage.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The sidebar texts, in entry order.
const char *const kEntryTexts[SettingsDialog::EntryCount] = {
    QT_TRANSLATE_NOOP("SettingsDialog", "账号设置"), QT_TRANSLATE_NOOP("SettingsDialog", "通用设置"),
    QT_TRANSLATE_NOOP("SettingsDialog", "外观设置"), QT_TRANSLATE_NOOP("SettingsDialog", "团队管理"),
    QT_TRANSLATE_NOOP("SettingsDialog", "吸附设置"), QT_TRANSLATE_NOOP("SettingsDialog", "自动回复"),
    QT_TRANSLATE_NOOP("SettingsDialog", "快捷按键"), QT_TRANSLATE_NOOP("SettingsDialog", "导入导出"),
    QT_TRANSLATE_NOOP("SettingsDialog", "翻译服务"), QT_TRANSLATE_NOOP("SettingsDialog", "语言设置"),
    QT_TRANSLATE_NOOP("SettingsDialog", "高级设置"), QT_TRANSLATE_NOOP("SettingsDialog", "关于我们"),
};

// Lets the dock page shrink to the stack's height, so that its own client
// list scrolls instead of the whole page.
class DockSettingsPageHost : public QWidget
{
public:
    DockSettingsPageHost(QWidget *page, QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(page);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumHeight(0);
    }
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};

// The page scroll area: vertical bar always on, its handle painted only while
// the page is taller than the view.
QScrollArea *wrapInScrollArea(QWidget *page, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setFocusPolicy(Qt::NoFocus);
    area->viewport()->setFocusPolicy(Qt::NoFocus);
    area->setStyleSheet(transparentScrollAreaStyle());
    QScrollBar *bar = area->verticalScrollBar();
    setScriptRevealProperty(bar, bar->maximum() >= 1);
    QObject::connect(bar, &QScrollBar::rangeChanged, bar,
                     [bar](int, int maximum) { setScriptRevealProperty(bar, maximum >= 1); });
    return area;
}

} // namespace

SettingsDialog::SettingsDialog(QWidget *parent, AutoReplyManager *autoReplyManager,
                               ScriptController *scriptController)
    : QDialog(parent), m_autoReplyManager(autoReplyManager), m_scriptController(scriptController)
{
    setWindowTitle(tr("设置"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/settings.svg")));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(620, 560);
    setupUi();
    initializePages();
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::setupUi()
{
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(12, 12, 12, 12);

    m_sidebar = new QListWidget(this);
    m_sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    m_sidebar->setFixedWidth(120);
    for (int i = 0; i < EntryCount; ++i) {
        m_sidebar->addItem(tr(kEntryTexts[i]));
    }
    m_sidebar->setCurrentRow(0);
    m_sidebar->setFocusPolicy(Qt::NoFocus);
    m_sidebar->setStyleSheet(QStringLiteral(
        "QListWidget { border: 1px solid #ddd; border-radius: 4px; background: #f8f9fa; font-size: 14px;"
        " outline: none; }"
        "QListWidget::item { padding: 5px 6px; border-bottom: 1px solid #eee; color: #333; }"
        "QListWidget::item:selected { background: #007acc; color: white; border: none; }"
        "QListWidget::item:hover:!selected { background: #E9EFFE; color: #007acc; }"));
    layout->addWidget(m_sidebar);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("settingsStack"));
    layout->addWidget(m_stack, 1);

    connect(m_sidebar, &QListWidget::currentRowChanged, this, &SettingsDialog::onCategoryChanged);
}

void SettingsDialog::initializePages()
{
    m_built = QList<bool>(EntryCount, false);
    m_pages = QList<QPointer<QWidget>>(EntryCount);
    for (int i = 0; i < EntryCount; ++i)
        m_stack->addWidget(new QWidget(this));
    ensurePageCreated(Account);
}

bool SettingsDialog::isPageBuilt(int index) const
{
    return index >= 0 && index < m_built.size() && m_built.at(index);
}

QWidget *SettingsDialog::page(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages.at(index).data() : nullptr;
}

QWidget *SettingsDialog::createPage(int index)
{
    switch (index) {
    case Account: {
        auto *page = new AccountSettingsPage(this);
        connect(page, &AccountSettingsPage::settingsChanged, this, &SettingsDialog::onPageSettingsChanged);
        connect(page, &AccountSettingsPage::requestSwitchToTeamPage, this, [this] { m_sidebar->setCurrentRow(Team); });
        return page;
    }
    case Team: {
        auto *page = new TeamSettingsPage(this);
        connect(page, &TeamSettingsPage::settingsChanged, this, &SettingsDialog::onPageSettingsChanged);
        return page;
    }
    case General: {
        auto *page = new GeneralSettingsPage(this);
        m_generalPage = page;
        connect(page, &GeneralSettingsPage::settingsChanged, this, &SettingsDialog::onPageSettingsChanged);
        return page;
    }
    case Appearance: {
        auto *page = new AppearanceSettingsPage(this);
        m_appearancePage = page;
        connect(page, &AppearanceSettingsPage::settingsChanged, this, &SettingsDialog::onPageSettingsChanged);
        return page;
    }
    case Dock: {
        auto *page = new DockSettingsPage(qobject_cast<MainWindow *>(parentWidget()), this);
        m_dockPage = page;
        connect(page, &DockSettingsPage::settingsChanged, this, &SettingsDialog::onPageSettingsChanged);
        return page;
    }
    case Hotkeys: {
        auto *page = new HotkeySettingsPage(m_scriptController, this);
        m_hotkeyPage = page;
        connect(page, &HotkeySettingsPage::settingsChanged, this, &SettingsDialog::onPageSettingsChanged);
        connect(page, &HotkeySettingsPage::globalHotkeyEnabledChanged, this,
                &SettingsDialog::onGlobalHotkeyEnabledChanged);
        return page;
    }
    case Language: {
        auto *page = new LanguageSettingsPage(this);
        m_languagePage = page;
        return page;
    }
    case AutoReply: {
        auto *page = new AutoReplySettingsPage(m_autoReplyManager, m_scriptController, this);
        connect(page, &AutoReplySettingsPage::settingsChanged, this, &SettingsDialog::onPageSettingsChanged);
        return page;
    }
    case Advanced: {
        auto *page = new AdvancedSettingsPage(this);
        connect(page, &AdvancedSettingsPage::settingsChanged, this, &SettingsDialog::onPageSettingsChanged);
        return page;
    }
    case ImportExport:
        return new ImportExportPage(this);
    case About:
        return new AboutPage(this);
    case Translation:
        return new TranslationServiceSettings(this);
    default:
        // An index that names no entry.
        return nullptr;
    }
}

void SettingsDialog::ensurePageCreated(int index)
{
    if (index < 0 || index >= m_built.size() || m_built.at(index))
        return;
    m_built[index] = true;
    QWidget *page = createPage(index);
    if (!page)
        return;
    m_pages[index] = page;
    QWidget *hosted = page;
    // The hotkey page scrolls too: with a conflict note under each of its
    // hotkeys (long in some languages) it is taller than the window.
    if (index == General || index == Appearance || index == Team || index == Hotkeys || index == Advanced)
        hosted = wrapInScrollArea(page, this);
    else if (index == Dock)
        hosted = new DockSettingsPageHost(page, this);

    const int current = m_stack->currentIndex();
    QWidget *placeholder = m_stack->widget(index);
    m_stack->removeWidget(placeholder);
    m_stack->insertWidget(index, hosted);
    placeholder->deleteLater();
    if (index == current)
        m_stack->setCurrentIndex(index);
}

void SettingsDialog::onCategoryChanged(int row)
{
    if (row < 0 || row >= m_stack->count())
        return;
    ensurePageCreated(row);
    m_stack->setCurrentIndex(row);
    if (row == Dock && m_dockPage)
        m_dockPage->syncDockActiveState();
    else if (row == Appearance && m_appearancePage)
        m_appearancePage->updateTitleWidthAvailability();
}

void SettingsDialog::setCurrentCategory(int index)
{
    m_pendingIndex = index;
    if (index < 0)
        return;
    if (m_sidebar && m_stack && m_sidebar->count() > index) {
        m_sidebar->setCurrentRow(index);
        ensurePageCreated(index);
        m_stack->setCurrentIndex(index);
    }
}

void SettingsDialog::onPageSettingsChanged()
{
    // The general page may have switched the single-line display, on which
    // the appearance page's title width depends.
    if (m_appearancePage)
        m_appearancePage->updateTitleWidthAvailability();
    qInfo().noquote() << "SettingsDialog::onPageSettingsChanged - emit settingsChanged";
    emit settingsChanged();
}

void SettingsDialog::onGlobalHotkeyEnabledChanged(bool enabled)
{
    emit globalHotkeyEnabledChanged(enabled);
}

void SettingsDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    if (m_pendingIndex >= 0 && m_pendingIndex < m_sidebar->count()) {
        m_sidebar->setCurrentRow(m_pendingIndex);
        m_stack->setCurrentIndex(m_pendingIndex);
        m_pendingIndex = -1;
    }
    QDialog::showEvent(event);
    if (m_dockPage)
        m_dockPage->syncDockActiveState();
    if (!isPageBuilt(Team)) {
        QTimer::singleShot(500, this, [this] { ensurePageCreated(Team); });
    }
}

void SettingsDialog::retranslateUi()
{
    setWindowTitle(tr("设置"));
    for (int i = 0; i < EntryCount && i < m_sidebar->count(); ++i)
        m_sidebar->item(i)->setText(tr(kEntryTexts[i]));
    m_sidebar->update();
    m_sidebar->viewport()->update();
}

void SettingsDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange && m_sidebar) {
        retranslateUi();
        // One language switch reaches the window several times (the
        // application's own event and the switcher's); one rebuild serves all.
        if (!m_rebuildScheduled) {
            m_rebuildScheduled = true;
            const int shown = m_stack->currentIndex();
            QTimer::singleShot(50, this, [this, shown] { rebuildPages(shown); });
        }
    }
    QDialog::changeEvent(event);
}

void SettingsDialog::rebuildPages(int shownIndex)
{
    m_rebuildScheduled = false;
    while (m_stack->count() > 0) {
        QWidget *widget = m_stack->widget(0);
        m_stack->removeWidget(widget);
        widget->deleteLater();
    }
    m_generalPage = nullptr;
    m_appearancePage = nullptr;
    m_hotkeyPage = nullptr;
    m_dockPage = nullptr;
    m_languagePage = nullptr;
    initializePages();
    if (shownIndex >= 0 && shownIndex < m_stack->count()) {
        ensurePageCreated(shownIndex);
        m_stack->setCurrentIndex(shownIndex);
    }
}
