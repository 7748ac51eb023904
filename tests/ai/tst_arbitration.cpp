#include "ai/AiTestSupport.h"
#include "ai/VisionExtractClient.h"
#include "support/TestEnvironment.h"

using VEC = VisionExtractClient;

namespace {

const QString kPath = QStringLiteral("/api/v1/ai/auto-reply");

QJsonObject candidate(int id, const QString &content)
{
    return QJsonObject{{"id", id}, {"content", content}};
}

const QJsonArray kCandidates{candidate(11, QStringLiteral("七天无理由退货，运费由我们承担")),
                             candidate(12, QStringLiteral("发货时间为48小时内，节假日顺延")),
                             candidate(13, QStringLiteral("发货时间以页面为准"))};

struct Arbitration {
    QVariantMap map;
    QString error;
};

Arbitration arbitrate(const QString &message, const QJsonArray &candidates = kCandidates, bool allowGenerated = true,
                      int count = 3, const QString &platform = QString(), const QString &context = QString(),
                      const QString &featureKey = QStringLiteral("ai_recommend"))
{
    return aitest::onWorker([=] {
        Arbitration a;
        a.map = VEC::matchScript(message, candidates, platform, &a.error, allowGenerated, count, context,
                                 featureKey);
        return a;
    });
}

QStringList texts(const QVariant &list)
{
    QStringList out;
    for (const QVariant &v : list.toList())
        out.append(v.toString());
    return out;
}

} // namespace

// The cloud's choice among candidate scripts, against the stand-in's keyword
// overlap arbitration.
class TestArbitration : public QObject
{
    Q_OBJECT

    tivra::test::DevServerProcess m_server;

private slots:
    void initTestCase()
    {
        QVERIFY(aitest::startSignedIn(m_server, QStringLiteral("arbiter")));
    }

    void init()
    {
        aitest::resetServer(m_server);
    }

    // What comes back, normalised: "match_id", "content" and
    // "generated_replies" are always there.
    void outcomes_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("allowGenerated");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("matchId");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("replies");
        const QString thanks = QStringLiteral("【自动回复%1】已收到您的消息：你们支持开发票吗");
        QTest::newRow("most shared words win") << "请问发货时间要多久，48小时能到吗" << true << 3 << 12 << ""
                                               << QStringList();
        QTest::newRow("no match: written replies")
            << "你们支持开发票吗" << true << 3 << 0 << thanks.arg(1)
            << QStringList({thanks.arg(1), thanks.arg(2), thanks.arg(3)});
        QTest::newRow("no match, none written") << "你们支持开发票吗" << false << 1 << 0 << "" << QStringList();
        QTest::newRow("no match, zero replies asked") << "你们支持开发票吗" << true << 0 << 0 << ""
                                                      << QStringList();
        QTest::newRow("replies as a JSON text: content from the list")
            << "你们支持开发票吗[[dev:replies-as-string]]" << true << 2 << 0 << thanks.arg(1)
            << QStringList({thanks.arg(1), thanks.arg(2)});
        QTest::newRow("content only becomes the one reply")
            << "你们支持开发票吗[[dev:content-only]]" << true << 1 << 0
            << "【自动回复1】已收到您的消息：你们支持开发票吗"
            << QStringList({"【自动回复1】已收到您的消息：你们支持开发票吗"});
        QTest::newRow("an id that was never a candidate is no choice")
            << "发货时间48小时[[dev:unknown-id]]" << true << 3 << 0 << "" << QStringList();
    }
    void outcomes()
    {
        QFETCH(QString, message);
        QFETCH(bool, allowGenerated);
        QFETCH(int, count);
        QFETCH(int, matchId);
        QFETCH(QString, content);
        QFETCH(QStringList, replies);
        const Arbitration a = arbitrate(message, kCandidates, allowGenerated, count);
        QCOMPARE(a.error, QString());
        QVERIFY(a.map.contains("match_id") && a.map.contains("content") && a.map.contains("generated_replies"));
        QCOMPARE(a.map.value("match_id").toInt(), matchId);
        QCOMPARE(a.map.value("content").toString(), content);
        QCOMPARE(a.map.value("generated_replies").typeId(), QMetaType::QVariantList);
        QCOMPARE(texts(a.map.value("generated_replies")), replies);
    }

    // The service's reading of the customer passes through.
    void customerReading()
    {
        const Arbitration a = arbitrate(QStringLiteral("质量太差了，我要退款，尽快处理吗"));
        QCOMPARE(a.map.value("customer_intent").toString(), QString("询问"));
        QCOMPARE(a.map.value("customer_emotion").toString(), QString("负面"));
        QCOMPARE(a.map.value("urgency").toString(), QString("高"));
        QCOMPARE(a.map.value("arbitration_llm_provider").toString(), QString("devserver-stub"));
    }

    // What is sent: optional keys only when they say something.
    void requestBody_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("featureKey");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QJsonObject>("expected");  // the optional keys sent
        QTest::newRow("one reply, nothing optional") << 1 << "" << "" << "  \n " << QJsonObject();
        QTest::newRow("count clamped to 5, key normalised")
            << 7 << " AI_Recommend " << "qq" << " [对方]在吗 \n"
            << QJsonObject{{"generated_reply_count", 5}, {"feature_key", "ai_recommend"}, {"platform_id", "qq"},
                           {"chat_context", "[对方]在吗"}};
        QTest::newRow("negative count is 0, other key dropped")
            << -2 << "ai-recommend" << " wechat " << "" << QJsonObject{{"generated_reply_count", 0},
                                                                         {"platform_id", " wechat "}};
        QTest::newRow("zero count sent") << 0 << "" << "" << "" << QJsonObject{{"generated_reply_count", 0}};
    }
    void requestBody()
    {
        QFETCH(int, count);
        QFETCH(QString, featureKey);
        QFETCH(QString, platform);
        QFETCH(QString, context);
        QFETCH(QJsonObject, expected);
        const QString message = QStringLiteral(" 在吗 ");
        arbitrate(message, QJsonArray(), true, count, platform, context, featureKey);
        const QList<QJsonObject> sent = aitest::requestsTo(m_server, kPath);
        QCOMPARE(sent.size(), 1);
        QJsonObject body = aitest::loggedBody(sent.first());
        QCOMPARE(body.take("customer_message").toString(), message);  // not trimmed
        QCOMPARE(body.take("candidate_scripts").toArray(), QJsonArray());
        QCOMPARE(body.take("allow_generated_fallback").toBool(), true);
        QCOMPARE(body, expected);
        const QJsonObject headers = sent.first().value("headers").toObject();
        QCOMPARE(headers.value("x-corvantis-im-platform").toString(),
                 QString::fromUtf8(VEC::sanitizePlatformHeader(platform)));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("withCandidates");
        QTest::addColumn<bool>("allowGenerated");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("requests");
        QTest::newRow("blank message") << " \n " << true << true << "客户消息不能为空" << 0;
        QTest::newRow("nothing to choose, nothing to write") << "在吗" << false << false << "候选话术为空" << 0;
        QTest::newRow("service fails with a text") << "在吗[[dev:fail]]" << true << true << "仲裁失败：模拟故障" << 1;
        QTest::newRow("service fails without a text") << "在吗[[dev:fail-empty-msg]]" << true << true << "仲裁失败"
                                                      << 1;
    }
    void failures()
    {
        QFETCH(QString, message);
        QFETCH(bool, withCandidates);
        QFETCH(bool, allowGenerated);
        QFETCH(QString, error);
        QFETCH(int, requests);
        const Arbitration a = arbitrate(message, withCandidates ? kCandidates : QJsonArray(), allowGenerated, 1);
        QVERIFY(a.map.isEmpty());
        QCOMPARE(a.error, error);
        QCOMPARE(aitest::requestsTo(m_server, kPath).size(), requests);
    }

    // The recommendation endpoint answers like the arbitration endpoint.
    void recommendEndpoint()
    {
        QJsonObject root;
        QString error;
        const bool ok = aitest::onWorker([&] {
            return VEC::postJson(QStringLiteral("/api/v1/ai/recommend"),
                                 QJsonObject{{"customer_message", "发货时间48小时吗"},
                                             {"candidate_scripts", kCandidates},
                                             {"allow_generated_fallback", true},
                                             {"scene", "ai_recommend"}},
                                 VEC::kMatchTimeoutMs, &root, &error);
        });
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(root.value("data").toObject().value("match_id").toInt(), 12);
    }

    // The threshold decides between a choice and written replies.
    void threshold()
    {
        auto setThreshold = [&](int n) {
            QCOMPARE(m_server.request("POST", QStringLiteral("/__test/ai/config"),
                                      aitest::compact({{"match_threshold", n}}))
                         .status,
                     200);
        };
        setThreshold(10);
        QCOMPARE(arbitrate(QStringLiteral("发货时间48小时吗")).map.value("match_id").toInt(), 0);
        setThreshold(1);
        // "发货" alone is shared with 12 and 13: the first of the best wins.
        QCOMPARE(arbitrate(QStringLiteral("发货")).map.value("match_id").toInt(), 12);
        setThreshold(2);
    }
};

TIVRA_TEST_MAIN_CORE(TestArbitration)
#include "tst_arbitration.moc"
