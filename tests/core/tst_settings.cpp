#include "support/FullDisk.h"
#include "support/TestChildProcess.h"
#include "support/TestEnvironment.h"

#include "app/FileBrowserSettings.h"
#include "core/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

// AppSettings is a process-wide object over the user's INI file. Each test
// prepares the file through a second QSettings on the same file (QSettings
// objects of one process share their view of a file) and re-reads it.
class SettingsTest : public QObject
{
    Q_OBJECT

private:
    static QSettings &file()
    {
        static QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                           QStringLiteral("settings"));
        return s;
    }
    static void resetFile(const QVariantMap &values = {})
    {
        file().clear();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            file().setValue(it.key(), it.value());
        file().sync();
        AppSettings::instance().load();
    }

    // Every key in a settings view with its value in text form, lists joined.
    static QVariantMap textForm(QSettings &settings)
    {
        QVariantMap out;
        const QStringList keys = settings.allKeys();
        for (const QString &key : keys) {
            const QVariant value = settings.value(key);
            const bool isList = value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList;
            out.insert(key, isList ? QStringLiteral("[%1]").arg(value.toStringList().join(u'|')) : value.toString());
        }
        return out;
    }
    static QString writtenKeysPath() { return tivra::test::isolatedHome() + QStringLiteral("/written-keys.json"); }

private slots:
    // Runs only as the child process of settingsWrittenByOneProcessReadByTheNext:
    // changes every setting the program's settings holders write away from
    // its default, then records what this process believes it wrote.
    void writeEveryKeyAsChildProcess()
    {
        if (tivra::test::childHome().isEmpty())
            QSKIP("runs only as a child process");
        AppSettings &s = AppSettings::instance();
        s.setShowListNumbers(true);
        s.setBookmarkParticipatesInListNumbers(true);
        s.setScriptSingleLineDisplay(false);
        s.setScriptHoverPreviewEnabled(false);
        s.setListFontSize(14);
        s.setScriptTitleWidthPercent(45);
        s.setDefaultScriptTitleColor(QStringLiteral("#112233"));
        s.setDefaultScriptTitleTextColor(QStringLiteral("#445566"));
        s.setDefaultBookmarkTitleColor(QStringLiteral("#778899"));
        s.setDefaultBookmarkTitleTextColor(QStringLiteral("#AABBCC"));
        s.setCustomScriptTitleColor(QStringLiteral("#DDEEFF"));
        s.setCategoryTabTextChars(9);
        s.setDoubleClickAutoSend(true);
        s.setFrequentPhraseAutoSend(false);
        s.setSearchToolbarVisible(false);
        s.setLaunchAtStartup(true);
        s.setDockFrequentPhrasesEnabled(false);
        s.setMainFrequentPhrasesPanelEnabled(false);
        s.setClipHistoryEnabled(false);
        s.setLanguage(QStringLiteral("ja_JP"));
        s.setHotkeyGlobalEnabled(false);
        s.setDockSide(QStringLiteral("left"));
        s.setDockSearchbarEnabled(false);
        s.setDockLastActive(true);
        s.setTopEdgeAutoHideLastActive(true);
        s.setDockSideFollowTargetVisibility(true);
        s.setDockSidePanelWidthLogical(420);
        s.setDockSearchBarActivateHotkey(QStringLiteral("Ctrl+Alt+S"));
        s.setDockAiRecommendHotkey(QStringLiteral("Ctrl+Alt+A"));
        s.setWindowToggleHotkey(QStringLiteral("Ctrl+Alt+Q"));
        s.setTopEdgeAutoHideHotkey(QStringLiteral("Ctrl+Alt+H"));
        for (const QString &key : AppSettings::dockAppKeys())
            s.setDockAppEnabled(key, true);
        s.setCollapsedBookmarks(3, {4, 5});
        s.setCollapsedBookmarks(6, {7});
        FileBrowserSettings *browser = FileBrowserSettings::instance();
        browser->setEnabled(true);
        browser->setTwoColumns(true);
        browser->setCopyAttachmentToLibrary(false);
        browser->setLastPath(QDir::homePath());
        browser->sync();
        s.sync();

        QFile out(writtenKeysPath());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(QJsonObject::fromVariantMap(textForm(s.settings()))).toJson());
    }

    void settingsWrittenByOneProcessReadByTheNext()
    {
        resetFile();
        QFile::remove(writtenKeysPath());
        QProcess child;
        child.setProcessEnvironment(tivra::test::childEnvironment());
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("writeEveryKeyAsChildProcess")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QFile in(writtenKeysPath());
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QVariantMap written = QJsonDocument::fromJson(in.readAll()).object().toVariantMap();
        QVERIFY(written.size() > 40);

        // A settings object that first opens the file now reads what the
        // other process wrote, key for key.
        QSettings next(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                       QStringLiteral("settings"));
        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            // A one-element list reads back as its element: the readers take
            // lists with toStringList(), which gives the same list.
            const QString expected = it.value().toString();
            const QVariant value = next.value(it.key());
            const QString actual = expected.startsWith(u'[')
                ? QStringLiteral("[%1]").arg(value.toStringList().join(u'|'))
                : value.toString();
            QCOMPARE(actual + QStringLiteral(" <- ") + it.key(), expected + QStringLiteral(" <- ") + it.key());
        }

        // And the program's own holder sees the user's choices.
        AppSettings &s = AppSettings::instance();
        s.load();
        QVERIFY(s.doubleClickAutoSend());
        QVERIFY(!s.mainFrequentPhrasesPanelEnabled());
        QVERIFY(!s.clipHistoryEnabled());
        QCOMPARE(s.listFontSize(), 14);
        QCOMPARE(s.defaultBookmarkTitleColor(), QStringLiteral("#778899"));
        QCOMPARE(s.windowToggleHotkey(), QStringLiteral("Ctrl+Alt+Q"));
        resetFile();
    }

    void fileLivesInUserConfigFolder()
    {
        const QString path = AppSettings::instance().settings().fileName();
        QCOMPARE(path, tivra::test::isolatedHome() + QStringLiteral("/.config/Calvenor/settings.ini"));
        QCOMPARE(AppSettings::filePath(), path);  // found without opening it
        QCOMPARE(AppSettings::instance().settings().format(), QSettings::IniFormat);
    }

    // What the start finds in the settings file's place: anything but a
    // regular file within the bound is renamed aside, with the reason in
    // the log, before a reader opens it (a FIFO would hold the opening, a
    // device or an oversized file would be read whole); the settings opened
    // after it start from their defaults. A settings file is left alone.
    void unusableFileIsSetAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");   // empty: the file is kept
        QTest::newRow("FIFO without a writer") << "fifo" << "不是普通文件（FIFO）";
        QTest::newRow("symlink to /dev/zero") << "dev-zero" << "不是普通文件（字符设备）";
        QTest::newRow("folder") << "folder" << "不是普通文件（文件夹）";
        QTest::newRow("larger than the bound") << "large" << "超过上限";
        QTest::newRow("random bytes") << "random" << "不是 UTF-8 文本";
        QTest::newRow("text with a NUL") << "nul" << "含有空字符";
        QTest::newRow("settings") << "settings" << QString();
        QTest::newRow("settings with UTF-8 text") << "utf8" << QString();
    }

    void unusableFileIsSetAside()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("dev-zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("random"))
                file.write(QByteArray::fromHex("5b47656e6572616c5d0a6c697374466f6e7453697a653d31340a"
                                               "c328ff9e13a7fe80c0af0a"));
            else if (kind == QLatin1String("nul"))
                file.write(QByteArray("[General]\nlistFontSize=14\n\0\0x=1\n", 32));
            else if (kind == QLatin1String("utf8"))
                file.write("[General]\nlistFontSize=14\nlanguage=\xe4\xb8\xad\xe6\x96\x87\n");
            else
                file.write("[General]\nlistFontSize=14\n");
            if (kind == QLatin1String("large"))
                QVERIFY(file.resize(AppSettings::kMaxFileBytes + 1));
        }
        if (!reason.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("设置文件无法使用.*")
                                                                  + QRegularExpression::escape(reason)
                                                                  + QStringLiteral(".*已移到")));
        QCOMPARE(AppSettings::setAsideUnusableFile(path), reason.isEmpty());
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("settings.ini.damaged-*")},
                                                             QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(aside.size(), reason.isEmpty() ? 0 : 1);
        QSettings after(path, QSettings::IniFormat);
        QCOMPARE(after.value(QStringLiteral("listFontSize"), 12).toInt(), reason.isEmpty() ? 14 : 12);
    }

    void emptyFileGivesDefaultsAndWritesOnlyTheMigrationFlag()
    {
        resetFile();
        AppSettings &s = AppSettings::instance();
        QCOMPARE(s.listFontSize(), 13);
        QCOMPARE(s.scriptTitleWidthPercent(), 50);
        QCOMPARE(s.categoryTabTextChars(), 5);
        QCOMPARE(s.dockSide(), QStringLiteral("right"));
        QCOMPARE(s.defaultBookmarkTitleColor(), QStringLiteral("#EAF3FC"));
        QCOMPARE(s.dockSidePanelWidthLogical(), 385);
        QCOMPARE(s.dockSearchBarActivateHotkey(), QStringLiteral("Ctrl+Shift+Z"));
        QCOMPARE(s.dockAiRecommendHotkey(), QStringLiteral("Ctrl+Shift+A"));
        QCOMPARE(s.windowToggleHotkey(), QStringLiteral("Ctrl+Q"));
        QCOMPARE(s.topEdgeAutoHideHotkey(), QStringLiteral("Ctrl+Shift+H"));
        QVERIFY(s.language().isEmpty());
        QVERIFY(s.defaultScriptTitleColor().isEmpty());
        QVERIFY(!s.showListNumbers());
        QVERIFY(s.scriptSingleLineDisplay());
        QVERIFY(s.scriptHoverPreviewEnabled());
        QVERIFY(s.frequentPhraseAutoSend());
        QVERIFY(s.clipHistoryEnabled());
        QVERIFY(s.hotkeyGlobalEnabled());
        QVERIFY(s.dockSearchbarEnabled());
        QVERIFY(!s.doubleClickAutoSend());
        QVERIFY(!s.dockLastActive());
        QCOMPARE(AppSettings::dockAppKeys().size(), 18);
        for (const QString &key : AppSettings::dockAppKeys())
            QVERIFY2(!s.isDockAppEnabled(key), qPrintable(key));

        s.sync();
        QCOMPARE(file().allKeys(),
                 QStringList{QStringLiteral("General/defaultsMigratedTo_bookmarkTitleColor_EAF3FC")});
        QCOMPARE(file().value(QStringLiteral("General/defaultsMigratedTo_bookmarkTitleColor_EAF3FC")).toBool(),
                 true);
    }

    void bookmarkColourMigration_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("colourWritten");

        QTest::newRow("old default, lower case with blanks")
            << QVariantMap{{"General/defaultBookmarkTitleColor", " #ebeef5 "}} << "#EAF3FC" << true;
        QTest::newRow("empty, no earlier rewrite")
            << QVariantMap{{"General/defaultBookmarkTitleColor", ""}} << "#EAF3FC" << true;
        QTest::newRow("empty after the earlier rewrite stays empty")
            << QVariantMap{{"General/defaultBookmarkTitleColor", ""},
                           {"General/defaultsMigratedTo_bookmarkTitleColor_EBEEF5", true}}
            << "" << false;
        QTest::newRow("user colour kept")
            << QVariantMap{{"General/defaultBookmarkTitleColor", "#123456"}} << "#123456" << false;
        QTest::newRow("already migrated: old value kept")
            << QVariantMap{{"General/defaultBookmarkTitleColor", "#EBEEF5"},
                           {"General/defaultsMigratedTo_bookmarkTitleColor_EAF3FC", true}}
            << "#EBEEF5" << false;
    }

    void bookmarkColourMigration()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, expected);
        QFETCH(bool, colourWritten);
        resetFile(stored);
        const QVariant before = file().value(QStringLiteral("General/defaultBookmarkTitleColor"));

        AppSettings &s = AppSettings::instance();
        QCOMPARE(s.defaultBookmarkTitleColor(), expected);
        s.sync();
        QCOMPARE(file().value(QStringLiteral("General/defaultsMigratedTo_bookmarkTitleColor_EAF3FC")).toBool(),
                 true);
        const QVariant after = file().value(QStringLiteral("General/defaultBookmarkTitleColor"));
        if (colourWritten)
            QCOMPARE(after.toString(), expected);
        else
            QCOMPARE(after, before);
    }

    void migrationRunsOnlyOnce()
    {
        resetFile({{"General/defaultBookmarkTitleColor", "#EBEEF5"}});
        AppSettings &s = AppSettings::instance();
        QCOMPARE(s.defaultBookmarkTitleColor(), QStringLiteral("#EAF3FC"));
        // The user picks the old colour again on purpose; the next start keeps it.
        s.setDefaultBookmarkTitleColor(QStringLiteral("#EBEEF5"));
        s.sync();
        s.load();
        QCOMPARE(s.defaultBookmarkTitleColor(), QStringLiteral("#EBEEF5"));
    }

    void limitsOnRead_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("font too big") << "General/listFontSize" << QVariant(40) << 15;
        QTest::newRow("font too small") << "General/listFontSize" << QVariant(3) << 11;
        QTest::newRow("font letters") << "General/listFontSize" << QVariant("abc") << 11;
        QTest::newRow("font in range") << "General/listFontSize" << QVariant(14) << 14;
        QTest::newRow("tab chars zero") << "General/categoryTabTextChars" << QVariant(0) << 3;
        QTest::newRow("tab chars big") << "General/categoryTabTextChars" << QVariant(99) << 12;
        QTest::newRow("title width big") << "General/scriptTitleWidthPercent" << QVariant(99) << 60;
        QTest::newRow("title width small") << "General/scriptTitleWidthPercent" << QVariant(1) << 40;
        QTest::newRow("panel width has no limit") << "dock/sidePanelWidthLogical" << QVariant(5000) << 5000;
        QTest::newRow("panel width negative") << "dock/sidePanelWidthLogical" << QVariant(-7) << -7;
    }

    void limitsOnRead()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        resetFile({{key, stored}});
        AppSettings &s = AppSettings::instance();
        int actual = 0;
        if (key == QLatin1String("General/listFontSize"))
            actual = s.listFontSize();
        else if (key == QLatin1String("General/categoryTabTextChars"))
            actual = s.categoryTabTextChars();
        else if (key == QLatin1String("General/scriptTitleWidthPercent"))
            actual = s.scriptTitleWidthPercent();
        else
            actual = s.dockSidePanelWidthLogical();
        QCOMPARE(actual, expected);
    }

    void settersClampAndWriteOnlyOnChange()
    {
        resetFile();
        AppSettings &s = AppSettings::instance();
        s.setListFontSize(20);
        QCOMPARE(s.listFontSize(), 15);
        QCOMPARE(file().value(QStringLiteral("General/listFontSize")).toInt(), 15);

        // Same (clamped) value again: the key is not rewritten.
        file().remove(QStringLiteral("General/listFontSize"));
        s.setListFontSize(99);
        QVERIFY(!file().contains(QStringLiteral("General/listFontSize")));

        s.setScriptTitleWidthPercent(10);
        QCOMPARE(s.scriptTitleWidthPercent(), 40);
        s.setCategoryTabTextChars(100);
        QCOMPARE(s.categoryTabTextChars(), 12);

        // A value equal to the default is not written either.
        s.setDockSide(QStringLiteral("right"));
        QVERIFY(!file().contains(QStringLiteral("dock/side")));
        s.setDockSide(QStringLiteral("left"));
        QCOMPARE(file().value(QStringLiteral("dock/side")).toString(), QStringLiteral("left"));

        s.setLanguage(QStringLiteral("ja_JP"));
        QCOMPARE(file().value(QStringLiteral("language")).toString(), QStringLiteral("ja_JP"));
        s.setHotkeyGlobalEnabled(false);
        QCOMPARE(file().value(QStringLiteral("hotkey/globalEnabled")).toBool(), false);
        s.setTopEdgeAutoHideLastActive(true);
        QCOMPARE(file().value(QStringLiteral("window/topEdgeAutoHideLastActive")).toBool(), true);

        // What was written reads back on the next start.
        s.sync();
        s.load();
        QCOMPARE(s.dockSide(), QStringLiteral("left"));
        QCOMPARE(s.language(), QStringLiteral("ja_JP"));
        QVERIFY(!s.hotkeyGlobalEnabled());
        QCOMPARE(s.scriptTitleWidthPercent(), 40);
    }

    void dockAppSwitches()
    {
        resetFile({{"dock/apps/wechat", true}});
        AppSettings &s = AppSettings::instance();
        QVERIFY(s.isDockAppEnabled(QStringLiteral("wechat")));
        QVERIFY(!s.isDockAppEnabled(QStringLiteral("qq")));
        QVERIFY(!s.isDockAppEnabled(QStringLiteral("not_a_client")));

        s.setDockAppEnabled(QStringLiteral("qq"), false);
        QVERIFY(!file().contains(QStringLiteral("dock/apps/qq")));
        s.setDockAppEnabled(QStringLiteral("qq"), true);
        QCOMPARE(file().value(QStringLiteral("dock/apps/qq")).toBool(), true);
        QVERIFY(s.isDockAppEnabled(QStringLiteral("qq")));

        // Any client key is accepted, even one not read at load.
        s.setDockAppEnabled(QStringLiteral("newclient"), true);
        QVERIFY(s.isDockAppEnabled(QStringLiteral("newclient")));
        QCOMPARE(file().value(QStringLiteral("dock/apps/newclient")).toBool(), true);
    }

    void collapsedBookmarksReadsOnlyValidIds()
    {
        resetFile({{"bookmarkCollapse/category_3", QStringList{"12", "x", "-3", "7", "0", "99999999999"}}});
        AppSettings &s = AppSettings::instance();
        QVERIFY(s.collapsedBookmarks(0).isEmpty());
        QVERIFY(s.collapsedBookmarks(-4).isEmpty());
        QCOMPARE(s.collapsedBookmarks(3), (QSet<int>{7, 12}));
        QVERIFY(s.collapsedBookmarks(4).isEmpty());

        // Read once, then served from memory: a change in the file is not seen.
        file().setValue(QStringLiteral("bookmarkCollapse/category_3"), QStringList{"1"});
        QCOMPARE(s.collapsedBookmarks(3), (QSet<int>{7, 12}));
    }

    void setCollapsedBookmarksWritesSortedDecimalList()
    {
        resetFile();
        AppSettings &s = AppSettings::instance();
        s.setCollapsedBookmarks(5, {9, 2, 30});
        QCOMPARE(file().value(QStringLiteral("bookmarkCollapse/category_5")).toStringList(),
                 (QStringList{"2", "9", "30"}));
        QCOMPARE(s.collapsedBookmarks(5), (QSet<int>{2, 9, 30}));

        s.setCollapsedBookmarks(5, {});
        QVERIFY(file().contains(QStringLiteral("bookmarkCollapse/category_5")));
        QVERIFY(file().value(QStringLiteral("bookmarkCollapse/category_5")).toStringList().isEmpty());
        QVERIFY(s.collapsedBookmarks(5).isEmpty());

        s.setCollapsedBookmarks(0, {1});
        QVERIFY(!file().contains(QStringLiteral("bookmarkCollapse/category_0")));

        // A single id survives the INI round trip as a one-element list.
        s.setCollapsedBookmarks(8, {41});
        s.sync();
        QSettings fresh(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                        QStringLiteral("settings"));
        QCOMPARE(fresh.value(QStringLiteral("bookmarkCollapse/category_8")).toStringList(), QStringList{"41"});
    }

    void autoSendOverride()
    {
        resetFile();
        AppSettings &s = AppSettings::instance();
        s.setDoubleClickAutoSend(false);
        QVERIFY(!s.effectiveAutoSend());
        s.autoSendOverrideValue = true;
        s.autoSendOverrideActive = true;
        QVERIFY(s.effectiveAutoSend());
        QVERIFY(!file().contains(QStringLiteral("General/doubleClickAutoSend")));

        s.autoSendOverrideActive = false;
        QVERIFY(!s.effectiveAutoSend());
        s.setDoubleClickAutoSend(true);
        QVERIFY(s.effectiveAutoSend());
        s.autoSendOverrideValue = false;
        s.autoSendOverrideActive = true;
        QVERIFY(!s.effectiveAutoSend());
        s.autoSendOverrideActive = false;
    }

    // A settings file that cannot be written (a full disk) keeps nothing of
    // the run: the user is told once, at the first change that fails.
    void unsavableSettingsAreToldOnce()
    {
        resetFile();
        AppSettings &s = AppSettings::instance();
        QStringList told;
        s.setSaveFailureHandler([&told](const QString &file) { told << file; });
        {
            tivra::test::FullDisk full(10);
            QVERIFY(full.isActive());
            s.setListFontSize(s.listFontSize() == 14 ? 12 : 14);
            QTRY_COMPARE(told.size(), 1);
            // The fault fired: the file could not be written.
            QCOMPARE(s.settings().status(), QSettings::AccessError);
            s.setShowListNumbers(!s.showListNumbers());
            s.sync();
            QCoreApplication::processEvents();
        }
        s.setSaveFailureHandler({});
        QCOMPARE(told, QStringList{s.settings().fileName()});
    }
};

TIVRA_TEST_MAIN_CORE(SettingsTest)
#include "tst_settings.moc"
