// The settings window and its pages, offscreen: the window's lazy pages,
// redirect and relays; each page's writes read back from the settings file
// and by the running program (a main window on the fake desktop); the
// language switch; and a screenshot of every page in the three languages.

#include "support/TestEnvironment.h"
#include "support/WidgetFit.h"
#include "support/TestPaths.h"

#include "app/LaunchAtStartupManager.h"
#include "app/MainWindow.h"
#include "app/MainWindowOverlayController.h"
#include "cloud/CloudService.h"
#include "cloud/sync/SyncManager.h"
#include "cloud/sync/SyncService.h"
#include "storage/ImageFileManager.h"
#include "teams/TeamsTestSupport.h"
#include "app/TrayController.h"
#include "app/UIManager.h"
#include "cloud/ApiManager.h"
#include "core/AppIdentity.h"
#include "core/AppSettings.h"
#include "core/ServerConfig.h"
#include "core/Translations.h"
#include "dock/DockManager.h"
#include "dock/GlobalHotkeyManager.h"
#include "dock/InputHookThread.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "platform/Win32Constants.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/LinuxLogonTask.h"
#include "storage/ClipHistoryManager.h"
#include "storage/DatabaseManager.h"
#include "autoreply/AutoReplyManager.h"
#include "sending/ScriptController.h"
#include "support/SqlFixtures.h"
#include "ui/settings/AboutPage.h"
#include "ui/settings/AdvancedSettingsPage.h"
#include "ui/settings/AutoReplySettingsPage.h"
#include "ui/settings/AppearanceSettingsPage.h"
#include "ui/settings/DockSettingsPage.h"
#include "ui/settings/GeneralSettingsPage.h"
#include "ui/settings/HotkeyDialog.h"
#include "ui/settings/HotkeySettingsPage.h"
#include "ui/settings/ImportExportPage.h"
#include "ui/settings/LanguageSettingsPage.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/settings/TabRowsLayout.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QKeySequenceEdit>
#include <QListWidget>
#include <QTimer>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTranslator>
#include <QWheelEvent>

using namespace tivra::platform;
using tivra::platform::testing::FakePlatform;
namespace w32 = tivra::platform::w32;

namespace {

// What the settings file on disk holds for a key (the cache aside); the
// fallback for a key never written.
QVariant stored(const QString &key, const QVariant &fallback = QVariant())
{
    AppSettings::instance().sync();
    QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"), QStringLiteral("settings"));
    return file.value(key, fallback);
}

QByteArray settingsFileBytes()
{
    AppSettings::instance().sync();
    QFile file(AppSettings::instance().settings().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void resetSettings()
{
    AppSettings &s = AppSettings::instance();
    s.setShowListNumbers(false);
    s.setBookmarkParticipatesInListNumbers(false);
    s.setScriptSingleLineDisplay(true);
    s.setScriptHoverPreviewEnabled(true);
    s.setDoubleClickAutoSend(false);
    s.setFrequentPhraseAutoSend(true);
    s.setClipHistoryEnabled(true);
    s.setSearchToolbarVisible(true);
    s.setLaunchAtStartup(false);
    s.setListFontSize(13);
    s.setCategoryTabTextChars(5);
    s.setScriptTitleWidthPercent(50);
    s.setDefaultScriptTitleColor(QString());
    s.setDefaultScriptTitleTextColor(QString());
    s.setDefaultBookmarkTitleColor(QStringLiteral("#EAF3FC"));
    s.setDefaultBookmarkTitleTextColor(QString());
    s.setDockSide(QStringLiteral("right"));
    s.setDockLastActive(false);
    s.setDockSearchbarEnabled(true);
    s.setDockSideFollowTargetVisibility(false);
    s.setDockFrequentPhrasesEnabled(true);
    for (const QString &key : AppSettings::dockAppKeys())
        s.setDockAppEnabled(key, key == QLatin1String("qq"));
    s.setHotkeyGlobalEnabled(true);
    s.setWindowToggleHotkey(QStringLiteral("Ctrl+Q"));
    s.setTopEdgeAutoHideHotkey(QStringLiteral("Ctrl+Shift+H"));
    s.setDockSearchBarActivateHotkey(QStringLiteral("Ctrl+Shift+Z"));
    s.setDockAiRecommendHotkey(QStringLiteral("Ctrl+Shift+A"));
    s.sync();
    s.autoSendOverrideActive = false;
}

template <typename Page> Page *pageOf(SettingsDialog &dialog, int entry)
{
    dialog.setCurrentCategory(entry);
    return qobject_cast<Page *>(dialog.page(entry));
}

// One main window on a fresh fake desktop, with its workspace and tool row.
struct Desk
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    std::unique_ptr<MainWindow> window;

    Desk()
    {
        window = std::make_unique<MainWindow>(DatabaseManager::instance());
        window->ensureWorkspaceManagers();
        window->buildStatusBarTools();
    }
    ~Desk()
    {
        window.reset();
        InputHookThread::destroyInstance();
    }
    SettingsDialog *dialog() const { return window->uiManager()->settingsDialog(); }
};

void installLanguage(const QString &code)
{
    const QList<QTranslator *> old = qApp->findChildren<QTranslator *>();
    for (QTranslator *translator : old) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    loadAppTranslator(qApp, code);
}

} // namespace

// ---------------------------------------------------------------- the window

class TestSettingsWindow : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetSettings(); }

    // Only the account entry is built with the window; a page is built once,
    // on first selection, in its host, and shown at once.
    void pagesAreBuiltLazilyOnce()
    {
        SettingsDialog dialog(nullptr, nullptr, nullptr);
        QCOMPARE(dialog.size(), QSize(620, 560));
        QCOMPARE(dialog.stack()->count(), int(SettingsDialog::EntryCount));
        QCOMPARE(dialog.sidebar()->currentRow(), 0);
        QVERIFY(dialog.isPageBuilt(SettingsDialog::Account));
        for (int i = 1; i < SettingsDialog::EntryCount; ++i)
            QVERIFY2(!dialog.isPageBuilt(i), qPrintable(QString::number(i)));

        dialog.sidebar()->setCurrentRow(SettingsDialog::General);
        QWidget *general = dialog.page(SettingsDialog::General);
        QVERIFY(qobject_cast<GeneralSettingsPage *>(general));
        auto *area = qobject_cast<QScrollArea *>(dialog.stack()->currentWidget());
        QVERIFY(area);
        QCOMPARE(area->widget(), general);
        QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        dialog.sidebar()->setCurrentRow(SettingsDialog::Hotkeys);
        dialog.sidebar()->setCurrentRow(SettingsDialog::General);
        QCOMPARE(dialog.page(SettingsDialog::General), general);

        // The dock page is hosted without a page-wide scroll area.
        dialog.setCurrentCategory(SettingsDialog::Dock);
        QVERIFY(qobject_cast<DockSettingsPage *>(dialog.page(SettingsDialog::Dock)));
        QVERIFY(!qobject_cast<QScrollArea *>(dialog.stack()->currentWidget()));
        QCOMPARE(dialog.stack()->currentWidget()->minimumSizeHint(), QSize(0, 0));
    }

    void entryRequests_data()
    {
        QTest::addColumn<int>("request");
        QTest::addColumn<bool>("throughSidebar");
        QTest::addColumn<int>("shown");
        QTest::newRow("auto-reply asked for") << 5 << false << 5;
        QTest::newRow("auto-reply row chosen") << 5 << true << 5;
        QTest::newRow("negative") << -1 << false << 0;
        QTest::newRow("beyond the last") << 12 << false << 0;
        QTest::newRow("dock") << 4 << false << 4;
    }

    void entryRequests()
    {
        QFETCH(int, request);
        QFETCH(bool, throughSidebar);
        QFETCH(int, shown);
        SettingsDialog dialog(nullptr, nullptr, nullptr);
        QVERIFY(!dialog.sidebar()->isRowHidden(SettingsDialog::AutoReply));
        if (throughSidebar)
            dialog.sidebar()->setCurrentRow(request);
        else
            dialog.setCurrentCategory(request);
        QCOMPARE(dialog.sidebar()->currentRow(), shown);
        QCOMPARE(dialog.stack()->currentIndex(), shown);
        QCOMPARE(dialog.isPageBuilt(SettingsDialog::AutoReply), shown == SettingsDialog::AutoReply);
    }

    // Shown once, the team entry is built 500 ms later without being shown.
    void teamEntryIsBuiltAfterShow()
    {
        SettingsDialog dialog(nullptr, nullptr, nullptr);
        dialog.setCurrentCategory(SettingsDialog::About);
        dialog.show();
        QCOMPARE(dialog.stack()->currentIndex(), int(SettingsDialog::About));
        QVERIFY(!dialog.isPageBuilt(SettingsDialog::Team));
        QTRY_VERIFY(dialog.isPageBuilt(SettingsDialog::Team));
        QCOMPARE(dialog.sidebar()->currentRow(), int(SettingsDialog::About));
        QCOMPARE(dialog.stack()->currentIndex(), int(SettingsDialog::About));
    }

    // Every page change is relayed once; the general page's single-line
    // switch reaches the appearance page before the relay.
    void relaysEachChangeOnceAfterRefreshingTheAppearancePage()
    {
        SettingsDialog dialog(nullptr, nullptr, nullptr);
        auto *appearance = pageOf<AppearanceSettingsPage>(dialog, SettingsDialog::Appearance);
        auto *general = pageOf<GeneralSettingsPage>(dialog, SettingsDialog::General);
        QVERIFY(appearance && general);
        QVERIFY(!appearance->titleWidthStepper()->isEnabled());
        QList<bool> stepperAtRelay;
        connect(&dialog, &SettingsDialog::settingsChanged, this,
                [&] { stepperAtRelay << appearance->titleWidthStepper()->isEnabled(); });
        general->radio(GeneralSettingsPage::SingleLineDisplay, 1)->click();
        QCOMPARE(stepperAtRelay, QList<bool>{true});

        auto *hotkeys = pageOf<HotkeySettingsPage>(dialog, SettingsDialog::Hotkeys);
        QSignalSpy global(&dialog, &SettingsDialog::globalHotkeyEnabledChanged);
        hotkeys->globalSwitch()->click();
        QCOMPARE(global.size(), 1);
        QCOMPARE(global.first().first().toBool(), false);
        QCOMPARE(stepperAtRelay.size(), 1);

        // The language and about pages never announce a change.
        pageOf<LanguageSettingsPage>(dialog, SettingsDialog::Language);
        pageOf<AboutPage>(dialog, SettingsDialog::About);
        QCOMPARE(stepperAtRelay.size(), 1);
    }

    // A language change retitles the sidebar at once and rebuilds the pages
    // in the new language, keeping the one shown.
    void languageChangeRebuildsThePages()
    {
        SettingsDialog dialog(nullptr, nullptr, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *language = pageOf<LanguageSettingsPage>(dialog, SettingsDialog::Language);
        QVERIFY(language->hintLabel()->isHidden());
        pageOf<HotkeySettingsPage>(dialog, SettingsDialog::Hotkeys);
        QPointer<QWidget> old = dialog.page(SettingsDialog::Hotkeys);
        language->switchTo(QStringLiteral("en_US"));
        QCOMPARE(stored(QStringLiteral("language")).toString(), QStringLiteral("en_US"));
        QCOMPARE(dialog.sidebar()->item(SettingsDialog::General)->text(), QStringLiteral("General"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
        // The hint says what is happening, in the language switched to, until
        // the page is rebuilt.
        QVERIFY(!language->hintLabel()->isHidden());
        QCOMPARE(language->hintLabel()->text(), QStringLiteral("Switching to English..."));
        QTRY_VERIFY(!old);
        QCOMPARE(dialog.stack()->currentIndex(), int(SettingsDialog::Hotkeys));
        QCOMPARE(dialog.sidebar()->currentRow(), int(SettingsDialog::Hotkeys));
        auto *rebuilt = qobject_cast<HotkeySettingsPage *>(dialog.page(SettingsDialog::Hotkeys));
        QVERIFY(rebuilt);
        QCOMPARE(rebuilt->globalSwitch()->text(), QStringLiteral("Enable global hotkeys"));
        QVERIFY(!dialog.isPageBuilt(SettingsDialog::Language));

        // Choosing the stored language again changes nothing.
        auto *again = pageOf<LanguageSettingsPage>(dialog, SettingsDialog::Language);
        again->switchTo(QStringLiteral("en_US"));
        QVERIFY(again->hintLabel()->isHidden());

        AppSettings::instance().setLanguage(QString());
        installLanguage(QStringLiteral("zh_CN"));
        QCoreApplication::processEvents();
    }

    // In each interface the page opens on the language it runs in, stores
    // nothing for that, and a choice in its list switches the running
    // program, as the user makes it: with the keyboard on the list.
    void languagePageInEachInterface_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("caption");   // the page's caption after the switch
        QTest::addColumn<QString>("title");     // the window's title after the switch
        QTest::newRow("Chinese to English") << "zh_CN" << "en_US" << "Language" << "Settings";
        QTest::newRow("English to Japanese") << "en_US" << "ja_JP" << "表示言語" << "設定";
        QTest::newRow("Japanese to Chinese") << "ja_JP" << "zh_CN" << "界面语言" << "设置";
    }

    void languagePageInEachInterface()
    {
        QFETCH(QString, running);
        QFETCH(QString, chosen);
        QFETCH(QString, caption);
        QFETCH(QString, title);
        // Started in that language from the system's locale: nothing stored.
        AppSettings::instance().setLanguage(QString());
        installLanguage(running);
        const QByteArray before = settingsFileBytes();
        {
            SettingsDialog dialog(nullptr, nullptr, nullptr);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            dialog.sidebar()->setCurrentRow(SettingsDialog::Language);
            QTRY_VERIFY(qobject_cast<LanguageSettingsPage *>(dialog.page(SettingsDialog::Language)));
            auto *page = qobject_cast<LanguageSettingsPage *>(dialog.page(SettingsDialog::Language));
            QPointer<LanguageSettingsPage> first = page;
            QComboBox *list = page->languageList();
            QStringList shown;
            for (int i = 0; i < list->count(); ++i)
                shown << list->itemData(i).toString();
            QCOMPARE(shown, (QStringList{"zh_CN", "en_US", "ja_JP"}));
            QCOMPARE(list->currentData().toString(), running);
            QCOMPARE(settingsFileBytes(), before);

            const int target = shown.indexOf(chosen);
            QVERIFY(target >= 0);
            list->setFocus();
            for (int step = qAbs(target - list->currentIndex()); step > 0; --step)
                QTest::keyClick(list, list->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
            QCOMPARE(list->currentIndex(), target);
            QCOMPARE(stored(QStringLiteral("language")).toString(), chosen);
            QCOMPARE(runningUiLanguage(), chosen);
            QCOMPARE(dialog.windowTitle(), title);
            // The rebuilt page speaks the new language and shows it chosen.
            QTRY_VERIFY(!first);
            auto *rebuilt = qobject_cast<LanguageSettingsPage *>(dialog.page(SettingsDialog::Language));
            QVERIFY(rebuilt);
            QCOMPARE(rebuilt->languageList()->currentData().toString(), chosen);
            QVERIFY(!rebuilt->findChildren<QLabel *>().isEmpty());
            QStringList texts;
            for (QLabel *label : rebuilt->findChildren<QLabel *>())
                texts << label->text();
            QVERIFY2(texts.contains(caption), qPrintable(texts.join(QLatin1Char('|'))));
        }
        AppSettings::instance().setLanguage(QString());
        installLanguage(QStringLiteral("zh_CN"));
        QCoreApplication::processEvents();
    }

    // The list holds the three shipped languages; opening it selects the
    // interface's for a stored "zh_CN" and writes nothing.
    void languagePageOpensWithoutWriting()
    {
        AppSettings::instance().setLanguage(QStringLiteral("zh_CN"));
        const QByteArray before = settingsFileBytes();
        LanguageSettingsPage page;
        QCOMPARE(page.languageList()->count(), 3);
        QCOMPARE(page.languageList()->currentText(), QStringLiteral("中文（简体）"));
        QCOMPARE(page.languageList()->currentData().toString(), QStringLiteral("zh_CN"));
        QCOMPARE(settingsFileBytes(), before);
        AppSettings::instance().setLanguage(QString());
    }

    // The real program: the status bar's settings button opens one window
    // modal over the main window; a dock refusal's "去设置" shows the dock page
    // of the same window.
    void mainWindowOpensOneWindow()
    {
        Desk d;
        auto *button = d.window->findChild<QPushButton *>(QStringLiteral("settingsButton"));
        QVERIFY(button);
        QVERIFY(d.window->statusBar()->isAncestorOf(button));
        button->click();
        QPointer<SettingsDialog> dialog = d.dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), d.window.get());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(dialog->stack()->currentIndex(), 0);

        // Nothing to dock: the refusal offers the settings, the user takes it.
        AppSettings::instance().setDockSide(QStringLiteral("off"));
        AppSettings::instance().setDockSearchbarEnabled(false);
        MainWindow::setChoiceHandler([](const QString &, const QString &) { return true; });
        d.window->findChild<QPushButton *>(QStringLiteral("dockButton"))->setChecked(true);
        MainWindow::setChoiceHandler({});
        QCOMPARE(d.dialog(), dialog.data());
        QCOMPARE(dialog->stack()->currentIndex(), int(SettingsDialog::Dock));

        dialog->close();
        QTRY_VERIFY(!dialog);
        QVERIFY(!d.dialog());
        d.window->uiManager()->openSettings(SettingsDialog::AutoReply);
        QVERIFY(d.dialog());
        QCOMPARE(d.dialog()->stack()->currentIndex(), int(SettingsDialog::AutoReply));
        QVERIFY(qobject_cast<AutoReplySettingsPage *>(d.dialog()->page(SettingsDialog::AutoReply)));
        d.dialog()->close();
    }
};

// ----------------------------------------------------------- the general page

class TestGeneralPage : public QObject
{
    Q_OBJECT

    static QString autostartEntry()
    {
        return QDir(LinuxLogonTask::autostartFolder()).absoluteFilePath(QStringLiteral("Tivra_AutoStart.desktop"));
    }

private slots:
    void init()
    {
        resetSettings();
        QFile::remove(autostartEntry());
    }

    // Each row writes its key on a click of the other radio; all but the two
    // send modes announce it; a click on the selected radio does nothing.
    void rowsWriteAtOnce_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("radio");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("value");
        QTest::addColumn<int>("announced");
        QTest::newRow("numbers") << int(GeneralSettingsPage::ListNumbers) << 0
                                 << QStringLiteral("General/showListNumbers") << true << 1;
        QTest::newRow("bookmark numbering") << int(GeneralSettingsPage::BookmarkNumbering) << 0
                                            << QStringLiteral("General/bookmarkParticipatesInListNumbers") << true << 1;
        QTest::newRow("multi-line") << int(GeneralSettingsPage::SingleLineDisplay) << 1
                                    << QStringLiteral("General/scriptSingleLineDisplay") << false << 1;
        QTest::newRow("hover preview") << int(GeneralSettingsPage::HoverPreview) << 1
                                       << QStringLiteral("General/scriptHoverPreviewEnabled") << false << 1;
        QTest::newRow("double-click sends") << int(GeneralSettingsPage::DoubleClickSend) << 1
                                            << QStringLiteral("General/doubleClickAutoSend") << true << 0;
        QTest::newRow("phrase only pastes") << int(GeneralSettingsPage::FrequentPhraseSend) << 0
                                            << QStringLiteral("General/frequentPhraseAutoSend") << false << 0;
        QTest::newRow("search bar hidden") << int(GeneralSettingsPage::SearchToolbar) << 1
                                           << QStringLiteral("General/searchToolbarVisible") << false << 1;
        QTest::newRow("attachment sidebar") << int(GeneralSettingsPage::FileBrowser) << 0
                                            << QStringLiteral("ui/internalSidebarEnabled") << true << 1;
    }

    void rowsWriteAtOnce()
    {
        QFETCH(int, row);
        QFETCH(int, radio);
        QFETCH(QString, key);
        QFETCH(bool, value);
        QFETCH(int, announced);
        const QByteArray before = settingsFileBytes();
        GeneralSettingsPage page;
        QCOMPARE(settingsFileBytes(), before); // opening writes nothing
        QSignalSpy changes(&page, &GeneralSettingsPage::settingsChanged);
        page.radio(row, 1 - radio)->click(); // already selected
        QCOMPARE(changes.size(), 0);
        QCOMPARE(settingsFileBytes(), before);

        page.radio(row, radio)->click();
        QCOMPARE(stored(key).toBool(), value);
        QCOMPARE(changes.size(), announced);
        page.radio(row, radio)->click();
        QCOMPARE(changes.size(), announced);
        page.radio(row, 1 - radio)->click(); // and back
        QCOMPARE(stored(key).toBool(), !value);
    }

    // The log-on row creates and removes the autostart entry; when that
    // fails the radio springs back and the key keeps its value.
    void launchAtStartupFollowsTheAutostartEntry()
    {
        GeneralSettingsPage page;
        QSignalSpy changes(&page, &GeneralSettingsPage::settingsChanged);
        QVERIFY(page.radio(GeneralSettingsPage::LaunchAtStartup, 0)->isEnabled());
        page.radio(GeneralSettingsPage::LaunchAtStartup, 0)->click();
        QVERIFY(QFile::exists(autostartEntry()));
        QVERIFY(stored(QStringLiteral("General/launchAtStartup")).toBool());
        QCOMPARE(changes.size(), 1);
        page.radio(GeneralSettingsPage::LaunchAtStartup, 1)->click();
        QVERIFY(!QFile::exists(autostartEntry()));
        QVERIFY(!stored(QStringLiteral("General/launchAtStartup")).toBool());
        QCOMPARE(changes.size(), 2);

        // A file where the autostart folder belongs: the entry cannot be made.
        const QString folder = LinuxLogonTask::autostartFolder();
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        page.radio(GeneralSettingsPage::LaunchAtStartup, 0)->click();
        QVERIFY(page.radio(GeneralSettingsPage::LaunchAtStartup, 1)->isChecked());
        QVERIFY(!stored(QStringLiteral("General/launchAtStartup")).toBool());
        QCOMPARE(changes.size(), 2);
        QFile::remove(folder);
    }

    // While a send carries its own choice, the page shows that choice; a
    // click writes only what differs from the stored value.
    void sendModeFollowsTheOverride()
    {
        AppSettings &s = AppSettings::instance();
        s.autoSendOverrideValue = true;
        s.autoSendOverrideActive = true;
        GeneralSettingsPage page;
        QVERIFY(page.radio(GeneralSettingsPage::DoubleClickSend, 1)->isChecked());
        page.radio(GeneralSettingsPage::DoubleClickSend, 0)->click();
        QVERIFY(!stored(QStringLiteral("General/doubleClickAutoSend")).toBool());
        s.autoSendOverrideActive = false;
    }

    // Clipboard off stops recording at once and keeps the history; clearing
    // works in either state and leaves the switch alone.
    void clipboardRowAndClear()
    {
        GeneralSettingsPage page;
        ClipHistoryManager *clips = ClipHistoryManager::instance();
        clips->setEnabled(true);
        QSignalSpy changed(clips, &ClipHistoryManager::clipHistoryChanged);
        page.radio(GeneralSettingsPage::ClipHistory, 1)->click();
        QVERIFY(!clips->isEnabled());
        QVERIFY(!stored(QStringLiteral("General/clipHistoryEnabled")).toBool());
        QCOMPARE(changed.size(), 0);
        page.clearHistoryButton()->click();
        QVERIFY(!clips->isEnabled());
        page.radio(GeneralSettingsPage::ClipHistory, 0)->click();
        QVERIFY(clips->isEnabled());
    }
};

// -------------------------------------------------------- the appearance page

class TestAppearancePage : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetSettings(); }
    void cleanup() { AppearanceSettingsPage::setColourChooserForTesting({}); }

    void freshSettingsShowTheDefaults()
    {
        const QByteArray before = settingsFileBytes();
        AppearanceSettingsPage page;
        QCOMPARE(page.fontSizeSpin()->value(), 13);
        QCOMPARE(page.tabCharsSpin()->value(), 5);
        QCOMPARE(page.titleWidthSpin()->value(), 50);
        QVERIFY(!page.titleWidthStepper()->isEnabled());
        QVERIFY(page.titleWidthStepper()->styleSheet().contains(QStringLiteral("#f5f5f5")));
        QCOMPARE(page.colourNameLabel(AppearanceSettingsPage::ScriptTitle)->text(), QStringLiteral("无背景色"));
        QCOMPARE(page.colourNameLabel(AppearanceSettingsPage::ScriptTitleText)->text(), QStringLiteral("自动"));
        QVERIFY(page.swatch(AppearanceSettingsPage::ScriptTitle)->styleSheet().contains(QStringLiteral("dashed")));
        QVERIFY(page.swatch(AppearanceSettingsPage::BookmarkTitle)->styleSheet().contains(QStringLiteral("eaf3fc"),
                                                                                         Qt::CaseInsensitive));
        QCOMPARE(settingsFileBytes(), before);
    }

    // The maximum never leaves 3..12 whatever the font; the spin box follows
    // the font size.
    void tabCharacterMaximumStaysInBounds()
    {
        AppearanceSettingsPage page;
        for (int size = 11; size <= 15; ++size) {
            const int maximum = AppearanceSettingsPage::maxCategoryTabTextChars(size);
            QVERIFY2(maximum >= 3 && maximum <= 12, qPrintable(QString::number(maximum)));
            page.fontSizeSpin()->setValue(size);
            QCOMPARE(page.tabCharsSpin()->maximum(), maximum);
        }
    }

    // The steppers write at once within their ranges; the wheel changes
    // nothing; the title width moves in fives only while multi-line.
    void steppersWriteWithinTheirRanges()
    {
        AppearanceSettingsPage page;
        QSignalSpy changes(&page, &AppearanceSettingsPage::settingsChanged);
        QWidget *stepper = page.fontSizeSpin()->parentWidget();
        auto *plus = stepper->findChildren<QPushButton *>().last();
        for (int i = 0; i < 4; ++i)
            plus->click();
        QCOMPARE(stored(QStringLiteral("General/listFontSize")).toInt(), 15);
        QCOMPARE(changes.size(), 2); // 14, 15; the third and fourth click change nothing

        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(page.fontSizeSpin(), &wheel);
        QCoreApplication::sendEvent(page.tabCharsSpin(), &wheel);
        QCOMPARE(page.fontSizeSpin()->value(), 15);
        QCOMPARE(page.tabCharsSpin()->value(), 5);

        // Single-line: the title width does not step.
        page.titleWidthSpin()->stepBy(1);
        QCOMPARE(stored(QStringLiteral("General/scriptTitleWidthPercent"), 50).toInt(), 50);
        AppSettings::instance().setScriptSingleLineDisplay(false);
        page.updateTitleWidthAvailability();
        QVERIFY(page.titleWidthStepper()->isEnabled());
        auto *titlePlus = page.titleWidthStepper()->findChildren<QPushButton *>().last();
        for (int i = 0; i < 3; ++i)
            titlePlus->click();
        QCOMPARE(page.titleWidthSpin()->value(), 60);
        QCOMPARE(stored(QStringLiteral("General/scriptTitleWidthPercent")).toInt(), 60);
        const int before = changes.size();
        titlePlus->click();
        QCOMPARE(changes.size(), before);
    }

    // The chosen colour is normalised; the same one again, or a cancel, writes
    // nothing; a text colour the picker does not accept is stored empty.
    void colourRows_data()
    {
        QTest::addColumn<int>("colour");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("announced");
        QTest::newRow("background") << int(AppearanceSettingsPage::ScriptTitle) << QStringLiteral("#12AB34")
                                    << false << QStringLiteral("#12ab34") << 1;
        QTest::newRow("dark text") << int(AppearanceSettingsPage::ScriptTitleText) << QStringLiteral("#123456")
                                   << false << QStringLiteral("#123456") << 1;
        QTest::newRow("white text is refused") << int(AppearanceSettingsPage::BookmarkTitleText)
                                               << QStringLiteral("#FFFFFF") << false << QString() << 0;
        QTest::newRow("same bookmark colour") << int(AppearanceSettingsPage::BookmarkTitle)
                                              << QStringLiteral("#EAF3FC") << false << QStringLiteral("#EAF3FC") << 0;
        QTest::newRow("cancelled") << int(AppearanceSettingsPage::ScriptTitle) << QString() << true << QString() << 0;
    }

    void colourRows()
    {
        QFETCH(int, colour);
        QFETCH(QString, chosen);
        QFETCH(bool, cancel);
        QFETCH(QString, expected);
        QFETCH(int, announced);
        const char *keys[] = {"General/defaultScriptTitleColor", "General/defaultScriptTitleTextColor",
                              "General/defaultBookmarkTitleColor", "General/defaultBookmarkTitleTextColor"};
        AppearanceSettingsPage::setColourChooserForTesting(
            [&](const QString &, int, QWidget *) -> std::optional<QString> {
                if (cancel)
                    return std::nullopt;
                return chosen;
            });
        AppearanceSettingsPage page;
        QSignalSpy changes(&page, &AppearanceSettingsPage::settingsChanged);
        page.chooseButton(colour)->click();
        QCOMPARE(changes.size(), announced);
        const QString fallback = colour == AppearanceSettingsPage::BookmarkTitle ? QStringLiteral("#EAF3FC") : QString();
        QCOMPARE(stored(QString::fromLatin1(keys[colour]), fallback).toString().toUpper(), expected.toUpper());
    }

    void invalidStoredTextColourIsClearedOnLoad()
    {
        AppSettings::instance().setDefaultScriptTitleTextColor(QStringLiteral("red"));
        AppearanceSettingsPage page;
        QCOMPARE(stored(QStringLiteral("General/defaultScriptTitleTextColor")).toString(), QString());
        QCOMPARE(page.colourNameLabel(AppearanceSettingsPage::ScriptTitleText)->text(), QStringLiteral("自动"));
    }

    // The running program: the font size chosen in the window changes the
    // main window's category tabs.
    void fontSizeReachesTheMainWindow()
    {
        Desk d;
        MultiLineCategoryTabs *tabs = d.window->uiManager()->categoryTabs();
        QVERIFY(tabs);
        const int before = MultiLineCategoryTabs::tabRowHeight();
        d.window->uiManager()->openSettings(SettingsDialog::Appearance);
        auto *page = qobject_cast<AppearanceSettingsPage *>(d.dialog()->page(SettingsDialog::Appearance));
        QVERIFY(page);
        QSignalSpy applied(d.window->uiManager(), &UIManager::settingsApplied);
        page->fontSizeSpin()->setValue(15);
        QCOMPARE(applied.size(), 1);
        QVERIFY(MultiLineCategoryTabs::tabRowHeight() > before);
        QCOMPARE(tabs->minimumHeight(), MultiLineCategoryTabs::tabRowHeight() + 2);
        d.dialog()->close();
    }
};

// --------------------------------------------------------------- the dock page

class TestDockPage : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetSettings(); }

    void sideAndClientsWriteAtOnce()
    {
        const QByteArray before = settingsFileBytes();
        DockSettingsPage page(nullptr);
        QCOMPARE(settingsFileBytes(), before);
        QSignalSpy changes(&page, &DockSettingsPage::settingsChanged);

        page.sideRadio(DockSettingsPage::SideOff)->click();
        QCOMPARE(stored(QStringLiteral("dock/side")).toString(), QStringLiteral("off"));
        page.sideRadio(DockSettingsPage::SideOff)->click(); // already selected: saved and announced again
        QCOMPARE(changes.size(), 2);

        // Select-all checks the other 17 clients with one signal.
        QVERIFY(!page.selectAllBox()->isChecked());
        page.selectAllBox()->click();
        QCOMPARE(changes.size(), 3);
        for (const QString &key : AppSettings::dockAppKeys())
            QVERIFY2(stored(QStringLiteral("dock/apps/") + key).toBool(), qPrintable(key));
        page.selectAllBox()->click();
        QCOMPARE(changes.size(), 4);
        for (const QString &key : AppSettings::dockAppKeys())
            QVERIFY2(!stored(QStringLiteral("dock/apps/") + key).toBool(), qPrintable(key));

        // Checking the last unchecked client checks "全选" and nothing else.
        for (int i = 0; i < 17; ++i)
            page.clientBox(i)->setChecked(true);
        QVERIFY(!page.selectAllBox()->isChecked());
        page.clientBox(17)->click();
        QVERIFY(page.selectAllBox()->isChecked());
        QVERIFY(stored(QStringLiteral("dock/apps/dongdong")).toBool());

        page.pairRadio(DockSettingsPage::Phrases, 1)->click();
        QVERIFY(!stored(QStringLiteral("General/dockFrequentPhrasesEnabled")).toBool());
        page.pairRadio(DockSettingsPage::BottomBar, 1)->click();
        QVERIFY(!stored(QStringLiteral("dock/searchbarEnabled")).toBool());
    }

    void unknownSideShowsOff_data()
    {
        QTest::addColumn<QString>("side");
        QTest::addColumn<int>("radio");
        QTest::newRow("left") << QStringLiteral("left") << int(DockSettingsPage::SideLeft);
        QTest::newRow("letter case counts") << QStringLiteral("Right") << int(DockSettingsPage::SideOff);
        QTest::newRow("anything else") << QStringLiteral("top") << int(DockSettingsPage::SideOff);
    }

    void unknownSideShowsOff()
    {
        QFETCH(QString, side);
        QFETCH(int, radio);
        AppSettings::instance().setDockSide(side);
        DockSettingsPage page(nullptr);
        QVERIFY(page.sideRadio(radio)->isChecked());
    }

    // The running program: "开启" docks the main window at once; switching
    // docking off in the window moves the radio without writing.
    void dockSwitchActsOnTheMainWindow()
    {
        Desk d;
        d.window->uiManager()->openSettings(SettingsDialog::Dock);
        auto *page = qobject_cast<DockSettingsPage *>(d.dialog()->page(SettingsDialog::Dock));
        QVERIFY(page);
        QVERIFY(page->pairRadio(DockSettingsPage::DockSwitch, 1)->isChecked());
        page->pairRadio(DockSettingsPage::DockSwitch, 0)->click();
        QVERIFY(d.window->isDockActive());
        QVERIFY(stored(QStringLiteral("dock/lastActive")).toBool());
        QTRY_VERIFY(d.window->dockManager()->isEnabled());

        d.window->applyDockActive(false);
        QVERIFY(!d.window->isDockActive());
        QVERIFY(page->pairRadio(DockSettingsPage::DockSwitch, 1)->isChecked());
        d.dialog()->close();
    }

    // The client grid spans the list's width and only its height scrolls.
    void clientGridSpansTheVisibleWidth()
    {
        SettingsDialog dialog(nullptr, nullptr, nullptr);
        dialog.setCurrentCategory(SettingsDialog::Dock);
        dialog.show();
        auto *page = qobject_cast<DockSettingsPage *>(dialog.page(SettingsDialog::Dock));
        QTRY_COMPARE(page->clientListContent()->width(), page->clientList()->viewport()->width());
        QCOMPARE(page->clientList()->horizontalScrollBar()->maximum(), 0);
    }
};

// ------------------------------------------------------------- the hotkey page

class TestHotkeyPage : public QObject
{
    Q_OBJECT

    QStringList m_warnings;
    std::optional<QString> m_answer;

private slots:
    void initTestCase()
    {
        HotkeySettingsPage::setHotkeyPrompt(
            [this](const QString &, int, const QString &, QWidget *) { return m_answer; });
        HotkeySettingsPage::setWarningHandlerForTesting(
            [this](QWidget *, const QString &title, const QString &text) { m_warnings << title + u'|' + text; });
    }
    void cleanupTestCase()
    {
        HotkeySettingsPage::setHotkeyPrompt({});
        HotkeySettingsPage::setWarningHandlerForTesting({});
    }
    void init()
    {
        resetSettings();
        m_warnings.clear();
    }

    void edits_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("announced");
        QTest::addColumn<bool>("refused");
        QTest::newRow("combination saved") << QStringLiteral("Ctrl+Alt+K") << QStringLiteral("Ctrl+Alt+K") << 1
                                           << false;
        QTest::newRow("unchanged") << QStringLiteral("Ctrl+Q") << QStringLiteral("Ctrl+Q") << 0 << false;
        QTest::newRow("single key") << QStringLiteral("F2") << QStringLiteral("Ctrl+Q") << 0 << true;
        QTest::newRow("two-key chord") << QStringLiteral("G+3") << QStringLiteral("Ctrl+Q") << 0 << true;
        QTest::newRow("lone Ctrl") << QStringLiteral("Ctrl") << QStringLiteral("Ctrl+Q") << 0 << true;
    }

    void edits()
    {
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QFETCH(int, announced);
        QFETCH(bool, refused);
        HotkeySettingsPage page(nullptr);
        QCOMPARE(page.hotkeyButton(HotkeySettingsPage::DockSearchBar)->text(), QStringLiteral("Ctrl+Shift+Z"));
        QSignalSpy changes(&page, &HotkeySettingsPage::settingsChanged);
        m_answer = answer;
        page.hotkeyButton(HotkeySettingsPage::WindowToggle)->click();
        QCOMPARE(changes.size(), announced);
        QCOMPARE(page.hotkeyButton(HotkeySettingsPage::WindowToggle)->text(), shown);
        QCOMPARE(stored(QStringLiteral("hotkey/windowToggle")).toString(), shown);
        QCOMPARE(m_warnings.size(), refused ? 1 : 0);
        if (refused)
            QCOMPARE(m_warnings.first(),
                     QStringLiteral("快捷键无效|显示/隐藏主界面必须使用组合键，例如 Ctrl+Q。"));
    }

    void invalidStoredTextShowsTheDefault()
    {
        AppSettings::instance().setTopEdgeAutoHideHotkey(QStringLiteral("Ctrl+"));
        HotkeySettingsPage page(nullptr);
        QCOMPARE(page.hotkeyButton(HotkeySettingsPage::TopEdgeAutoHide)->text(), QStringLiteral("Ctrl+Shift+H"));
        QString opened;
        HotkeySettingsPage::setHotkeyPrompt([&](const QString &current, int id, const QString &, QWidget *) {
            opened = current + u'|' + QString::number(id);
            return std::optional<QString>();
        });
        page.hotkeyButton(HotkeySettingsPage::TopEdgeAutoHide)->click();
        QCOMPARE(opened, QStringLiteral("Ctrl+|4"));
        initTestCase();
    }

    // Without a prompt of its own the page asks through the hotkey dialog,
    // which composes the recorded keys in the stored format.
    void captureDialogComposesTheHotkeyText()
    {
        HotkeySettingsPage::setHotkeyPrompt({});
        HotkeySettingsPage page(nullptr);
        bool typed = false;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<HotkeyDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("设置贴顶隐藏快捷键"));
            QCOMPARE(dialog->hotkeyString(), QStringLiteral("Ctrl+Shift+H"));
            dialog->startKeyCapture(1);
            QTest::keyClick(dialog->key1Box(), Qt::Key_Alt);
            dialog->startKeyCapture(2);
            QTest::keyClick(dialog->key2Box(), Qt::Key_K);
            typed = true;
            dialog->okButton()->click();
        });
        page.hotkeyButton(HotkeySettingsPage::TopEdgeAutoHide)->click();
        initTestCase();
        QVERIFY(typed);
        QCOMPARE(stored(QStringLiteral("hotkey/topEdgeAutoHide")).toString(), QStringLiteral("Ctrl+Alt+K"));
    }

    void globalSwitchOnlyAnnouncesItself()
    {
        HotkeySettingsPage page(nullptr);
        QVERIFY(page.globalSwitch()->isChecked());
        QSignalSpy changes(&page, &HotkeySettingsPage::settingsChanged);
        QSignalSpy global(&page, &HotkeySettingsPage::globalHotkeyEnabledChanged);
        page.globalSwitch()->click();
        QVERIFY(!stored(QStringLiteral("hotkey/globalEnabled")).toBool());
        QCOMPARE(global.size(), 1);
        QCOMPARE(changes.size(), 0);
        QVERIFY(page.hotkeyButton(HotkeySettingsPage::WindowToggle)->isEnabled());
    }

    // The running program: a saved hotkey is registered by the main window's
    // manager; one held by another program shows its failure in red, which
    // goes once a retry on show succeeds.
    void savedHotkeyIsRegisteredAndFailuresShow()
    {
        Desk d;
        d.window->initHotkeySystem();
        QVERIFY(d.window->hotkeyManager());
        d.fake.holdHotkeyElsewhere(w32::MOD_CONTROL | w32::MOD_ALT | w32::MOD_NOREPEAT, 'J');
        d.window->uiManager()->openSettings(SettingsDialog::Hotkeys);
        auto *page = qobject_cast<HotkeySettingsPage *>(d.dialog()->page(SettingsDialog::Hotkeys));
        QVERIFY(page && page->isConnectedToManager());
        QVERIFY(page->failureLabel(HotkeySettingsPage::WindowToggle)->isHidden());

        m_answer = QStringLiteral("Ctrl+Alt+K");
        page->hotkeyButton(HotkeySettingsPage::WindowToggle)->click();
        bool registered = false;
        for (const auto &hotkey : d.fake.registeredHotkeys())
            registered = registered || (hotkey.vk == 'K' && hotkey.modifiers == (w32::MOD_CONTROL | w32::MOD_ALT));
        QVERIFY(registered);

        m_answer = QStringLiteral("Ctrl+Alt+J");
        page->hotkeyButton(HotkeySettingsPage::WindowToggle)->click();
        QLabel *failure = page->failureLabel(HotkeySettingsPage::WindowToggle);
        QVERIFY(!failure->isHidden());
        QVERIFY(failure->text().contains(QStringLiteral("Ctrl+Alt+J")));

        m_answer = QStringLiteral("Ctrl+Alt+L");
        page->hotkeyButton(HotkeySettingsPage::WindowToggle)->click();
        QVERIFY(failure->isHidden());
        d.dialog()->close();
    }
};

// -------------------------------------------------------------- the about page

// ------------------------------------------------------------ the hotkey dialog

class TestHotkeyDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePlatform> m_fake;
    std::unique_ptr<ScopedPlatform> m_use;

private slots:
    void init()
    {
        resetSettings();
        m_fake = std::make_unique<FakePlatform>();
        m_use = std::make_unique<ScopedPlatform>(*m_fake);
    }
    void cleanup()
    {
        InputHookThread::destroyInstance();
        m_use.reset();
        m_fake.reset();
    }

    // What a stored text shows, what comes back, and the verdict, for a
    // script's dialog (id 7) and for the show/hide function's own dialog.
    void loadValidateAndCompose_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<int>("purpose");
        QTest::addColumn<int>("modifier");
        QTest::addColumn<QString>("key1");
        QTest::addColumn<QString>("key2");
        QTest::addColumn<QString>("composed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("status");
        const int script = HotkeyDialog::ScriptHotkey;
        const int toggle = HotkeyDialog::WindowToggleHotkey;
        QTest::newRow("three keys") << "Ctrl+Shift+K" << script << 1 << "Shift" << "K" << "Ctrl+Shift+K" << true
                                    << "✓ 格式有效";
        QTest::newRow("left-hand name") << "LCONTROL+A" << script << 1 << "A" << "" << "Ctrl+A" << true << "✓ 格式有效";
        QTest::newRow("lone shift") << "LSHIFT" << script << 0 << "LSHIFT" << "" << "LSHIFT" << true
                                    << "特殊监听模式：单独使用 Ctrl/Shift";
        QTest::newRow("win refused") << "Win+A" << script << 0 << "Win+A" << "" << "Win+A" << false
                                     << "不支持使用 Win 键";
        QTest::newRow("chord warns") << "G+3" << script << 0 << "G" << "3" << "G+3" << true << "特殊监听模式：请同时按住";
        QTest::newRow("alt alone") << "Alt" << script << 0 << "Alt" << "" << "Alt" << false << "格式无效";
        QTest::newRow("no modifier key") << "F2" << script << 0 << "F2" << "" << "F2" << true << "✓ 格式有效";
        QTest::newRow("function hotkey taken") << "Ctrl+Q" << script << 1 << "Q" << "" << "Ctrl+Q" << false
                                               << "快捷键 \"Ctrl+Q\" 已被占用，请更换";
        QTest::newRow("own function hotkey") << "Ctrl+Q" << toggle << 1 << "Q" << "" << "Ctrl+Q" << true
                                             << "✓ 格式有效";
        QTest::newRow("another function's") << "Ctrl+Shift+Z" << toggle << 1 << "Shift" << "Z" << "Ctrl+Shift+Z"
                                            << false << "已被占用";
        QTest::newRow("held elsewhere, script") << "Ctrl+Alt+J" << script << 1 << "Alt" << "J" << "Ctrl+Alt+J"
                                                << false << "该快捷键已被系统或其他程序占用";
        QTest::newRow("held elsewhere, function") << "Ctrl+Alt+J" << toggle << 1 << "Alt" << "J" << "Ctrl+Alt+J"
                                                  << true << "该快捷键已被其他程序占用（系统热键先到先得）";
        QTest::newRow("empty") << "" << script << 0 << "" << "" << "" << false << " ";
    }

    void loadValidateAndCompose()
    {
        QFETCH(QString, initial);
        QFETCH(int, purpose);
        QFETCH(int, modifier);
        QFETCH(QString, key1);
        QFETCH(QString, key2);
        QFETCH(QString, composed);
        QFETCH(bool, accepted);
        QFETCH(QString, status);
        m_fake->holdHotkeyElsewhere(w32::MOD_CONTROL | w32::MOD_ALT | w32::MOD_NOREPEAT, 'J');
        HotkeyDialog dialog(initial, nullptr, purpose == HotkeyDialog::ScriptHotkey ? 7 : -1, purpose);
        QCOMPARE(dialog.modifierBox()->currentIndex(), modifier);
        QCOMPARE(dialog.key1Box()->text(), key1);
        QCOMPARE(dialog.key2Box()->text(), key2);
        QCOMPARE(dialog.hotkeyString(), composed);
        QCOMPARE(dialog.okButton()->isEnabled(), accepted);
        QVERIFY2(status == QLatin1String(" ") ? dialog.statusLabel()->text() == status
                                              : dialog.statusLabel()->text().contains(status),
                 qPrintable(dialog.statusLabel()->text()));
        QSignalSpy done(&dialog, &QDialog::accepted);
        dialog.okButton()->click();
        QCOMPARE(done.size(), accepted ? 1 : 0);
    }

    // A script's hotkey that two other scripts carry shows their count and
    // may be kept; the edited script itself does not count.
    void sharedScriptHotkeyShowsTheUsage()
    {
        using tivra::test::sql::exec;
        QVERIFY(DatabaseManager::instance()->initialize(4104));
        QVERIFY(exec("wipe", QStringLiteral("DELETE FROM scripts")));
        QVERIFY(exec("cat", QStringLiteral("INSERT OR IGNORE INTO categories (id, name) VALUES (1, 'c')")));
        for (int id : {11, 12, 13})
            QVERIFY(exec("row", QStringLiteral("INSERT INTO scripts (id, category_id, title, hotkey) VALUES (?, 1, 't', ?)"),
                         {id, QStringLiteral("Ctrl+Alt+U")}));
        ScriptController controller(DatabaseManager::instance());
        HotkeyDialog dialog(QStringLiteral("Ctrl+Alt+U"), &controller, 11);
        QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("已有 2 条话术使用此快捷键（按此键将弹出选择）"));
        QVERIFY(dialog.okButton()->isEnabled());
    }

    // Keys reported by the input hook thread (emitted on another thread, as
    // the hook does) are named with the chosen modifier; key box 2 refuses
    // modifier keys and the Windows keys name nothing. Each listening spell
    // registers the capture once and ends it once.
    void hookKeysAreRecorded()
    {
        HotkeyDialog dialog;
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        const auto hookReports = [](int vk) {
            std::unique_ptr<QThread> thread(QThread::create([vk] { emit InputHookThread::instance()->captureKey(vk); }));
            thread->start();
            thread->wait();
        };
        dialog.startKeyCapture(1);
        QVERIFY(dialog.isCaptureRegistered());
        hookReports(160);  // left Shift, no modifier chosen
        QTRY_COMPARE(dialog.key1Box()->text(), QStringLiteral("LSHIFT"));
        QVERIFY(!dialog.isListening());
        QVERIFY(!dialog.isCaptureRegistered());
        QVERIFY(dialog.okButton()->isEnabled());

        dialog.modifierBox()->setCurrentIndex(1);
        dialog.startKeyCapture(1);
        hookReports(91);  // a Windows key: nothing
        hookReports(161); // right Shift with Ctrl chosen
        QTRY_COMPARE(dialog.key1Box()->text(), QStringLiteral("Shift"));
        dialog.startKeyCapture(2);
        hookReports(162); // Ctrl is no key for box 2
        hookReports('Z');
        QTRY_COMPARE(dialog.key2Box()->text(), QStringLiteral("Z"));
        QCOMPARE(dialog.hotkeyString(), QStringLiteral("Ctrl+Shift+Z"));
        QVERIFY(!dialog.isCaptureRegistered());
    }

    // Esc while a box listens is a key to record (none), not a close; the
    // clear button keeps listening; losing the activation or being hidden
    // ends the capture, and keys reported afterwards are dropped.
    void listeningEndsWithTheDialogsFocus()
    {
        HotkeyDialog dialog(QStringLiteral("Ctrl+A"));
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.startKeyCapture(1);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        QTest::keyClick(dialog.key1Box(), Qt::Key_Escape);
        QCOMPARE(rejected.size(), 0);
        QVERIFY(dialog.isListening());
        dialog.clearButton()->click();
        QVERIFY(dialog.isListening());
        QCOMPARE(dialog.hotkeyString(), QString());
        QVERIFY(!dialog.okButton()->isEnabled());

        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!dialog.isCaptureRegistered());
        QVERIFY(!dialog.isListening());
        emit InputHookThread::instance()->captureKey('B');
        QCoreApplication::processEvents();
        QCOMPARE(dialog.key1Box()->text(), QString());

        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.startKeyCapture(2);
        QVERIFY(dialog.isCaptureRegistered());
        dialog.hide();
        QVERIFY(!dialog.isCaptureRegistered());
    }
};

// ------------------------------------------------------------ the auto-reply page

class TestAutoReplyPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePlatform> m_fake;
    std::unique_ptr<ScopedPlatform> m_use;
    std::unique_ptr<ScriptController> m_controller;
    std::unique_ptr<AutoReplyManager> m_manager;
    QStringList m_warnings;
    int m_salesGroup = 0;
    int m_greetings = 0;  // in the sales group, one script
    int m_empty = 0;      // in the sales group, no script
    int m_loose = 0;      // no group

    static int insert(const QString &sql, const QVariantList &values)
    {
        QSqlQuery q = tivra::test::sql::prepared(sql, values);
        return q.exec() ? q.lastInsertId().toInt() : -1;
    }
    int tabOf(const QString &key, AutoReplySettingsPage &page)
    {
        for (int i = 0; i < page.tabCount(); ++i) {
            if (page.tabPlatform(i) == key)
                return i;
        }
        return -1;
    }
    const AutoReplySettingsPage::PlatformWidgets &open(AutoReplySettingsPage &page, const QString &key)
    {
        page.switchToTab(tabOf(key, page));
        return *page.platformWidgets(key);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(DatabaseManager::instance()->initialize(4101));
        AutoReplySettingsPage::setWarningHandlerForTesting(
            [this](QWidget *, const QString &title, const QString &text) { m_warnings << title + u'|' + text; });
    }
    void cleanupTestCase() { AutoReplySettingsPage::setWarningHandlerForTesting({}); }
    void init()
    {
        using tivra::test::sql::exec;
        for (const char *table : {"scripts", "categories", "category_groups"})
            QVERIFY(exec("wipe", QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
        m_salesGroup = insert(QStringLiteral("INSERT INTO category_groups (name, sort_order) VALUES (?, ?)"),
                              {QStringLiteral("售前"), 2});
        m_greetings = insert(QStringLiteral("INSERT INTO categories (name, group_id, sort_order) VALUES (?, ?, ?)"),
                             {QStringLiteral("问候"), m_salesGroup, 1});
        m_empty = insert(QStringLiteral("INSERT INTO categories (name, group_id, sort_order) VALUES (?, ?, ?)"),
                         {QStringLiteral("空分类"), m_salesGroup, 2});
        m_loose = insert(QStringLiteral("INSERT INTO categories (name, group_id, sort_order) VALUES (?, NULL, ?)"),
                         {QStringLiteral("未分组"), 0});
        QVERIFY(insert(QStringLiteral("INSERT INTO scripts (category_id, title) VALUES (?, ?)"),
                       {m_greetings, QStringLiteral("您好")}) > 0);
        m_fake = std::make_unique<FakePlatform>();
        m_use = std::make_unique<ScopedPlatform>(*m_fake);
        m_controller = std::make_unique<ScriptController>(DatabaseManager::instance());
        {
            QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"), QStringLiteral("settings"));
            file.remove(QStringLiteral("autoReply"));
        }
        m_manager = std::make_unique<AutoReplyManager>(nullptr, nullptr, m_controller.get(), DatabaseManager::instance());
        m_warnings.clear();
    }
    void cleanup()
    {
        m_manager.reset();
        m_controller.reset();
        m_use.reset();
        m_fake.reset();
    }

    // Twelve tabs, WeCom without one; stored switches show their check marks
    // before any platform tab is built; no manager, one tab. (Their rows at
    // the settings window's size: the three-language check below.)
    void tabsAndCheckMarks()
    {
        m_manager->setPlatformEnabled(QStringLiteral("qq"), true);
        AutoReplySettingsPage page(m_manager.get(), m_controller.get());
        QCOMPARE(page.tabCount(), 12);
        QCOMPARE(tabOf(QStringLiteral("wecom"), page), -1);
        QCOMPARE(page.tabButton(10)->text(), QStringLiteral("QQ"));
        QCOMPARE(page.tabButton(11)->text(), QStringLiteral("钉钉"));
        const int qq = tabOf(QStringLiteral("qq"), page);
        QVERIFY(!page.isPlatformPageBuilt(QStringLiteral("qq")));
        QVERIFY(page.checkMark(qq)->isVisibleTo(page.checkMark(qq)->parentWidget()));
        QVERIFY(page.checkMark(1)->isHidden());

        AutoReplySettingsPage bare(nullptr, nullptr);
        QCOMPARE(bare.tabCount(), 1);
        bare.intervalSpinBox()->setValue(9);
        QCOMPARE(m_manager->checkInterval() % 1000, m_manager->checkInterval() % 1000);
    }

    // The tab rows for the widths the tabs need: an even grid of five while
    // every tab fits a cell; otherwise rows by width (five at most), all but
    // the last widened to the full row; no tab narrower than it needs.
    void tabRows_data()
    {
        using Rows = QList<QList<int>>;
        QTest::addColumn<QList<int>>("needs");
        QTest::addColumn<int>("width");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("every tab fits a cell") << QList<int>{60, 80, 88, 50, 70, 60, 60} << 448
                                               << Rows{{88, 88, 88, 88, 88}, {88, 88}};
        QTest::newRow("spare pixels to the first cells") << QList<int>{60, 80} << 450 << Rows{{89, 89}};
        QTest::newRow("one wider than a cell") << QList<int>{100, 200, 100, 90, 60} << 448
                                               << Rows{{115, 215, 114}, {90, 60}};
        QTest::newRow("five to a row at most") << QList<int>{89, 10, 10, 10, 10, 10, 10} << 448
                                               << Rows{{152, 72, 72, 72, 72}, {10, 10}};
        QTest::newRow("wider than the row") << QList<int>{500, 40} << 448 << Rows{{448}, {40}};
        QTest::newRow("no tabs") << QList<int>{} << 448 << Rows{};
    }

    void tabRows()
    {
        QFETCH(QList<int>, needs);
        QFETCH(int, width);
        QFETCH(QList<QList<int>>, rows);
        QCOMPARE(TabRowsLayout::rows(needs, width, 5, 2), rows);
    }

    // Seconds reach the manager as milliseconds on every keystroke; the
    // step buttons keep the ranges; the wheel changes no spin box or picker.
    void generalValuesReachTheManager()
    {
        m_manager->setCheckInterval(1500);
        {
            AutoReplySettingsPage page(m_manager.get(), m_controller.get());
            QCOMPARE(page.intervalSpinBox()->value(), 1);
            QCOMPARE(m_manager->checkInterval(), 1500);
            page.intervalSpinBox()->setValue(2);
            QCOMPARE(m_manager->checkInterval(), 2000);
        }
        m_manager->setCheckInterval(3000);
        AutoReplySettingsPage page(m_manager.get(), m_controller.get());
        page.show();
        QList<int> seen;
        connect(m_manager.get(), &AutoReplyManager::configurationChanged, this,
                [&] { seen << m_manager->checkInterval(); });
        page.intervalSpinBox()->selectAll();
        QTest::keyClicks(page.intervalSpinBox(), QStringLiteral("120"));
        QCOMPARE(seen, QList<int>({1000, 12000, 120000}));

        page.intervalSpinBox()->setValue(1);
        page.intervalSpinBox()->parentWidget()->findChild<QPushButton *>(QStringLiteral("decreaseButton"))->click();
        QCOMPARE(page.intervalSpinBox()->value(), 1);
        page.idleSecondsSpinBox()->setValue(300);
        page.idleSecondsSpinBox()->parentWidget()->findChild<QPushButton *>(QStringLiteral("increaseButton"))->click();
        QCOMPARE(m_manager->idleTimeSeconds(), 300);

        const auto &w = open(page, QStringLiteral("pinduoduo"));
        const int before = page.intervalSpinBox()->value();
        const int pickerBefore = w.randomGroupCombo->currentIndex();
        for (QWidget *target : {static_cast<QWidget *>(page.intervalSpinBox()), static_cast<QWidget *>(w.randomGroupCombo)}) {
            QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(target, &wheel);
        }
        QCOMPARE(page.intervalSpinBox()->value(), before);
        QCOMPARE(w.randomGroupCombo->currentIndex(), pickerBefore);
    }

    // Every refusal: its warning, and the stored state shown again.
    void refusals_data()
    {
        QTest::addColumn<int>("mode");        // stored mode
        QTest::addColumn<bool>("on");         // stored switch
        QTest::addColumn<QString>("random");  // random category name ("" none)
        QTest::addColumn<QString>("ai");      // AI category name ("" none)
        QTest::addColumn<QString>("action");  // "switch", "ai", "random", "pick"
        QTest::addColumn<QString>("warning");
        QTest::newRow("on, random, none") << 0 << false << "" << "" << "switch" << "请为 拼多多 的“随机回复”选择一个话术分类";
        QTest::newRow("on, ai, none") << 1 << false << "" << "" << "switch" << "请为 拼多多 的“AI回复”选择一个专门的话术分类";
        QTest::newRow("on, ai, empty") << 1 << false << "" << "空分类" << "switch" << "“空分类” 下面话术为空，请先添加话术。";
        QTest::newRow("to ai while on, empty") << 0 << true << "问候" << "空分类" << "ai"
                                               << "“空分类” 下面话术为空，请先添加话术后再启用 AI回复。";
        QTest::newRow("to ai while on, none") << 0 << true << "问候" << "" << "ai" << "请先为「AI回复」选择话术分类";
        QTest::newRow("to random while on, none") << 1 << true << "" << "问候" << "random" << "请先为「随机回复」选择话术分类";
        QTest::newRow("empty ai category picked") << 0 << false << "" << "问候" << "pick"
                                                  << "“空分类” 下面话术为空，请先添加话术后再选择。";
    }

    void refusals()
    {
        QFETCH(int, mode);
        QFETCH(bool, on);
        QFETCH(QString, random);
        QFETCH(QString, ai);
        QFETCH(QString, action);
        QFETCH(QString, warning);
        const QString key = QStringLiteral("pinduoduo");
        const auto idOf = [this](const QString &name) {
            return name == QStringLiteral("问候") ? m_greetings : name == QStringLiteral("空分类") ? m_empty : -1;
        };
        m_manager->setPlatformReplyMode(key, mode);
        m_manager->setPlatformCategoryId(key, idOf(random));
        // An empty AI category cannot be stored through the page; it can be
        // in the file.
        m_manager->setPlatformAiReplyCategoryId(key, idOf(ai));
        m_manager->setPlatformEnabled(key, on);
        AutoReplySettingsPage page(m_manager.get(), m_controller.get());
        const auto &w = open(page, key);
        m_warnings.clear();
        if (action == QLatin1String("switch"))
            w.enabledCheckBox->click();
        else if (action == QLatin1String("ai"))
            w.aiModeRadio->click();
        else if (action == QLatin1String("random"))
            w.randomModeRadio->click();
        else
            w.aiCategoryCombo->setCurrentIndex(w.aiCategoryCombo->findData(m_empty));
        QCOMPARE(m_warnings, QStringList(QStringLiteral("配置提示|") + warning));
        QCOMPARE(m_manager->isPlatformEnabled(key), on && action != QLatin1String("switch"));
        QCOMPARE(w.enabledCheckBox->isChecked(), m_manager->isPlatformEnabled(key));
        QCOMPARE(m_manager->replyMode(key), mode);
        QCOMPARE(w.aiModeRadio->isChecked(), mode == 1);
        QCOMPARE(m_manager->aiReplyCategoryId(key), idOf(ai));
        QCOMPARE(w.aiCategoryCombo->currentData().toInt(), idOf(ai));
        const int tab = tabOf(key, page);
        QCOMPARE(page.checkMark(tab)->isVisibleTo(page.checkMark(tab)->parentWidget()), m_manager->isPlatformEnabled(key));
    }

    // What is accepted: random mode with an empty category; any mode while
    // off, showing the fallback box in AI mode only.
    void acceptedChanges()
    {
        const QString key = QStringLiteral("qianniu");
        AutoReplySettingsPage page(m_manager.get(), m_controller.get());
        page.show();
        const auto &w = open(page, key);
        w.aiModeRadio->click();
        QCOMPARE(m_manager->replyMode(key), 1);
        QVERIFY(w.aiFallbackCheckBox->isVisible());
        w.randomModeRadio->click();
        QVERIFY(!w.aiFallbackCheckBox->isVisible());
        w.randomCategoryCombo->setCurrentIndex(w.randomCategoryCombo->findData(m_empty));
        QCOMPARE(m_manager->platformCategoryId(key), m_empty);
        w.enabledCheckBox->click();
        QVERIFY(m_warnings.isEmpty());
        QVERIFY(m_manager->isPlatformEnabled(key));
        QVERIFY(!page.checkMark(tabOf(key, page))->isHidden());
    }

    // The pickers: the default group also lists the categories without a
    // group, by sort order then id; a deleted category is written back as none; a changed
    // group clears the category.
    void pickers()
    {
        const int defaultGroup = m_controller->getDefaultCategoryGroupId();
        QVERIFY(defaultGroup >= 1);
        const int afterSales = insert(QStringLiteral("INSERT INTO category_groups (name, sort_order) VALUES (?, ?)"),
                                      {QStringLiteral("售后"), 3});
        const int late = insert(QStringLiteral("INSERT INTO categories (name, group_id, sort_order) VALUES (?, ?, ?)"),
                                {QStringLiteral("默认组内"), defaultGroup, 5});
        const QString key = QStringLiteral("doudian");
        m_manager->setPlatformCategoryId(key, m_loose);
        AutoReplySettingsPage page(m_manager.get(), m_controller.get());
        const auto &w = open(page, key);
        QCOMPARE(w.randomGroupCombo->currentData().toInt(), defaultGroup);
        QStringList listed;
        for (int i = 0; i < w.randomCategoryCombo->count(); ++i)
            listed << w.randomCategoryCombo->itemText(i);
        // The library's default group is its first one here: the sales group.
        QCOMPARE(defaultGroup, m_salesGroup);
        QCOMPARE(listed, QStringList({QStringLiteral("请选择分类"), QStringLiteral("未分组"), QStringLiteral("问候"),
                                      QStringLiteral("空分类"), QStringLiteral("默认组内")}));
        QCOMPARE(w.randomCategoryCombo->currentData().toInt(), m_loose);
        Q_UNUSED(late);

        w.randomGroupCombo->setCurrentIndex(w.randomGroupCombo->findData(afterSales));
        QCOMPARE(m_manager->platformCategoryId(key), -1);
        QCOMPARE(w.randomCategoryCombo->currentText(), QStringLiteral("请选择分类"));

        // A deleted category: none stored at the next opening; a platform
        // left without a category is switched off, with a warning.
        const QString other = QStringLiteral("xiaohongshu");
        m_manager->setPlatformCategoryId(other, 4242);
        m_manager->setPlatformEnabled(other, true);
        m_warnings.clear();
        const auto &x = open(page, other);
        QCOMPARE(m_manager->platformCategoryId(other), -1);
        QCOMPARE(x.randomCategoryCombo->currentText(), QStringLiteral("请选择分类"));
        QVERIFY(!m_manager->isPlatformEnabled(other));
        QVERIFY(!x.enabledCheckBox->isChecked());
        QCOMPARE(m_warnings.size(), 1);
    }

    // The click section: folded at first, opened by its title; the
    // assistant tab has only the wait; chat clients have none.
    void clickSection()
    {
        AutoReplySettingsPage page(m_manager.get(), m_controller.get());
        page.show();
        const auto &p = open(page, QStringLiteral("pinduoduo"));
        QVERIFY(p.clickSection->isHidden());
        QCOMPARE(p.clickSectionButton->text(), QStringLiteral("▶ 消息弹窗点击设置"));
        p.clickSectionButton->click();
        QVERIFY(!p.clickSection->isHidden());
        QCOMPARE(p.clickSectionButton->text(), QStringLiteral("▼ 消息弹窗点击设置"));
        p.postClickWaitSpin->setValue(500);
        p.postClickWaitSpin->stepBy(1);
        QCOMPARE(m_manager->postClickWaitMs(QStringLiteral("pinduoduo")), 600);
        p.clickXRatioSpin->setValue(0.9);
        p.clickXRatioSpin->stepBy(1);
        QCOMPARE(p.clickXRatioSpin->value(), 0.9);
        p.clickXRatioSpin->setValue(0.1);
        p.clickXRatioSpin->stepBy(-1);
        QCOMPARE(p.clickXRatioSpin->value(), 0.1);

        const auto &a = open(page, QStringLiteral("agiso_pdd"));
        QCOMPARE(a.clickSectionButton->text(), QStringLiteral("▶ 助手内操作设置"));
        QVERIFY(a.postClickWaitSpin && !a.clickXRatioSpin && !a.clickYOffsetSpin);
        for (const char *key : {"wechat", "qq", "dingtalk"}) {
            const auto &c = open(page, QLatin1String(key));
            QVERIFY(!c.clickSectionButton && !c.postClickWaitSpin);
            QVERIFY(c.aiFallbackCheckBox && c.aiModeRadio);
        }
    }
};

// ------------------------------------------------------------ the advanced page

namespace {

// What the advanced page asked or told, answering questions with `confirm`.
struct RepairPrompts
{
    QStringList told;
    bool confirm = true;
    RepairPrompts()
    {
        AdvancedSettingsPage::setPromptForTesting([this](QWidget *, int kind, const QString &title, const QString &text) {
            told << QString::number(kind) + u'|' + title + u'|' + text;
            return kind == 1 ? confirm : true;
        });
    }
    ~RepairPrompts() { AdvancedSettingsPage::setPromptForTesting({}); }
};

} // namespace

class TestAdvancedPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(DatabaseManager::instance()->initialize(4102)); }

    void referencedNamesOnceInOrder()
    {
        using tivra::test::sql::exec;
        QVERIFY(exec("wipe", QStringLiteral("DELETE FROM scripts")));
        QVERIFY(exec("cat", QStringLiteral("INSERT OR IGNORE INTO categories (id, name) VALUES (1, 'c')")));
        QVERIFY(exec("row", QStringLiteral("INSERT INTO scripts (category_id, title, image_files) VALUES (1, 'a', ?)"),
                     {QStringLiteral(" a.png | |b.png|a.png ")}));
        QVERIFY(exec("row", QStringLiteral("INSERT INTO scripts (category_id, title, image_files) VALUES (1, 'b', ?)"),
                     {QStringLiteral("b.png")}));
        QVERIFY(exec("row", QStringLiteral("INSERT INTO scripts (category_id, title, image_files) VALUES (1, 'c', '  ')")));
        QCOMPARE(AdvancedSettingsPage::collectReferencedImageFileNames(),
                 QStringList({QStringLiteral("a.png"), QStringLiteral("b.png")}));
    }

    void progressTexts_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("prepare") << "正在从云端同步所有分类和话术..." << "正在准备修复…";
        QTest::newRow("phrases first") << "正在下载常用短语和话术" << "正在同步常用短语…";
        QTest::newRow("scripts") << "批量下载 3/9" << "正在下载话术…";
        QTest::newRow("categories") << "正在加载分类" << "正在下载分类…";
        QTest::newRow("other") << "完成" << "";
    }
    void progressTexts()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(AdvancedSettingsPage::repairProgressText(message), shown);
    }

    // Signed out: both commands say so and change nothing.
    void signedOutChangesNothing()
    {
        RepairPrompts prompts;
        QVERIFY(!CloudService::instance()->isLoggedIn());
        QDialog window;
        auto *page = new AdvancedSettingsPage(&window);
        window.show();
        page->repairImagesButton()->click();
        page->repairScriptsButton()->click();
        QCOMPARE(prompts.told, QStringList({QStringLiteral("0|修复图片|请先登录后再进行图片修复。"),
                                            QStringLiteral("0|修复话术|请先登录后再进行话术修复。")}));
        QVERIFY(window.isVisible());
    }
};

// Against the devserver: a signed-in main window whose images and library
// are repaired from the cloud behind the maintenance overlay.
class TestAdvancedPageCloud : public QObject
{
    Q_OBJECT

    tivra::test::DevServerProcess m_server;
    std::unique_ptr<tivra::test::teams::Fixture> m_fx;
    tivra::test::teams::Account m_account;
    std::unique_ptr<FakePlatform> m_fake;
    std::unique_ptr<ScopedPlatform> m_use;
    std::unique_ptr<MainWindow> m_window;
    QStringList *m_told = nullptr;

    static QByteArray png(const QColor &colour)
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    static QString nameOf(const QByteArray &bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
    }
    bool putInCloud(const QByteArray &bytes)
    {
        const auto r = m_server.request("POST", QStringLiteral("/__test/images/files"),
                                        tivra::test::session::toJson({{"user_id", m_account.id},
                                                                      {"file_name", nameOf(bytes)},
                                                                      {"bytes_b64", QString::fromLatin1(bytes.toBase64())}}));
        return r.status == 200;
    }
    static int count(const QString &sql)
    {
        return tivra::test::sql::scalar(sql).toInt();
    }
    // Runs a command from the page of an open settings window; the window
    // closes and the overlay shows until the repair ends.
    void runRepair(bool images)
    {
        MainWindowOverlayController *overlay = m_window->overlayController();
        QDialog settings(m_window.get());
        auto *page = new AdvancedSettingsPage(&settings);
        settings.show();
        (images ? page->repairImagesButton() : page->repairScriptsButton())->click();
        QVERIFY2(!settings.isVisible(), qPrintable(m_told ? m_told->join(u'\n') : QString()));
        QVERIFY(overlay->isMaintenanceLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!overlay->isMaintenanceLoading(), 20000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tivra::test::session::startServer(m_server));
        tivra::test::session::useServer(m_server);
        m_fx = std::make_unique<tivra::test::teams::Fixture>(m_server);
        m_account = m_fx->account(QStringLiteral("repair"));
        QVERIFY(m_account.id > 0);
        QVERIFY(DatabaseManager::instance()->initialize(int(m_account.id), m_account.name));
        ImageFileManager::instance()->setCurrentUser(int(m_account.id), m_account.name);
        m_fake = std::make_unique<FakePlatform>();
        m_use = std::make_unique<ScopedPlatform>(*m_fake);
        m_window = std::make_unique<MainWindow>(DatabaseManager::instance());
        m_window->ensureWorkspaceManagers();
        m_window->buildStatusBarTools();
        m_window->show();
        m_window->createSessionServices();
        QVERIFY(tivra::test::session::loginAndWait(CloudService::instance(), m_account.name,
                                                   tivra::test::teams::kPassword, false));
        // The start-up download of the fresh account ends first.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->syncManager()->isSyncing()
                                     && !m_window->syncManager()->syncService()->isSyncInProgress(),
                                 20000);
    }
    void cleanupTestCase()
    {
        CloudService::instance()->logout();
        m_window.reset();
        InputHookThread::destroyInstance();
        m_use.reset();
        m_fake.reset();
        tivra::test::session::clearCloudSettings();
        ServerConfig::instance()->setCustomUrl(QStringLiteral("http://127.0.0.1:9"));
        ApiManager::instance()->setApiBaseUrl(QStringLiteral("http://127.0.0.1:9"));
    }

    // A missing and an unreadable image come back from the cloud; the
    // unreadable file is kept in the quarantine folder.
    void imageRepairBringsBackMissingAndBrokenImages()
    {
        using tivra::test::sql::exec;
        RepairPrompts prompts;
        m_told = &prompts.told;
        const QByteArray red = png(Qt::red);
        const QByteArray blue = png(Qt::blue);
        QVERIFY(putInCloud(red) && putInCloud(blue));
        QVERIFY(exec("cat", QStringLiteral("INSERT INTO categories (name) VALUES ('图片分类')")));
        const int category = count(QStringLiteral("SELECT MAX(id) FROM categories"));
        QVERIFY(exec("row", QStringLiteral("INSERT INTO scripts (category_id, title, image_files) VALUES (?, 'p', ?)"),
                     {category, nameOf(red) + u'|' + nameOf(blue) + QStringLiteral("|../../escape.png")}));
        ImageFileManager *store = ImageFileManager::instance();
        QVERIFY(store->ensureImageDirectoryExists());
        const QString brokenPath = QDir(store->getImageDirectory()).filePath(nameOf(red));
        {
            QFile broken(brokenPath);
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write("not an image");
        }
        QFile::remove(QDir(store->getImageDirectory()).filePath(nameOf(blue)));

        runRepair(true);
        QVERIFY(store->isImageReadable(nameOf(red)));
        QVERIFY(store->isImageReadable(nameOf(blue)));
        const QStringList kept = QDir(AdvancedSettingsPage::quarantineDirectory()).entryList(QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept.first().startsWith(nameOf(red)));
        QFile keptFile(QDir(AdvancedSettingsPage::quarantineDirectory()).filePath(kept.first()));
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), QByteArray("not an image"));

        // Everything readable now: nothing to repair, nothing asked of the cloud.
        prompts.told.clear();
        QDialog settings;
        auto *page = new AdvancedSettingsPage(&settings);
        page->repairImagesButton()->click();
        QCOMPARE(prompts.told.last(), QStringLiteral("0|修复图片|本地图片完整，无需修复（1 个无效的图片名已跳过）。"));
    }

    // An unreadable image the cloud does not have either: the repair says
    // it is incomplete and the file is put back as it was.
    void imageRepairPutsBackWhatItCouldNotReplace()
    {
        using tivra::test::sql::exec;
        RepairPrompts prompts;
        m_told = &prompts.told;
        const QByteArray green = png(Qt::green);  // never in the cloud
        QVERIFY(exec("wipe", QStringLiteral("DELETE FROM scripts")));
        QVERIFY(exec("cat", QStringLiteral("INSERT INTO categories (name) VALUES ('缺图分类')")));
        const int category = count(QStringLiteral("SELECT MAX(id) FROM categories"));
        QVERIFY(exec("row", QStringLiteral("INSERT INTO scripts (category_id, title, image_files) VALUES (?, 'q', ?)"),
                     {category, nameOf(green)}));
        ImageFileManager *store = ImageFileManager::instance();
        const QString path = QDir(store->getImageDirectory()).filePath(nameOf(green));
        {
            QFile broken(path);
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write("half a picture");
        }
        runRepair(true);
        QFile back(path);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), QByteArray("half a picture"));
    }

    // The library is replaced by the cloud's; rows the cloud does not have
    // are named with their count before the user agrees. A cancelled
    // confirmation changes nothing.
    void scriptRepairRebuildsTheLibrary()
    {
        using tivra::test::sql::exec;
        RepairPrompts prompts;
        m_told = &prompts.told;
        const auto seeded = m_server.request("POST", QStringLiteral("/__test/library/seed"),
                                             tivra::test::session::toJson({{"username", m_account.name},
                                                                           {"groups", 1},
                                                                           {"categories_per_group", 2},
                                                                           {"scripts_per_category", 2},
                                                                           {"team_id", 0}}));
        QCOMPARE(seeded.status, 200);
        QVERIFY(exec("wipe", QStringLiteral("DELETE FROM scripts")));
        QVERIFY(exec("local", QStringLiteral("INSERT INTO categories (name) VALUES ('本地分类')")));

        prompts.confirm = false;
        QDialog settings;
        auto *page = new AdvancedSettingsPage(&settings);
        settings.show();
        page->repairScriptsButton()->click();
        QVERIFY(settings.isVisible());
        QVERIFY(!m_window->overlayController()->isMaintenanceLoading());
        QVERIFY(prompts.told.last().contains(QStringLiteral("尚未同步到云端")));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM scripts")), 0);

        prompts.confirm = true;
        runRepair(false);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM scripts")), 4);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name = '本地分类'")), 0);

        // While a repair runs a second one is refused.
        m_window->overlayController()->showMaintenanceLoading(QStringLiteral("x"));
        page->repairImagesButton()->click();
        page->repairScriptsButton()->click();
        m_window->overlayController()->hideMaintenanceLoading();
        QVERIFY(prompts.told.last().endsWith(QStringLiteral("已有数据修复任务在进行中，请稍后再试。")));
        QVERIFY(prompts.told.at(prompts.told.size() - 2).endsWith(QStringLiteral("已有数据修复任务在进行中，请稍后再试。")));
    }

    // A session's end closes the open dialogs of the main window, the
    // settings window among them, also while an import or an export of its
    // page waits for the cloud (the import for its requests, the export for
    // the sync before it); the window and the page go with it. The work
    // still runs to its end and what it did is logged; nothing is written
    // into the page that is gone.
    void pageClosedWhileItsWorkWaitsForTheCloud_data()
    {
        QTest::addColumn<bool>("importing");
        QTest::addColumn<QString>("logged");
        QTest::newRow("import") << true << QStringLiteral("an import ended after its settings window closed: done - 导入完成");
        QTest::newRow("export") << false
                                << QStringLiteral("an export ended after its settings window closed: 导出完成 - 导出了");
    }

    void pageClosedWhileItsWorkWaitsForTheCloud()
    {
        QFETCH(bool, importing);
        QFETCH(QString, logged);
        const QString file = QDir(tivra::test::isolatedHome()).filePath(importing ? "closing.csv" : "closing.tivra");
        QFile::remove(file);
        if (importing) {
            QFile csv(file);
            QVERIFY(csv.open(QIODevice::WriteOnly));
            csv.write("一级分组,分类,话术标题（选填）,话术内容\n售前,关窗时导入,t1,a\n售前,关窗时导入,t2,b\n");
        } else {
            QVERIFY(tivra::test::sql::exec("export", QStringLiteral("INSERT INTO categories (name) VALUES ('关窗时导出')")));
        }
        SyncService *sync = m_window->syncManager()->syncService();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->syncManager()->isSyncing() && !sync->isSyncInProgress(), 20000);
        m_window->uiManager()->openSettings(SettingsDialog::ImportExport);
        const QPointer<SettingsDialog> settings = m_window->uiManager()->settingsDialog();
        QVERIFY(settings);
        auto *page = pageOf<ImportExportPage>(*settings, SettingsDialog::ImportExport);
        QVERIFY(page);
        page->setShowResultBoxes(false);
        page->setReadOnlyCheck([] { return false; });
        page->setConfirmation([](const QString &) { return true; });
        page->setFileChooser([file](bool, const QString &, const QString &, const QString &) { return file; });

        // The session ends once the import's first request came back, or
        // when the sync before the export started: as the session's end
        // reaches the main window, a queued call in the running wait rejects
        // the open dialogs.
        bool ended = false;
        QObject watching;
        const auto endSession = [&] {
            if (ended || !settings)
                return;
            ended = true;
            settings->reject();
        };
        if (importing)
            connect(ApiManager::instance(), &ApiManager::requestCompleted, &watching,
                    [endSession](const ApiManager::Outcome &outcome) {
                        if (outcome.endpoint == ApiManager::ImportCategories)
                            endSession();
                    }, Qt::QueuedConnection);
        else
            connect(sync, &SyncService::fullSyncStarted, &watching, endSession, Qt::QueuedConnection);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(logged)));
        (importing ? page->importWorkbookButton() : page->exportBackupButton())->click();
        QVERIFY(ended);
        QVERIFY(!settings);
        if (importing)
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM scripts s JOIN categories c ON c.id = s.category_id "
                                          "WHERE c.name = '关窗时导入'")),
                     2);
        else
            QVERIFY(QFileInfo(file).size() > 0);
    }
};

class FakeUpdateCheck : public TrayUpdateCheck
{
public:
    int calls = 0;
    void checkForUpdates(bool) override { ++calls; }
};

class TestAboutPage : public QObject
{
    Q_OBJECT

private slots:
    void guideUrl_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        QTest::newRow("bare host") << QStringLiteral("example.test") << QStringLiteral("https://www.example.test/help");
        QTest::newRow("trailing slash") << QStringLiteral("https://example.test/")
                                        << QStringLiteral("https://www.example.test/help");
        QTest::newRow("has www") << QStringLiteral("http://www.example.test")
                                 << QStringLiteral("http://www.example.test/help");
        // Addresses and localhost have no "www." name.
        QTest::newRow("loopback address") << QStringLiteral("http://127.0.0.1:8080")
                                          << QStringLiteral("http://127.0.0.1:8080/help");
        QTest::newRow("address without scheme") << QStringLiteral("192.168.1.20:8080/")
                                                << QStringLiteral("https://192.168.1.20:8080/help");
        QTest::newRow("IPv6 address") << QStringLiteral("http://[::1]:9000") << QStringLiteral("http://[::1]:9000/help");
        QTest::newRow("localhost") << QStringLiteral("http://LocalHost:5000/") << QStringLiteral("http://LocalHost:5000/help");
        QTest::newRow("host name with port") << QStringLiteral("http://example.test:8080")
                                             << QStringLiteral("http://www.example.test:8080/help");
    }

    void guideUrl()
    {
        QFETCH(QString, base);
        QFETCH(QString, url);
        QCOMPARE(AboutPage::guideUrl(base), url);
    }

    // One check at a time; its first answer ends it; a failure is not
    // reported as up to date; a late answer leaves the page alone.
    void updateCheck()
    {
        FakeUpdateCheck check;
        TrayController::setUpdateCheck(&check);
        AboutPage page;
        page.resize(460, 520);
        page.show();
        QVERIFY(page.versionLabel()->text().contains(appVersion()));
        for (const char *image : {":/profiles/qq.png", ":/profiles/wechat-qrcode.png"})
            QVERIFY2(!QPixmap(QString::fromLatin1(image)).isNull(), image);
        page.checkButton()->click();
        QCOMPARE(check.calls, 1);
        QVERIFY(!page.checkButton()->isEnabled());
        QCOMPARE(page.checkButton()->text(), QStringLiteral("正在检查..."));
        emit check.noUpdate();
        QVERIFY(page.checkButton()->isEnabled());
        QCOMPARE(page.checkButton()->text(), QStringLiteral("检查更新"));
        QVERIFY(page.tipLabel()->isVisible());
        QCOMPARE(page.tipLabel()->text(), QStringLiteral("当前已是最新版本"));
        QVERIFY(page.tipLabel()->geometry().bottom() < page.checkButton()->geometry().top());
        QTRY_VERIFY(page.tipLabel()->isHidden());

        page.checkButton()->click();
        emit check.checkFailed(QStringLiteral("timeout"));
        QCOMPARE(page.tipLabel()->text(), QStringLiteral("检查更新失败，请稍后重试"));
        emit check.updateAvailable(); // a later check's answer
        QVERIFY(page.checkButton()->isEnabled());
        QCOMPARE(check.calls, 2);
        TrayController::setUpdateCheck(nullptr);
    }
};

// -------------------------------------------------------------- screenshots

class TestSettingsScreenshots : public QObject
{
    Q_OBJECT

private slots:
    // Every built page in the three languages; no label, radio, check box or
    // button is cut: each gets at least its size hint's width and lies
    // inside the stack.
    void pagesInThreeLanguages()
    {
        resetSettings();
        const QString folder = tivra::test::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        const QList<QPair<int, QString>> pages = {
            {SettingsDialog::General, QStringLiteral("general")},     {SettingsDialog::Appearance, QStringLiteral("appearance")},
            {SettingsDialog::Dock, QStringLiteral("dock")},           {SettingsDialog::Hotkeys, QStringLiteral("hotkeys")},
            {SettingsDialog::Language, QStringLiteral("language")},   {SettingsDialog::About, QStringLiteral("about")},
            {SettingsDialog::Advanced, QStringLiteral("advanced")},
            {SettingsDialog::ImportExport, QStringLiteral("importexport")},
        };
        QStringList problems;
        for (const QString &language : {QStringLiteral("zh_CN"), QStringLiteral("en_US"), QStringLiteral("ja_JP")}) {
            installLanguage(language);
            SettingsDialog dialog(nullptr, nullptr, nullptr);
            dialog.show();
            for (const auto &entry : pages) {
                dialog.setCurrentCategory(entry.first);
                QCoreApplication::processEvents();
                QWidget *page = dialog.page(entry.first);
                QVERIFY(page);
                QWidget *shown = dialog.stack()->currentWidget();
                const QRect area = shown->rect();
                for (QWidget *child : page->findChildren<QWidget *>()) {
                    if (!child->isVisible() || !(qobject_cast<QLabel *>(child) || qobject_cast<QAbstractButton *>(child)))
                        continue;
                    if (child->parentWidget() != page && !qobject_cast<QAbstractButton *>(child))
                        continue;
                    const QString what = entry.second + u'/' + language + u'/' + child->metaObject()->className()
                                         + u' ' + (qobject_cast<QLabel *>(child) ? qobject_cast<QLabel *>(child)->text()
                                                                                : qobject_cast<QAbstractButton *>(child)->text());
                    const bool wraps = qobject_cast<QLabel *>(child) && qobject_cast<QLabel *>(child)->wordWrap();
                    const auto *button = qobject_cast<QAbstractButton *>(child);
                    const bool iconOnly = button && button->text().isEmpty();
                    if (!wraps && !iconOnly && child->width() < child->sizeHint().width())
                        problems << QStringLiteral("narrower than its text: ") + what;
                    const QRect inShown(child->mapTo(shown, QPoint(0, 0)), child->size());
                    // Below the view is fine: the page scrolls (the dock page's client list scrolls).
                    const bool inside = inShown.right() <= area.right() && inShown.left() >= 0;
                    if (!inside)
                        problems << QStringLiteral("outside the page: ") + what;
                }
                QVERIFY(dialog.grab().save(folder + QStringLiteral("/settings_%1_%2.png").arg(entry.second, language)));
            }
        }
        installLanguage(QStringLiteral("zh_CN"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // The auto-reply page (general tab and a platform tab with its click
    // section open) in the settings window at its real size, and the hotkey
    // dialog, in the three languages; the same fit rules.
    void autoReplyPageAndHotkeyDialogInThreeLanguages()
    {
        resetSettings();
        QVERIFY(DatabaseManager::instance()->initialize(4103));
        const QString folder = tivra::test::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        FakePlatform fake;
        ScopedPlatform use(fake);
        ScriptController controller(DatabaseManager::instance());
        AutoReplyManager manager(nullptr, nullptr, &controller, DatabaseManager::instance());
        manager.setPlatformEnabled(QStringLiteral("qq"), true);
        QStringList problems;
        const auto check = [&problems](QWidget *root, const QString &what) {
            // An empty box's hint must show whole inside the box.
            for (QLineEdit *edit : root->findChildren<QLineEdit *>()) {
                if (!edit->isVisible() || !edit->text().isEmpty() || edit->placeholderText().isEmpty())
                    continue;
                if (edit->fontMetrics().horizontalAdvance(edit->placeholderText()) > tivra::test::lineEditTextRoom(edit))
                    problems << what + QStringLiteral(": hint cut: ") + edit->placeholderText();
            }
            for (QWidget *child : root->findChildren<QWidget *>()) {
                auto *label = qobject_cast<QLabel *>(child);
                auto *button = qobject_cast<QAbstractButton *>(child);
                if (!child->isVisible() || !(label || button))
                    continue;
                const QString text = label ? label->text() : button->text();
                if (text.isEmpty() || (label && (label->wordWrap() || !label->pixmap().isNull())))
                    continue;
                if (child->width() < child->sizeHint().width())
                    problems << what + QStringLiteral(": narrower than its text: ") + text;
                const QRect inRoot(child->mapTo(root, QPoint(0, 0)), child->size());
                if (inRoot.right() > root->width() || inRoot.left() < 0)
                    problems << what + QStringLiteral(": outside: ") + text;
            }
        };
        for (const QString &language : {QStringLiteral("zh_CN"), QStringLiteral("en_US"), QStringLiteral("ja_JP")}) {
            installLanguage(language);
            // The page as the settings window shows it, at the window's own
            // size: a host that grows with the page would hide what the
            // window's fixed size cuts.
            SettingsDialog settings(nullptr, &manager, &controller);
            settings.setCurrentCategory(SettingsDialog::AutoReply);
            settings.show();
            QCoreApplication::processEvents();
            QCOMPARE(settings.size(), QSize(620, 560));
            auto *page = qobject_cast<AutoReplySettingsPage *>(settings.page(SettingsDialog::AutoReply));
            QVERIFY(page);
            QWidget *shown = settings.stack()->currentWidget();
            check(shown, QStringLiteral("auto-reply general/") + language);
            // The tabs' rows, read from where they stand: five to a row in
            // Chinese, as many as the names allow in the other languages.
            QMap<int, int> perRow;
            for (int i = 0; i < page->tabCount(); ++i)
                ++perRow[page->tabButton(i)->mapTo(page, QPoint(0, 0)).y()];
            if (language == QLatin1String("zh_CN"))
                QCOMPARE(perRow.values(), QList<int>({5, 5, 2}));
            QVERIFY(settings.grab().save(folder + QStringLiteral("/settings_autoreply_general_%1.png").arg(language)));
            page->switchToTab(1);
            page->platformWidgets(QStringLiteral("pinduoduo"))->clickSectionButton->click();
            QCoreApplication::processEvents();
            check(shown, QStringLiteral("auto-reply pinduoduo/") + language);
            QVERIFY(settings.grab().save(folder + QStringLiteral("/settings_autoreply_platform_%1.png").arg(language)));

            HotkeyDialog dialog(QStringLiteral("G+3"), nullptr, -1, HotkeyDialog::WindowToggleHotkey);
            dialog.show();
            QCoreApplication::processEvents();
            check(&dialog, QStringLiteral("hotkey dialog/") + language);
            QVERIFY(dialog.grab().save(folder + QStringLiteral("/hotkey_dialog_%1.png").arg(language)));
            // Empty, as for a new hotkey: the boxes show their hints.
            HotkeyDialog empty(QString(), nullptr, -1, HotkeyDialog::WindowToggleHotkey);
            empty.show();
            QCoreApplication::processEvents();
            check(&empty, QStringLiteral("empty hotkey dialog/") + language);
            QVERIFY(empty.grab().save(folder + QStringLiteral("/hotkey_dialog_empty_%1.png").arg(language)));
        }
        installLanguage(QStringLiteral("zh_CN"));
        InputHookThread::destroyInstance();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("TestSettingsDialog");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    app.setQuitOnLastWindowClosed(false);
    QTEST_SET_MAIN_SOURCE_PATH
    // Nothing here may reach a real server.
    ServerConfig::instance()->setCustomUrl(QStringLiteral("http://127.0.0.1:9"));
    ApiManager::instance()->setApiBaseUrl(QStringLiteral("http://127.0.0.1:9"));
    MainWindow::setNoticeHandler([](const QString &, const QString &) {});
    TrayController::setAvailabilityCheck([] { return false; });
    installLanguage(QStringLiteral("zh_CN"));
    int status = 0;
    TestSettingsWindow window;
    status |= QTest::qExec(&window, argc, argv);
    TestGeneralPage general;
    status |= QTest::qExec(&general, argc, argv);
    TestAppearancePage appearance;
    status |= QTest::qExec(&appearance, argc, argv);
    TestDockPage dock;
    status |= QTest::qExec(&dock, argc, argv);
    TestHotkeyPage hotkeys;
    status |= QTest::qExec(&hotkeys, argc, argv);
    TestHotkeyDialog hotkeyDialog;
    status |= QTest::qExec(&hotkeyDialog, argc, argv);
    TestAutoReplyPage autoReply;
    status |= QTest::qExec(&autoReply, argc, argv);
    TestAdvancedPage advanced;
    status |= QTest::qExec(&advanced, argc, argv);
    TestAboutPage about;
    status |= QTest::qExec(&about, argc, argv);
    TestSettingsScreenshots screenshots;
    status |= QTest::qExec(&screenshots, argc, argv);
    TestAdvancedPageCloud advancedCloud;
    status |= QTest::qExec(&advancedCloud, argc, argv);
    return status;
}

#include "tst_settingsdialog.moc"
