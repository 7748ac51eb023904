#include "support/TestEnvironment.h"

#include "core/Global.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const char *const kDbWarning = "Global::getDatabasePath: 警告 - 尝试获取默认数据库路径，这可能是错误的调用";
const char *const kImagesWarning = "Global::getImagesPath: 警告 - 尝试获取默认图片路径，这可能是错误的调用";
const char *const kAttachmentsWarning =
    "Global::getAttachmentsPath: 警告 - 尝试获取默认附件路径，这可能是错误的调用";

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

class TestGlobal : public QObject
{
    Q_OBJECT

private:
    QString m_dataFolder;

    void clearDataFolder()
    {
        for (const QString &entry : entriesOf(m_dataFolder))
            QDir(m_dataFolder + QLatin1Char('/') + entry).removeRecursively();
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Calvenor"));
        QCoreApplication::setApplicationName(QStringLiteral("话术助手"));
        m_dataFolder = Global::getAppDataPath();
    }

    void init() { clearDataFolder(); }

    // ---------------------------------------------------------------- paths

    void dataFolderFromLocation_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected");

        QTest::newRow("windows roaming")
            << "C:/Users/u/AppData/Roaming/Calvenor/AppName" << "C:/Users/u/AppData/Roaming/Calvenor/tivra";
        QTest::newRow("translated application name")
            << "/home/u/.local/share/Calvenor/话术助手" << "/home/u/.local/share/Calvenor/tivra";
        QTest::newRow("backslashes only") << "C:\\Users\\u\\Calvenor\\App" << "C:\\Users\\u\\Calvenor/tivra";
        QTest::newRow("no separator") << "appdata" << "appdata";
    }

    void dataFolderFromLocation()
    {
        QFETCH(QString, location);
        QFETCH(QString, expected);
        QCOMPARE(Global::dataFolderFromLocation(location), expected);
    }

    void dataFolderIgnoresApplicationName()
    {
        const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QCOMPARE(m_dataFolder, QFileInfo(location).absolutePath() + QStringLiteral("/tivra"));
        QVERIFY(QFileInfo(m_dataFolder).isDir());

        QCoreApplication::setApplicationName(QStringLiteral("Tivra English"));
        const QString again = Global::getAppDataPath();
        QCoreApplication::setApplicationName(QStringLiteral("话术助手"));
        QCOMPARE(again, m_dataFolder);
    }

    void perUserPaths()
    {
        const QString db = Global::getDatabasePath(42, QString());
        QCOMPARE(db, m_dataFolder + QStringLiteral("/user_42/tivra.db"));
        QVERIFY(QFileInfo(m_dataFolder + QStringLiteral("/user_42")).isDir());
        QVERIFY(!QFileInfo::exists(db)); // the database manager creates the file

        const QString images = Global::getImagesPath(42, QStringLiteral("alice"));
        QCOMPARE(images, m_dataFolder + QStringLiteral("/user_42/images"));
        QVERIFY(QFileInfo(images).isDir());
        QCOMPARE(Global::getImagesPath(42, QStringLiteral("alice")), images);

        const QString attachments = Global::getAttachmentsPath(42, QStringLiteral("alice"));
        QCOMPARE(attachments, m_dataFolder + QStringLiteral("/user_42/attachments"));
        QVERIFY(QFileInfo(attachments).isDir());

        // One account, one folder, whatever name the account layer reports.
        QCOMPARE(entriesOf(m_dataFolder), QStringList{QStringLiteral("user_42")});
    }

    void invalidUserIdGivesNoPath_data()
    {
        QTest::addColumn<int>("userId");
        QTest::addColumn<QString>("userName");
        QTest::newRow("zero") << 0 << QString();
        QTest::newRow("negative with a name") << -3 << QStringLiteral("alice");
    }

    void invalidUserIdGivesNoPath()
    {
        QFETCH(int, userId);
        QFETCH(QString, userName);
        QTest::ignoreMessage(QtWarningMsg, kDbWarning);
        QVERIFY(Global::getDatabasePath(userId, userName).isEmpty());
        QTest::ignoreMessage(QtWarningMsg, kImagesWarning);
        QVERIFY(Global::getImagesPath(userId, userName).isEmpty());
        QTest::ignoreMessage(QtWarningMsg, kAttachmentsWarning);
        QVERIFY(Global::getAttachmentsPath(userId, userName).isEmpty());
        QVERIFY(Global::userFolderName(userId, userName).isEmpty());
        QVERIFY(entriesOf(m_dataFolder).isEmpty());
    }

    // A user name comes from the cloud or from registration: it must never
    // decide where files go.
    void hostileUserNamesStayInTheAccountFolder_data()
    {
        QTest::addColumn<QString>("userName");
        QTest::newRow("parent escape") << "../../x";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("dot") << ".";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("backslash") << "a\\..\\..\\b";
        QTest::newRow("drive letter") << "C:";
        QTest::newRow("absolute windows path") << "C:\\Windows\\System32";
        QTest::newRow("absolute unix path") << "/etc";
        QTest::newRow("reserved device name") << "CON";
        QTest::newRow("trailing dot and blank") << "bob. ";
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc") + QChar(0);
        QTest::newRow("another account's id") << "42";
        QTest::newRow("looks like another folder") << "7/../user_42";
        QTest::newRow("chinese") << "小王";
        QTest::newRow("very long") << QString(1000, QLatin1Char('x'));
    }

    void hostileUserNamesStayInTheAccountFolder()
    {
        QFETCH(QString, userName);
        const QString userFolder = m_dataFolder + QStringLiteral("/user_7");
        QCOMPARE(Global::userFolderName(7, userName), QStringLiteral("user_7"));
        QCOMPARE(Global::getDatabasePath(7, userName), userFolder + QStringLiteral("/tivra.db"));
        QCOMPARE(Global::getImagesPath(7, userName), userFolder + QStringLiteral("/images"));
        QCOMPARE(Global::getAttachmentsPath(7, userName), userFolder + QStringLiteral("/attachments"));

        QCOMPARE(entriesOf(m_dataFolder), QStringList{QStringLiteral("user_7")});
        QCOMPARE(entriesOf(userFolder), (QStringList{QStringLiteral("attachments"), QStringLiteral("images")}));
        // Nothing appeared beside the data folder either.
        QCOMPARE(entriesOf(QFileInfo(m_dataFolder).absolutePath()), QStringList{QStringLiteral("tivra")});
    }

    void accountsNeverShareAFolder()
    {
        // Account 7 named "42" and account 42 without a name used to meet in one folder.
        QVERIFY(Global::getDatabasePath(7, QStringLiteral("42")) != Global::getDatabasePath(42, QString()));
        QCOMPARE(Global::userFolderName(7, QStringLiteral("alice")), QStringLiteral("user_7"));
    }
};

TIVRA_TEST_MAIN_CORE(TestGlobal)
#include "tst_global.moc"
