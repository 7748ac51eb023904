// The script controller's library side against the devserver: a new script
// is made in the cloud first (its pictures uploaded before it), then stored
// with the cloud's id, times and order; an insert renumbers its neighbours on
// both sides; an existing script uploads only the pictures it is given.
// Failures leave no local row and say why, and a create that timed out and is
// tried again is made only once.

#include "syncup/UploadTestSupport.h"

#include "cloud/sync/ImageUploadService.h"
#include "sending/ScriptController.h"
#include "storage/ImageFileManager.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QImage>

using namespace uploadtest;

namespace {

const QString kSave = QStringLiteral("/api/v1/syncs/scripts");
const QString kUpload = QStringLiteral("/api/v1/syncs/images/upload");

QString storedPicture(const QColor &colour)
{
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return ImageFileManager::instance()->saveImageFromData(bytes, QStringLiteral("png"));
}

} // namespace

class TestScriptController : public QObject {
    Q_OBJECT

    UploadRig m_rig;
    std::unique_ptr<ScriptController> m_controller;
    int m_category = 0;
    qint64 m_cloudCategory = 0;

    Script newScript(const QString &title, int sortOrder = 0) const
    {
        Script s;
        s.categoryId = m_category;
        s.title = title;
        s.plainContent = title + QStringLiteral(" 的内容");
        s.jsonData = QStringLiteral("[{\"type\":1,\"value\":\"%1\"}]").arg(title);
        s.sortOrder = sortOrder;
        return s;
    }

    int cloudCopies(const QString &title) const
    {
        int n = 0;
        for (const QJsonValue &v : cloudList(m_rig.cloud, "scripts"))
            n += v.toObject().value("title").toString() == title ? 1 : 0;
        return n;
    }

    QStringList cloudOrder() const
    {
        QList<QPair<int, QString>> rows;
        for (const QJsonValue &v : cloudList(m_rig.cloud, "scripts")) {
            const QJsonObject o = v.toObject();
            if (o.value("category_id").toVariant().toLongLong() == m_cloudCategory)
                rows.append({o.value("sort_order").toInt(), o.value("title").toString()});
        }
        std::sort(rows.begin(), rows.end());
        QStringList out;
        for (const auto &r : rows)
            out << QStringLiteral("%1:%2").arg(r.first).arg(r.second);
        return out;
    }

    QStringList localOrder() const
    {
        return column("SELECT sort_order || ':' || title FROM scripts WHERE category_id = ? ORDER BY sort_order",
                      {m_category});
    }

private slots:
    void initTestCase() { QVERIFY(m_rig.start()); }

    void init()
    {
        m_controller.reset();
        QVERIFY(m_rig.newAccount());
        m_rig.cloud.seed(1, 1, 3);
        QVERIFY(m_rig.download());
        ImageFileManager::instance()->setCurrentUser(m_rig.cloud.userId, m_rig.cloud.username);
        QVERIFY(ImageFileManager::instance()->ensureImageDirectoryExists());
        m_controller = std::make_unique<ScriptController>(DatabaseManager::instance());
        m_controller->setSyncService(m_rig.sync.get());
        m_category = scalar("SELECT id FROM categories ORDER BY sort_order, id LIMIT 1").toInt();
        m_cloudCategory = scalar("SELECT cloud_id FROM categories WHERE id = ?", {m_category}).toLongLong();
        QVERIFY(m_category > 0 && m_cloudCategory > 0);
        m_rig.cloud.server.clearRequestLog();
    }

    void cleanup()
    {
        m_rig.scripts()->setTimeScale(1.0);
        ApiManager::instance()->setTimeScale(1.0);
        m_rig.cloud.server.clearFaults();
    }

    void newScriptUploadsItsPicturesThenTakesTheCloudRow()
    {
        const QString a = storedPicture(Qt::red);
        const QString b = storedPicture(Qt::blue);
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        Script script = newScript(QStringLiteral("带图的话术"));
        script.imageFiles = a + QStringLiteral("||") + b;
        script.teamId = 0;

        QVERIFY2(m_controller->addScriptCloudFirst(script, false), qPrintable(m_controller->lastError()));
        QVERIFY(m_controller->lastError().isEmpty());
        QCOMPARE(m_rig.logged("POST", kUpload), 2);
        QCOMPARE(m_rig.logged("POST", kSave), 1);
        // The save carried a request id of its own, so a retry could not make a second script.
        QVERIFY(!m_rig.lastBody(kSave).value("client_request_id").toString().isEmpty());

        const int id = m_controller->lastSavedScriptId();
        QVERIFY(id > 0);
        QVERIFY(m_controller->lastAffectedScripts().isEmpty());
        const Script row = m_controller->getScriptById(id);
        QCOMPARE(row.title, script.title);
        QVERIFY(row.cloudId > 0);
        QCOMPARE(cloudCopies(script.title), 1);
        // The cloud put it last; the device agrees.
        QCOMPARE(localOrder(), cloudOrder());
    }

    void insertRenumbersTheNeighboursOnBothSides()
    {
        const Script script = newScript(QStringLiteral("插入的话术"), 2);
        QVERIFY2(m_controller->addScriptCloudFirst(script, true), qPrintable(m_controller->lastError()));
        QCOMPARE(m_controller->lastAffectedScripts().size(), 2);
        QCOMPARE(m_controller->getScriptById(m_controller->lastSavedScriptId()).sortOrder, 2);
        const QStringList order = cloudOrder();
        QCOMPARE(order.size(), 4);
        QCOMPARE(order.at(1), QStringLiteral("2:插入的话术"));
        QCOMPARE(localOrder(), order);
    }

    void existingScriptUploadsOnlyWhatItIsGiven()
    {
        const int id = scalar("SELECT id FROM scripts WHERE category_id = ? ORDER BY sort_order LIMIT 1", {m_category})
                           .toInt();
        Script script = m_controller->getScriptById(id);
        QVERIFY(script.cloudId > 0);
        const QString fresh = storedPicture(Qt::green);
        script.title = QStringLiteral("改过的标题");
        script.imageFiles = storedPicture(Qt::yellow) + QLatin1Char('|') + fresh;
        QVERIFY2(m_controller->addScriptCloudFirst(script, false, {fresh}), qPrintable(m_controller->lastError()));
        QCOMPARE(m_rig.logged("POST", kUpload), 1);
        QCOMPARE(m_controller->lastSavedScriptId(), id);
        QCOMPARE(m_controller->getScriptById(id).title, QStringLiteral("改过的标题"));
        QCOMPARE(cloudCopies(QStringLiteral("改过的标题")), 1);
    }

    void teamOfTheCategory()
    {
        // A category of a team: the script is the team's even when the
        // cloud's reply names no team.
        QVERIFY(exec("UPDATE categories SET team_id = 7 WHERE id = ?", {m_category}));
        const Script script = newScript(QStringLiteral("团队话术"));
        QVERIFY2(m_controller->addScriptCloudFirst(script, false), qPrintable(m_controller->lastError()));
        QCOMPARE(m_controller->getScriptById(m_controller->lastSavedScriptId()).teamId, 7);
    }

    void failuresSayWhyAndStoreNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("options");
        QTest::addColumn<bool>("withPicture");
        QTest::addColumn<QString>("error");

        QTest::newRow("save refused") << kSave << "status"
                                      << QJsonObject{{"status", 200},
                                                     {"body", QJsonObject{{"code", 403}, {"msg", "团队成员无权修改"}}}}
                                      << false << QStringLiteral("团队成员无权修改");
        QTest::newRow("picture refused") << kUpload << "status" << QJsonObject{{"status", 500}} << true << QString();
    }

    void failuresSayWhyAndStoreNothing()
    {
        QFETCH(QString, path);
        QFETCH(QString, action);
        QFETCH(QJsonObject, options);
        QFETCH(bool, withPicture);
        QFETCH(QString, error);
        QVERIFY(m_rig.cloud.server.injectFault(path, action, options));
        Script script = newScript(QStringLiteral("不会保存"));
        if (withPicture)
            script.imageFiles = storedPicture(Qt::cyan);
        const int before = count("scripts");
        QVERIFY(!m_controller->addScriptCloudFirst(script, false));
        QVERIFY(!m_controller->lastError().isEmpty());
        if (!error.isEmpty())
            QCOMPARE(m_controller->lastError(), error);
        QCOMPARE(m_controller->lastSavedScriptId(), 0);
        QCOMPARE(count("scripts"), before);
        QCOMPARE(cloudCopies(script.title), 0);
        if (withPicture)
            QCOMPARE(m_rig.logged("POST", kSave), 0);  // no save after a failed upload
    }

    // The cloud made the script but its reply came too late; the agent saves
    // again and gets that same script, not a second one.
    void timedOutCreateTriedAgainIsMadeOnce()
    {
        m_rig.scripts()->setTimeScale(0.005);  // the save waits 0.45 s
        QVERIFY(m_rig.cloud.server.injectFault(kSave, QStringLiteral("delay"), {{"method", "POST"}, {"delay_ms", 1500}}));
        const Script script = newScript(QStringLiteral("超时后重试"));
        QVERIFY(!m_controller->addScriptCloudFirst(script, false));
        QCOMPARE(m_controller->lastError(), QStringLiteral("API请求超时"));
        QCOMPARE(count("scripts", "title = ?", {script.title}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(cloudCopies(script.title), 1, 10000);

        m_rig.scripts()->setTimeScale(1.0);
        QVERIFY2(m_controller->addScriptCloudFirst(script, false), qPrintable(m_controller->lastError()));
        QCOMPARE(cloudCopies(script.title), 1);
        QCOMPARE(count("scripts", "title = ?", {script.title}), 1);
        // A deliberate second script of the same text afterwards is a new one.
        QVERIFY(m_controller->addScriptCloudFirst(script, false));
        QCOMPARE(cloudCopies(script.title), 2);
    }

    void withoutSyncService()
    {
        ScriptController local(DatabaseManager::instance());
        Script script = newScript(QStringLiteral("离线"));
        QVERIFY(!local.addScriptCloudFirst(script, false));
        QCOMPARE(local.lastError(), QStringLiteral("同步服务不可用"));
        script.imageFiles = storedPicture(Qt::magenta);
        QVERIFY(!local.addScriptCloudFirst(script, false));
        QCOMPARE(local.lastError(), QStringLiteral("同步服务未初始化"));
    }

    void forwardersKeepTheModelsError()
    {
        QVERIFY(!m_controller->addFrequentPhrase(QString(60, QLatin1Char('x'))));
        QVERIFY(!m_controller->lastError().isEmpty());
        QVERIFY(m_controller->addFrequentPhrase(QStringLiteral("您好")));
        QVERIFY(m_controller->lastError().isEmpty());
    }
};

TIVRA_TEST_MAIN(TestScriptController)
#include "tst_scriptcontroller.moc"
