// The sidebar and file-browser settings: defaults, the repair and migration
// of the last folder at load, and the setters' write-on-change rules.

#include "app/FileBrowserSettings.h"
#include "core/Global.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

QSettings *openStore()
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                         QStringLiteral("settings"));
}

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Placeholders in the table: {docs} the Documents folder, {data} the data
// folder, {home} the test's home.
QString expand(QString text)
{
    text.replace(QStringLiteral("{docs}"), documents());
    text.replace(QStringLiteral("{data}"), Global::getAppDataPath());
    text.replace(QStringLiteral("{home}"), QDir::homePath());
    return text;
}

} // namespace

class FileBrowserSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        std::unique_ptr<QSettings> store(openStore());
        store->clear();
        store->sync();
    }

    void defaultsWithoutKeys()
    {
        FileBrowserSettings settings;
        QVERIFY(!settings.isEnabled());
        QVERIFY(!settings.isTwoColumns());
        QVERIFY(settings.copyAttachmentToLibrary());
        QCOMPARE(settings.lastPath(), FileBrowserSettings::defaultRootPath());
        QCOMPARE(FileBrowserSettings::defaultRootPath(), Global::getAppDataPath());

        // The missing last folder is written to the file at once.
        std::unique_ptr<QSettings> store(openStore());
        QCOMPARE(store->value(QStringLiteral("fileBrowser/lastPath")).toString(), Global::getAppDataPath());
        QVERIFY(!store->contains(QStringLiteral("ui/internalSidebarEnabled")));
    }

    void storedValuesAreRead()
    {
        {
            std::unique_ptr<QSettings> store(openStore());
            store->setValue(QStringLiteral("ui/internalSidebarEnabled"), true);
            store->setValue(QStringLiteral("ui/fileBrowserTwoColumns"), true);
            store->setValue(QStringLiteral("fileBrowser/copyAttachmentToLibrary"), false);
        }
        FileBrowserSettings settings;
        QVERIFY(settings.isEnabled());
        QVERIFY(settings.isTwoColumns());
        QVERIFY(!settings.copyAttachmentToLibrary());
    }

    void lastPathRepair_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("createsFolder");
        QTest::newRow("old default root") << "{docs}/tivra" << "{data}" << false;
        QTest::newRow("old root, trailing separator") << "{docs}/tivra/" << "{data}" << false;
        QTest::newRow("old root, dot segment") << "{docs}/./tivra" << "{data}" << false;
        QTest::newRow("old root, other letter case") << "{docs}/Tivra" << "{docs}/Tivra" << true;
        QTest::newRow("missing folder is created") << "{home}/library/a/b" << "{home}/library/a/b" << true;
        QTest::newRow("existing folder") << "{home}" << "{home}" << false;
    }
    void lastPathRepair()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(bool, createsFolder);
        stored = expand(stored);
        expected = expand(expected);
        if (createsFolder)
            QVERIFY(!QDir(expected).exists() || QDir(expected).removeRecursively());
        {
            std::unique_ptr<QSettings> store(openStore());
            store->setValue(QStringLiteral("fileBrowser/lastPath"), stored);
        }
        FileBrowserSettings settings;
        QCOMPARE(settings.lastPath(), expected);
        QVERIFY(QDir(expected).exists());
        std::unique_ptr<QSettings> store(openStore());
        QCOMPARE(store->value(QStringLiteral("fileBrowser/lastPath")).toString(), expected);
    }

    void uncreatableFolderFallsBackToDocuments()
    {
        // A folder below a plain file can never be created.
        const QString blocker = QDir::homePath() + QStringLiteral("/blocker");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString stored = blocker + QStringLiteral("/sub");
        {
            std::unique_ptr<QSettings> store(openStore());
            store->setValue(QStringLiteral("fileBrowser/lastPath"), stored);
        }
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("FileBrowserSettings::loadSettings() - 创建目录失败: ") + stored));
        FileBrowserSettings settings;
        QCOMPARE(settings.lastPath(), documents());
        std::unique_ptr<QSettings> store(openStore());
        QCOMPARE(store->value(QStringLiteral("fileBrowser/lastPath")).toString(), documents());
    }

    void settersWriteAndSignalOnlyOnChange()
    {
        FileBrowserSettings settings;
        QSignalSpy enabled(&settings, &FileBrowserSettings::enabledChanged);
        QSignalSpy columns(&settings, &FileBrowserSettings::columnsModeChanged);
        QSignalSpy path(&settings, &FileBrowserSettings::lastPathChanged);

        settings.setEnabled(false);
        settings.setTwoColumns(false);
        settings.setLastPath(settings.lastPath());
        settings.setCopyAttachmentToLibrary(true);
        settings.sync();
        QCOMPARE(enabled.count() + columns.count() + path.count(), 0);
        {
            std::unique_ptr<QSettings> store(openStore());
            QVERIFY(!store->contains(QStringLiteral("ui/internalSidebarEnabled")));
            QVERIFY(!store->contains(QStringLiteral("ui/fileBrowserTwoColumns")));
            QVERIFY(!store->contains(QStringLiteral("fileBrowser/copyAttachmentToLibrary")));
        }

        settings.setEnabled(true);
        settings.setTwoColumns(true);
        const QString other = QDir::homePath() + QStringLiteral("/其他");
        settings.setLastPath(other);
        settings.setLastPath(other);
        settings.setCopyAttachmentToLibrary(false);
        QCOMPARE(enabled.count(), 1);
        QCOMPARE(enabled.first().first().toBool(), true);
        QCOMPARE(columns.count(), 1);
        QCOMPARE(path.count(), 1);
        QCOMPARE(path.first().first().toString(), other);
        settings.sync();

        std::unique_ptr<QSettings> store(openStore());
        QCOMPARE(store->value(QStringLiteral("ui/internalSidebarEnabled")).toBool(), true);
        QCOMPARE(store->value(QStringLiteral("ui/fileBrowserTwoColumns")).toBool(), true);
        QCOMPARE(store->value(QStringLiteral("fileBrowser/lastPath")).toString(), other);
        QCOMPARE(store->value(QStringLiteral("fileBrowser/copyAttachmentToLibrary")).toBool(), false);
    }

    void instanceIsOneObject()
    {
        FileBrowserSettings *first = FileBrowserSettings::instance();
        QVERIFY(first);
        QCOMPARE(FileBrowserSettings::instance(), first);
        QVERIFY(!first->parent());
    }
};

TIVRA_TEST_MAIN_CORE(FileBrowserSettingsTest)
#include "tst_filebrowsersettings.moc"
