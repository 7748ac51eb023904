// The devserver's library writes as another client would meet them: content
// rules, ids of other accounts, creates answered once, phrase and section
// rules, title colours, and the order rules of moves.

#include "UploadTestSupport.h"
#include "support/TestEnvironment.h"

using namespace uploadtest;

namespace {

struct Answer {
    int status = 0;
    int code = 0;
    QString msg;
    QJsonObject data;
};

} // namespace

class TestUploadServer : public QObject {
    Q_OBJECT

    CloudAccount m_cloud;
    QJsonObject m_seeded;

    Answer call(const QByteArray &method, const QString &path, const QJsonObject &body,
                const QString &token = QString()) const
    {
        const QString bearer = token.isEmpty() ? m_cloud.token : token;
        const auto r = m_cloud.server.request(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact),
                                              {{"Authorization", "Bearer " + bearer.toUtf8()},
                                               {"Content-Type", "application/json"}});
        const QJsonObject o = r.json();
        return Answer{r.status, o.value("code").toInt(), o.value("msg").toString(), o.value("data").toObject()};
    }

    qint64 idAt(const char *list, int index) const
    {
        return cloudList(m_cloud, QLatin1String(list)).at(index).toObject().value("id").toVariant().toLongLong();
    }

    QJsonObject script(const QJsonObject &extra = {}) const
    {
        QJsonObject body{{"cloud_id", 0},
                         {"cloud_category_id", idAt("categories", 0)},
                         {"title", "标题"},
                         {"json_data", "[{\"type\":1,\"value\":\"内容\"}]"},
                         {"plain_content", "内容"},
                         {"image_files", ""},
                         {"attachment_file", ""},
                         {"color", ""},
                         {"text_color", ""},
                         {"item_type", 0},
                         {"reorder", 0},
                         {"device_id", kDevice}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        return body;
    }

private slots:
    void initTestCase() { QVERIFY(m_cloud.start()); }

    void init()
    {
        QVERIFY(m_cloud.newAccount());
        m_seeded = m_cloud.seed(1, 2, 3, 2);
    }

    void scriptContentRules_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QString>("msg");
        QTest::newRow("long title") << QJsonObject{{"title", QString(201, QChar(u'长'))}}
                                    << "话术标题过长，请控制在200字符以内";
        QTest::newRow("no content") << QJsonObject{{"plain_content", "  "}} << "话术内容不能为空";
        QTest::newRow("item type") << QJsonObject{{"item_type", 3}} << "话术类型无效";
        QTest::newRow("content items") << QJsonObject{{"json_data", "{\"x\":1}"}} << "话术内容格式错误";
        QTest::newRow("image name") << QJsonObject{{"image_files", "../../etc/passwd"}}
                                    << "图片文件名格式不正确：../../etc/passwd";
        QTest::newRow("image in items") << QJsonObject{{"json_data", "[{\"type\":2,\"value\":\"C:/a.png\"}]"}}
                                        << "图片文件名格式不正确：C:/a.png";
        QTest::newRow("attachment path") << QJsonObject{{"attachment_file", "C:\\Users\\a\\secret.pdf"}}
                                         << "附件文件名不合法";
        QTest::newRow("attachment dots") << QJsonObject{{"attachment_file", ".."}} << "附件文件名不合法";
        QTest::newRow("colour") << QJsonObject{{"color", "red; drop"}} << "颜色格式不正确";
    }

    void scriptContentRules()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QString, msg);
        const int before = cloudList(m_cloud, "scripts").size();
        const Answer a = call("POST", "/api/v1/syncs/scripts", script(fields));
        QCOMPARE(a.code, 400);
        QCOMPARE(a.msg, msg);
        QCOMPARE(cloudList(m_cloud, "scripts").size(), before);
    }

    // Every create kind answers a repeated request id from its first reply.
    void createsAreAnsweredOnce_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("script") << "/api/v1/syncs/scripts" << "scripts" << QJsonObject();
        QTest::newRow("category") << "/api/v1/categories" << "categories"
                                  << QJsonObject{{"name", "新分类"}, {"color", ""}, {"team_id", 0}};
        QTest::newRow("group") << "/api/v1/category-groups" << "category_groups"
                               << QJsonObject{{"name", "新分组"}, {"color", ""}, {"team_id", 0}};
        QTest::newRow("phrase") << "/api/v1/syncs/frequent-phrases" << "frequent_phrases"
                                << QJsonObject{{"cloud_id", 0}, {"content", "新短语"}, {"sort_order", 3}};
    }

    void createsAreAnsweredOnce()
    {
        QFETCH(QString, path);
        QFETCH(QString, list);
        QFETCH(QJsonObject, body);
        if (body.isEmpty())
            body = script();
        if (list == QLatin1String("categories"))
            body.insert("group_id", idAt("category_groups", 0));
        body.insert("client_request_id", newRequestId());
        const int before = cloudList(m_cloud, list).size();
        const Answer first = call("POST", path, body);
        QVERIFY2(first.code == 200, qPrintable(first.msg));
        const Answer again = call("POST", path, body);
        QCOMPARE(again.code, 200);
        QCOMPARE(again.data, first.data);
        QCOMPARE(cloudList(m_cloud, list).size(), before + 1);
        body.insert("client_request_id", newRequestId());
        if (list == QLatin1String("frequent_phrases"))
            body.insert("content", "另一条");
        QCOMPARE(call("POST", path, body).code, 200);
        QCOMPARE(cloudList(m_cloud, list).size(), before + 2);
    }

    // Ids of another account read as ids that do not exist.
    void otherAccountsRecordsAreNotFound()
    {
        const qint64 scriptId = idAt("scripts", 0);
        const qint64 category = idAt("categories", 0);
        const qint64 group = idAt("category_groups", 0);
        const QString intruder = QStringLiteral("intruder%1").arg(m_cloud.userId);
        m_cloud.post("/__test/accounts", QJsonObject{{"username", intruder}, {"password", "pw-123456"}});
        const QString token = m_cloud.post("/__test/tokens", QJsonObject{{"username", intruder}, {"password", "pw-123456"},
                                                                         {"device_id", "intruder-device"}})
                                  .value("data").toObject().value("token").toString();
        QVERIFY(!token.isEmpty());
        Answer a = call("POST", "/api/v1/syncs/scripts", QJsonObject{{"cloud_id", scriptId}, {"title", "改"}, {"plain_content", "x"}}, token);
        QCOMPARE(a.status, 404);
        QCOMPARE(a.msg, QStringLiteral("话术不存在"));
        a = call("DELETE", "/api/v1/categories", QJsonObject{{"cloud_id", category}}, token);
        QCOMPARE(a.status, 404);
        QCOMPARE(a.msg, QStringLiteral("分类不存在"));
        a = call("POST", "/api/v1/syncs/scripts", script({{"cloud_category_id", category}}), token);
        QCOMPARE(a.msg, QStringLiteral("分类不存在"));
        a = call("POST", "/api/v1/category-groups/convert", QJsonObject{{"cloud_id", group}, {"team_id", 0}}, token);
        QCOMPARE(a.msg, QStringLiteral("一级分组不存在"));
        QCOMPARE(cloudRecord(m_cloud, "scripts", scriptId).value("title").toString().isEmpty(), false);
        QVERIFY(!cloudRecord(m_cloud, "categories", category).isEmpty());
    }

    void phraseRules()
    {
        const qint64 first = idAt("frequent_phrases", 0);
        const QString content = cloudList(m_cloud, "frequent_phrases").at(0).toObject().value("content").toString();
        Answer a = call("POST", "/api/v1/syncs/frequent-phrases", QJsonObject{{"cloud_id", 0}, {"content", " " + content + " "}});
        QCOMPARE(a.code, 409);
        QCOMPARE(a.data.value("cloud_id").toVariant().toLongLong(), first);
        a = call("POST", "/api/v1/syncs/frequent-phrases", QJsonObject{{"cloud_id", 0}, {"content", QString(41, QChar(u'字'))}});
        QCOMPARE(a.msg, QStringLiteral("短语长度不能超过 40 个字符"));
        a = call("POST", "/api/v1/syncs/frequent-phrases/reorder",
                 QJsonObject{{"orders", QJsonArray{QJsonObject{{"cloud_id", first}, {"sort_order", 9}},
                                                   QJsonObject{{"cloud_id", 999999}, {"sort_order", 1}}}}});
        QCOMPARE(a.code, 404);
        QCOMPARE(cloudRecord(m_cloud, "frequent_phrases", first).value("sort_order").toInt(), 1);
        a = call("DELETE", "/api/v1/syncs/frequent-phrases", QJsonObject{{"cloud_id", 999999}});
        QCOMPARE(a.code, 200);
        QCOMPARE(a.data.value("deleted").toBool(), false);
        a = call("DELETE", "/api/v1/syncs/frequent-phrases", QJsonObject{{"cloud_id", first}});
        QCOMPARE(a.data.value("deleted").toBool(), true);
        QVERIFY(cloudRecord(m_cloud, "frequent_phrases", first).isEmpty());
    }

    void orderRules()
    {
        const qint64 catA = idAt("categories", 0);
        const qint64 catB = idAt("categories", 1);
        // Categories swap with their neighbour; the edge refuses.
        Answer a = call("POST", "/api/v1/categories/move", QJsonObject{{"cloud_id", catA}, {"offset", -1}});
        QCOMPARE(a.msg, QStringLiteral("分类已在最前"));
        a = call("POST", "/api/v1/categories/move", QJsonObject{{"cloud_id", catA}, {"offset", 1}});
        QCOMPARE(a.code, 200);
        QCOMPARE(a.data.value("moved_category").toObject().value("new_sort_order").toInt(), 2);
        QCOMPARE(cloudRecord(m_cloud, "categories", catB).value("sort_order").toInt(), 1);
        QCOMPARE(call("POST", "/api/v1/categories/move", QJsonObject{{"cloud_id", catA}, {"offset", 2}}).msg,
                 QStringLiteral("移动步长无效"));

        // A section moves as a block; not to its own category.
        QList<qint64> ids;
        for (const QJsonValue &v : cloudList(m_cloud, "scripts"))
            if (v.toObject().value("category_id").toVariant().toLongLong() == catA)
                ids << v.toObject().value("id").toVariant().toLongLong();
        QCOMPARE(ids.size(), 3);
        a = call("POST", "/api/v1/scripts/move-bookmark-section",
                 QJsonObject{{"bookmark_cloud_id", ids.at(1)}, {"target_cloud_category_id", catB}, {"source_sort_order", 2}});
        QCOMPARE(a.msg, QStringLiteral("书签不存在"));
        m_cloud.change({op("update", "script", ids.at(1), {{"item_type", 1}})});
        a = call("POST", "/api/v1/scripts/move-bookmark-section",
                 QJsonObject{{"bookmark_cloud_id", ids.at(1)}, {"target_cloud_category_id", catA}, {"source_sort_order", 2}});
        QCOMPARE(a.msg, QStringLiteral("目标分类与源分类相同"));
        a = call("POST", "/api/v1/scripts/move-bookmark-section",
                 QJsonObject{{"bookmark_cloud_id", ids.at(1)}, {"target_cloud_category_id", catB},
                             {"source_sort_order", 2}, {"target_sort_order", 2}});
        QCOMPARE(a.code, 200);
        const QJsonArray moved = a.data.value("moved_scripts").toArray();
        QCOMPARE(moved.size(), 2);
        QCOMPARE(moved.at(0).toObject().value("new_sort_order").toInt(), 2);
        QCOMPARE(moved.at(1).toObject().value("new_sort_order").toInt(), 3);
        QCOMPARE(a.data.value("target_affected_scripts").toArray().size(), 2);   // rows 2 and 3 of the target move down
        QCOMPARE(a.data.value("source_affected_scripts").toArray().size(), 0);   // the block was the source's tail
        QList<int> targetOrders;
        for (const QJsonValue &v : cloudList(m_cloud, "scripts"))
            if (v.toObject().value("category_id").toVariant().toLongLong() == catB)
                targetOrders << v.toObject().value("sort_order").toInt();
        QCOMPARE(targetOrders, QList<int>({1, 2, 3, 4, 5}));
    }

    void titleColours()
    {
        const qint64 cat = idAt("categories", 0);
        QCOMPARE(call("POST", "/api/v1/syncs/scripts/batch-colors",
                      QJsonObject{{"field", "title"}, {"value", "#FF0000"}, {"scope_type", "category"}, {"scope_cloud_id", cat}})
                     .msg,
                 QStringLiteral("无效的颜色字段"));
        const qint64 first = idAt("scripts", 0);
        m_cloud.change({op("update", "script", first, {{"color", "#00FF00"}})});
        const Answer a = call("POST", "/api/v1/syncs/scripts/batch-colors",
                              QJsonObject{{"field", "color"}, {"value", "#FF0000"}, {"scope_type", "category"},
                                          {"scope_cloud_id", cat}, {"only_unset", true}, {"item_type", 0}});
        QCOMPARE(a.code, 200);
        QCOMPARE(a.data.value("count").toInt(), 2);
        for (const QJsonValue &v : a.data.value("affected_scripts").toArray())
            QVERIFY(v.toObject().contains("text_color"));
        QCOMPARE(cloudRecord(m_cloud, "scripts", first).value("color").toString(), QStringLiteral("#00FF00"));
    }

    void scopeRulesOfCategoriesAndGroups()
    {
        const qint64 group = idAt("category_groups", 0);
        Answer a = call("POST", "/api/v1/categories", QJsonObject{{"name", "团队的"}, {"group_id", group}, {"team_id", 5}});
        QCOMPARE(a.msg, QStringLiteral("分类 team_id 必须与一级分组保持一致"));
        a = call("POST", "/api/v1/category-groups", QJsonObject{{"cloud_id", group}, {"name", "分组1"}, {"team_id", 7}});
        QCOMPARE(a.msg, QStringLiteral("请使用范围转换修改分组归属"));
        // A category without a cloud group goes to the default group, made once.
        a = call("POST", "/api/v1/categories", QJsonObject{{"name", "无分组"}, {"group_id", 0}, {"team_id", 0}});
        QVERIFY2(a.code == 200, qPrintable(a.msg));
        const qint64 defaultGroup = a.data.value("group_id").toVariant().toLongLong();
        QCOMPARE(cloudRecord(m_cloud, "category_groups", defaultGroup).value("name").toString(), QStringLiteral("默认分组"));
        a = call("POST", "/api/v1/categories", QJsonObject{{"name", "也无分组"}, {"group_id", 0}, {"team_id", 0}});
        QCOMPARE(a.data.value("group_id").toVariant().toLongLong(), defaultGroup);
    }
};

TIVRA_TEST_MAIN_CORE(TestUploadServer)
#include "tst_uploadserver.moc"
