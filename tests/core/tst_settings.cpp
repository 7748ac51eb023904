#include "support/TestEnvironment.h"

#include "core/AppSettings.h"

#include <QFile>
#include <QSettings>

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

private slots:
    void fileLivesInUserConfigFolder()
    {
        const QString path = AppSettings::instance().settings().fileName();
        QCOMPARE(path, tivra::test::isolatedHome() + QStringLiteral("/.config/Calvenor/settings.ini"));
        QCOMPARE(AppSettings::instance().settings().format(), QSettings::IniFormat);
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
                 QStringList{QStringLiteral("general/defaultsMigratedTo_bookmarkTitleColor_EAF3FC")});
        QCOMPARE(file().value(QStringLiteral("general/defaultsMigratedTo_bookmarkTitleColor_EAF3FC")).toBool(),
                 true);
    }

    void bookmarkColourMigration_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("colourWritten");

        QTest::newRow("old default, lower case with blanks")
            << QVariantMap{{"general/defaultBookmarkTitleColor", " #ebeef5 "}} << "#EAF3FC" << true;
        QTest::newRow("empty, no earlier rewrite")
            << QVariantMap{{"general/defaultBookmarkTitleColor", ""}} << "#EAF3FC" << true;
        QTest::newRow("empty after the earlier rewrite stays empty")
            << QVariantMap{{"general/defaultBookmarkTitleColor", ""},
                           {"general/defaultsMigratedTo_bookmarkTitleColor_EBEEF5", true}}
            << "" << false;
        QTest::newRow("user colour kept")
            << QVariantMap{{"general/defaultBookmarkTitleColor", "#123456"}} << "#123456" << false;
        QTest::newRow("already migrated: old value kept")
            << QVariantMap{{"general/defaultBookmarkTitleColor", "#EBEEF5"},
                           {"general/defaultsMigratedTo_bookmarkTitleColor_EAF3FC", true}}
            << "#EBEEF5" << false;
    }

    void bookmarkColourMigration()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, expected);
        QFETCH(bool, colourWritten);
        resetFile(stored);
        const QVariant before = file().value(QStringLiteral("general/defaultBookmarkTitleColor"));

        AppSettings &s = AppSettings::instance();
        QCOMPARE(s.defaultBookmarkTitleColor(), expected);
        s.sync();
        QCOMPARE(file().value(QStringLiteral("general/defaultsMigratedTo_bookmarkTitleColor_EAF3FC")).toBool(),
                 true);
        const QVariant after = file().value(QStringLiteral("general/defaultBookmarkTitleColor"));
        if (colourWritten)
            QCOMPARE(after.toString(), expected);
        else
            QCOMPARE(after, before);
    }

    void migrationRunsOnlyOnce()
    {
        resetFile({{"general/defaultBookmarkTitleColor", "#EBEEF5"}});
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
        QTest::newRow("font too big") << "general/listFontSize" << QVariant(40) << 15;
        QTest::newRow("font too small") << "general/listFontSize" << QVariant(3) << 11;
        QTest::newRow("font letters") << "general/listFontSize" << QVariant("abc") << 11;
        QTest::newRow("font in range") << "general/listFontSize" << QVariant(14) << 14;
        QTest::newRow("tab chars zero") << "general/categoryTabTextChars" << QVariant(0) << 3;
        QTest::newRow("tab chars big") << "general/categoryTabTextChars" << QVariant(99) << 12;
        QTest::newRow("title width big") << "general/scriptTitleWidthPercent" << QVariant(99) << 60;
        QTest::newRow("title width small") << "general/scriptTitleWidthPercent" << QVariant(1) << 40;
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
        if (key == QLatin1String("general/listFontSize"))
            actual = s.listFontSize();
        else if (key == QLatin1String("general/categoryTabTextChars"))
            actual = s.categoryTabTextChars();
        else if (key == QLatin1String("general/scriptTitleWidthPercent"))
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
        QCOMPARE(file().value(QStringLiteral("general/listFontSize")).toInt(), 15);

        // Same (clamped) value again: the key is not rewritten.
        file().remove(QStringLiteral("general/listFontSize"));
        s.setListFontSize(99);
        QVERIFY(!file().contains(QStringLiteral("general/listFontSize")));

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
        QVERIFY(!file().contains(QStringLiteral("general/doubleClickAutoSend")));

        s.autoSendOverrideActive = false;
        QVERIFY(!s.effectiveAutoSend());
        s.setDoubleClickAutoSend(true);
        QVERIFY(s.effectiveAutoSend());
        s.autoSendOverrideValue = false;
        s.autoSendOverrideActive = true;
        QVERIFY(!s.effectiveAutoSend());
        s.autoSendOverrideActive = false;
    }
};

TIVRA_TEST_MAIN_CORE(SettingsTest)
#include "tst_settings.moc"
