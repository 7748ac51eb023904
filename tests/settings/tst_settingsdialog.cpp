// The settings window and its pages, offscreen: the window's lazy pages,
// redirect and relays; each page's writes read back from the settings file
// and by the running program (a main window on the fake desktop); the
// language switch; and a screenshot of every page in the three languages.

#include "support/TestEnvironment.h"
#include "support/TestPaths.h"

#include "app/LaunchAtStartupManager.h"
#include "app/MainWindow.h"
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
#include "ui/settings/AboutPage.h"
#include "ui/settings/AppearanceSettingsPage.h"
#include "ui/settings/DockSettingsPage.h"
#include "ui/settings/GeneralSettingsPage.h"
#include "ui/settings/HotkeySettingsPage.h"
#include "ui/settings/LanguageSettingsPage.h"
#include "ui/settings/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QKeySequenceEdit>
#include <QListWidget>
#include <QTimer>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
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
        QTest::newRow("auto-reply asked for") << 5 << false << 1;
        QTest::newRow("auto-reply row chosen") << 5 << true << 1;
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
        QVERIFY(dialog.sidebar()->isRowHidden(SettingsDialog::AutoReply));
        if (throughSidebar)
            dialog.sidebar()->setCurrentRow(request);
        else
            dialog.setCurrentCategory(request);
        QCOMPARE(dialog.sidebar()->currentRow(), shown);
        QCOMPARE(dialog.stack()->currentIndex(), shown);
        QVERIFY(!dialog.isPageBuilt(SettingsDialog::AutoReply));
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
        auto *language = pageOf<LanguageSettingsPage>(dialog, SettingsDialog::Language);
        pageOf<HotkeySettingsPage>(dialog, SettingsDialog::Hotkeys);
        QPointer<QWidget> old = dialog.page(SettingsDialog::Hotkeys);
        language->switchTo(QStringLiteral("en_US"));
        QCOMPARE(stored(QStringLiteral("language")).toString(), QStringLiteral("en_US"));
        QCOMPARE(dialog.sidebar()->item(SettingsDialog::General)->text(), QStringLiteral("General"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
        QVERIFY(language->hintLabel()->isVisible() || !dialog.isVisible());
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

    // The language list holds one entry; opening it selects that entry for a
    // stored "zh_CN" and writes nothing.
    void languagePageOpensWithoutWriting()
    {
        AppSettings::instance().setLanguage(QStringLiteral("zh_CN"));
        const QByteArray before = settingsFileBytes();
        LanguageSettingsPage page;
        QCOMPARE(page.languageList()->count(), 1);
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
        QCOMPARE(d.dialog()->stack()->currentIndex(), int(SettingsDialog::General));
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
                                 << QStringLiteral("general/showListNumbers") << true << 1;
        QTest::newRow("bookmark numbering") << int(GeneralSettingsPage::BookmarkNumbering) << 0
                                            << QStringLiteral("general/bookmarkParticipatesInListNumbers") << true << 1;
        QTest::newRow("multi-line") << int(GeneralSettingsPage::SingleLineDisplay) << 1
                                    << QStringLiteral("general/scriptSingleLineDisplay") << false << 1;
        QTest::newRow("hover preview") << int(GeneralSettingsPage::HoverPreview) << 1
                                       << QStringLiteral("general/scriptHoverPreviewEnabled") << false << 1;
        QTest::newRow("double-click sends") << int(GeneralSettingsPage::DoubleClickSend) << 1
                                            << QStringLiteral("general/doubleClickAutoSend") << true << 0;
        QTest::newRow("phrase only pastes") << int(GeneralSettingsPage::FrequentPhraseSend) << 0
                                            << QStringLiteral("general/frequentPhraseAutoSend") << false << 0;
        QTest::newRow("search bar hidden") << int(GeneralSettingsPage::SearchToolbar) << 1
                                           << QStringLiteral("general/searchToolbarVisible") << false << 1;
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
        QVERIFY(stored(QStringLiteral("general/launchAtStartup")).toBool());
        QCOMPARE(changes.size(), 1);
        page.radio(GeneralSettingsPage::LaunchAtStartup, 1)->click();
        QVERIFY(!QFile::exists(autostartEntry()));
        QVERIFY(!stored(QStringLiteral("general/launchAtStartup")).toBool());
        QCOMPARE(changes.size(), 2);

        // A file where the autostart folder belongs: the entry cannot be made.
        const QString folder = LinuxLogonTask::autostartFolder();
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        page.radio(GeneralSettingsPage::LaunchAtStartup, 0)->click();
        QVERIFY(page.radio(GeneralSettingsPage::LaunchAtStartup, 1)->isChecked());
        QVERIFY(!stored(QStringLiteral("general/launchAtStartup")).toBool());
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
        QVERIFY(!stored(QStringLiteral("general/doubleClickAutoSend")).toBool());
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
        QVERIFY(!stored(QStringLiteral("general/clipHistoryEnabled")).toBool());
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
        QCOMPARE(stored(QStringLiteral("general/listFontSize")).toInt(), 15);
        QCOMPARE(changes.size(), 2); // 14, 15; the third and fourth click change nothing

        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(page.fontSizeSpin(), &wheel);
        QCoreApplication::sendEvent(page.tabCharsSpin(), &wheel);
        QCOMPARE(page.fontSizeSpin()->value(), 15);
        QCOMPARE(page.tabCharsSpin()->value(), 5);

        // Single-line: the title width does not step.
        page.titleWidthSpin()->stepBy(1);
        QCOMPARE(stored(QStringLiteral("general/scriptTitleWidthPercent"), 50).toInt(), 50);
        AppSettings::instance().setScriptSingleLineDisplay(false);
        page.updateTitleWidthAvailability();
        QVERIFY(page.titleWidthStepper()->isEnabled());
        auto *titlePlus = page.titleWidthStepper()->findChildren<QPushButton *>().last();
        for (int i = 0; i < 3; ++i)
            titlePlus->click();
        QCOMPARE(page.titleWidthSpin()->value(), 60);
        QCOMPARE(stored(QStringLiteral("general/scriptTitleWidthPercent")).toInt(), 60);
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
        const char *keys[] = {"general/defaultScriptTitleColor", "general/defaultScriptTitleTextColor",
                              "general/defaultBookmarkTitleColor", "general/defaultBookmarkTitleTextColor"};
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
        QCOMPARE(stored(QStringLiteral("general/defaultScriptTitleTextColor")).toString(), QString());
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
        QVERIFY(!stored(QStringLiteral("general/dockFrequentPhrasesEnabled")).toBool());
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

    // Without the program's full hotkey dialog the page asks with a small
    // capture dialog, which composes the pressed keys in the stored format.
    void captureDialogComposesTheHotkeyText()
    {
        HotkeySettingsPage::setHotkeyPrompt({});
        HotkeySettingsPage page(nullptr);
        bool typed = false;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto *edit = dialog->findChild<QKeySequenceEdit *>();
            QVERIFY(edit);
            QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
            typed = true;
            dialog->accept();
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
    TestAboutPage about;
    status |= QTest::qExec(&about, argc, argv);
    TestSettingsScreenshots screenshots;
    status |= QTest::qExec(&screenshots, argc, argv);
    return status;
}

#include "tst_settingsdialog.moc"
