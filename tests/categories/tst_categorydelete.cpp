// The category deletion protocol against the stand-in: the reply read into a
// result, the local step removing exactly the requested category with its
// scripts, and each deletion taking its own reply while other requests of
// the same endpoint are in flight.

#include "CategoryTestSupport.h"

#include "library/categories/CategoryDeleteProcessor.h"
#include "storage/CategoryModel.h"
#include "storage/ScriptModel.h"
#include "support/TestEnvironment.h"

using namespace cattest;
using Result = CategoryDeleteProcessor::DeleteResult;

class CategoryDeleteTest : public QObject {
    Q_OBJECT

private:
    CategoryCloud m_cloud;
    Account m_user;
    qint64 m_group = 0;
    QList<qint64> m_categories;   // cloud ids, in order
    QList<qint64> m_scripts;      // two per category

    // Three categories with two scripts each, in the cloud and downloaded.
    void makeLibrary()
    {
        m_group = m_cloud.records(m_user, {create("category_group", {{"name", "组"}})}).value(0);
        m_categories.clear();
        m_scripts.clear();
        for (const char *name : {"甲", "乙", "丙"}) {
            const qint64 c = m_cloud.records(m_user, {create("category", {{"name", name}, {"group_id", m_group}})}).value(0);
            m_categories << c;
            m_scripts << m_cloud.records(m_user, {create("script", {{"title", "一"}, {"category_id", c}}),
                                                  create("script", {{"title", "二"}, {"category_id", c}})});
        }
        QVERIFY(m_cloud.download());
    }

    Category localCategory(qint64 cloudId)
    {
        CategoryModel model(DatabaseManager::instance());
        return model.getCategoryById(localId(QStringLiteral("categories"), cloudId));
    }

    Result run(CategoryDeleteProcessor &processor, const Category &category, const std::function<void()> &meanwhile = {})
    {
        QSignalSpy done(&processor, &CategoryDeleteProcessor::deleteCompleted);
        processor.deleteCategory(category);
        if (meanwhile)
            meanwhile();
        if (done.isEmpty())
            done.wait(15000);
        // Exactly one outcome per deletion, also once the events have run.
        QCoreApplication::processEvents();
        if (done.size() != 1) {
            qWarning() << "deleteCompleted emitted" << done.size() << "times";
            return Result();
        }
        return done.first().first().value<Result>();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cloud.start());
    }

    // Each case on a fresh account of its own.
    void init()
    {
        m_cloud.server.clearFaults();
        m_user = m_cloud.account(QStringLiteral("deleter"));
        QVERIFY(m_cloud.signIn(m_user));
        makeLibrary();
        m_cloud.server.clearRequestLog();
    }

    void readsReplyShapes_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("cloudId");
        QTest::addColumn<QString>("affected");

        QTest::newRow("no code") << QByteArray(R"({"data":{}})") << false << "云端响应格式错误" << 0 << "";
        QTest::newRow("no data") << QByteArray(R"({"code":200})") << false << "云端响应格式错误" << 0 << "";
        QTest::newRow("code 0") << QByteArray(R"({"code":0,"msg":"不行","data":{}})") << false << "服务端错误 0: 不行"
                                << 0 << "";
        QTest::newRow("code as text") << QByteArray(R"({"code":"200","msg":"x","data":{}})") << false
                                      << "服务端错误 0: x" << 0 << "";
        QTest::newRow("code 1, nothing affected")
            << QByteArray(R"({"code":1,"data":{"deleted_category":{"cloud_id":7,"name":"甲","sort_order":2}}})")
            << true << "" << 7 << "";
        QTest::newRow("affected in order")
            << QByteArray(R"({"code":200,"data":{"deleted_category":{"cloud_id":7},"affected_categories":[)"
                          R"({"cloud_id":9,"sort_order":2,"updated_at":"2030-01-02 03:04:05"},)"
                          R"({"cloud_id":8,"sort_order":1,"updated_at":"x"},"bad"]}})")
            << true << "" << 7 << "9:2:2030-01-02 03:04:05,8:1:x,0:0:";
    }

    void readsReplyShapes()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(bool, accepted);
        QFETCH(QString, error);
        QFETCH(int, cloudId);
        QFETCH(QString, affected);
        Result result;
        QString text;
        QCOMPARE(CategoryDeleteProcessor::readReply(QJsonDocument::fromJson(envelope).object(), &result, &text),
                 accepted);
        QCOMPARE(text, error);
        QCOMPARE(result.deletedCategoryCloudId, cloudId);
        QStringList entries;
        for (const auto &a : result.affectedCategories)
            entries << QStringLiteral("%1:%2:%3").arg(a.cloudId).arg(a.sortOrder).arg(a.updatedAt);
        QCOMPARE(entries.join(QLatin1Char(',')), affected);
    }

    // The requested category and every script of it go, the ones behind it
    // take the cloud's new sort orders, and nothing else changes.
    void deletesRequestedCategoryAndRenumbers()
    {
        CategoryDeleteProcessor processor;
        ScriptModel scripts(DatabaseManager::instance());
        processor.setDatabaseManager(DatabaseManager::instance());
        processor.setCloudService(CloudService::instance());
        processor.setScriptModel(&scripts);
        // A local-only script of the category goes with it.
        const int first = localId(QStringLiteral("categories"), m_categories.at(0));
        QVERIFY(insertScript(first, QStringLiteral("本地")) > 0);
        QSignalSpy progress(&processor, &CategoryDeleteProcessor::deleteProgress);

        const Result result = run(processor, localCategory(m_categories.at(0)));
        QVERIFY2(result.success, qPrintable(result.message));
        QCOMPARE(result.deletedCategoryCloudId, int(m_categories.at(0)));
        QCOMPARE(result.deletedScriptsCount, 2);
        QCOMPARE(count(QStringLiteral("categories"), QStringLiteral("id = ?"), {first}), 0);
        QCOMPARE(count(QStringLiteral("scripts"), QStringLiteral("category_id = ?"), {first}), 0);
        QCOMPARE(count(QStringLiteral("scripts")), 4);
        QCOMPARE(column(QStringLiteral("SELECT name || sort_order FROM categories ORDER BY sort_order")),
                 QStringList({"乙1", "丙2"}));
        QStringList stages;
        for (const auto &args : progress)
            stages << args.first().toString();
        QCOMPARE(stages, QStringList({"calling_api", "updating_local", "completed"}));
        QCOMPARE(m_cloud.logged("DELETE", "/api/v1/categories"), 1);
    }

    // Failures leave the store as it was and say why; the stand-in's
    // "not found" is a failure for this reader.
    void failuresLeaveStoreUnchanged_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("already gone") << "gone" << "分类不存在";
        QTest::newRow("server error") << "status" << "";
        QTest::newRow("empty body") << "empty" << "云端响应格式错误";
    }

    void failuresLeaveStoreUnchanged()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        const Category target = localCategory(m_categories.at(1));
        if (fault == QLatin1String("gone"))
            m_cloud.records(m_user, {QJsonObject{{"op", "delete"}, {"type", "category"}, {"id", m_categories.at(1)}}});
        else
            QVERIFY(m_cloud.server.injectFault(QStringLiteral("/api/v1/categories"), fault, {{"method", "DELETE"}}));
        const QString before = snapshot();

        CategoryDeleteProcessor processor;
        processor.setDatabaseManager(DatabaseManager::instance());
        processor.setCloudService(CloudService::instance());
        const Result result = run(processor, target);
        QVERIFY(!result.success);
        if (!message.isEmpty())
            QCOMPARE(result.message, message);
        else
            QVERIFY(!result.message.trimmed().isEmpty());
        QCOMPARE(snapshot(), before);
    }

    // Category saves share the endpoint: one that finishes while the
    // deletion waits is not taken for the deletion's reply.
    void takesItsOwnReplyAmongOtherCategoryRequests()
    {
        QVERIFY(m_cloud.server.injectFault(QStringLiteral("/api/v1/categories"), QStringLiteral("delay"),
                                           {{"method", "DELETE"}, {"delay_ms", 400}}));
        CategoryDeleteProcessor processor;
        processor.setDatabaseManager(DatabaseManager::instance());
        processor.setCloudService(CloudService::instance());
        const Category target = localCategory(m_categories.at(2));
        QSignalSpy others(ApiManager::instance(), &ApiManager::requestFinished);
        const Result result = run(processor, target, [&] {
            // A rename of another category, refused by the cloud, answers first.
            ApiManager::instance()->sendRequest(ApiManager::Categories, ApiManager::Post,
                                                {{"cloud_id", m_categories.at(0)}, {"name", ""}});
        });
        QVERIFY(others.size() >= 2);
        QVERIFY2(result.success, qPrintable(result.message));
        QCOMPARE(result.deletedCategoryCloudId, int(m_categories.at(2)));
        QCOMPARE(count(QStringLiteral("categories"), QStringLiteral("cloud_id = ?"), {m_categories.at(2)}), 0);
        QCOMPARE(count(QStringLiteral("categories")), 2);
    }

    void refusesBeforeSending_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("cloudId");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("message");
        QTest::newRow("no local id") << 0 << 5 << true << "无效的分类ID";
        QTest::newRow("no cloud id") << 3 << 0 << true << "分类没有云端ID，无法删除";
        QTest::newRow("no cloud service") << 3 << 5 << false << "删除处理器依赖组件未初始化";
    }

    void refusesBeforeSending()
    {
        QFETCH(int, id);
        QFETCH(int, cloudId);
        QFETCH(bool, ready);
        QFETCH(QString, message);
        CategoryDeleteProcessor processor;
        processor.setDatabaseManager(DatabaseManager::instance());
        if (ready)
            processor.setCloudService(CloudService::instance());
        QSignalSpy progress(&processor, &CategoryDeleteProcessor::deleteProgress);
        Category category;
        category.id = id;
        category.cloudId = cloudId;
        const Result result = run(processor, category);
        QCOMPARE(result.message, message);
        QCOMPARE(progress.size(), 0);
        QCOMPARE(m_cloud.logged("DELETE", "/api/v1/categories"), 0);
    }
};

TIVRA_TEST_MAIN(CategoryDeleteTest)
#include "tst_categorydelete.moc"
