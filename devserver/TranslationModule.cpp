#include "DevServer.h"
#include "LibraryStore.h"
#include "RouteHelpers.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <memory>

// The stand-in of the cloud translation service. It never pretends to be
// smart: a text is translated word by word from a small table per target
// language (longest match first), and every run of characters the table does
// not know is echoed between "‹" and "›", so a test can work out each answer
// by hand. Spaces and punctuation pass unchanged.
//
// Providers ("/api/v1/translation/providers"): a list a test may replace;
// the default has one of each form of "enabled".
//
// Category translation ("/api/v1/translation/batch-scripts"): every script of
// the category (as the caller sees it, in sort order) is answered under its
// cloud id; nothing is stored. A script is failed when its plain content is
// blank ("内容为空，无需翻译"), contains "[[dev:fail]]" or is listed in the
// switch "fail_ids" ("模拟翻译失败"), or when its content items do not parse
// ("内容格式错误"). The switch "answer_category" makes the service answer
// with another category's scripts (a reply that belongs to nothing the client
// asked for). Delays, HTTP errors and requests never answered come from the
// fault rules (/__test/faults), as for every other route.
namespace {

using devserver::DevServer;
using devserver::LibraryStore;
using devserver::Reply;
using devserver::Request;

struct TranslationState {
    QJsonObject providers;
    QSet<qint64> failIds;
    qint64 answerCategory = 0;
};

QJsonObject defaultProviders()
{
    return QJsonObject{
        {QStringLiteral("baidu"), QJsonObject{{QStringLiteral("name"), QStringLiteral("百度翻译")}, {QStringLiteral("enabled"), true}}},
        {QStringLiteral("deepseek"), QJsonObject{{QStringLiteral("name"), QStringLiteral("DeepSeek")}, {QStringLiteral("enabled"), false}}},
        {QStringLiteral("google"), QJsonObject{{QStringLiteral("name"), QStringLiteral("谷歌翻译")}, {QStringLiteral("enabled"), QStringLiteral("1")}}},
        {QStringLiteral("microsoft"), QJsonObject{{QStringLiteral("name"), QStringLiteral("微软翻译")}, {QStringLiteral("enabled"), QStringLiteral("TRUE")}}},
    };
}

bool providerEnabled(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isString()) {
        const QString s = value.toString();
        return s == QLatin1String("1") || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

// The word tables, by target code. Keys are the source words.
const QHash<QString, QHash<QString, QString>> &wordTables()
{
    static const QHash<QString, QHash<QString, QString>> tables = [] {
        struct Word {
            const char *source;
            const char *en, *jp, *kor, *fra, *de, *spa;
        };
        const Word words[] = {
            {"你好", "Hello", "こんにちは", "안녕하세요", "Bonjour", "Hallo", "Hola"},
            {"谢谢", "Thank you", "ありがとう", "감사합니다", "Merci", "Danke", "Gracias"},
            {"欢迎光临", "Welcome", "いらっしゃいませ", "어서 오세요", "Bienvenue", "Willkommen", "Bienvenido"},
            {"亲", "Dear", "お客様", "고객님", "Cher client", "Lieber Kunde", "Estimado cliente"},
            {"请稍等", "Please wait", "少々お待ちください", "잠시만 기다려 주세요", "Un instant", "Bitte warten", "Espere"},
            {"已发货", "Shipped", "発送済み", "발송됨", "Expédié", "Versandt", "Enviado"},
            {"退款", "Refund", "返金", "환불", "Remboursement", "Rückerstattung", "Reembolso"},
            {"再见", "Goodbye", "さようなら", "안녕히 가세요", "Au revoir", "Auf Wiedersehen", "Adiós"},
        };
        // Phrases of the demo library, in English and Japanese only.
        struct Phrase {
            const char *source, *en, *jp;
        };
        const Phrase phrases[] = {
            {"您好", "Hello", "こんにちは"},
            {"本店", " our shop", "当店へ"},
            {"请问有什么可以帮您", "how can I help you", "ご用件をお伺いします"},
            {"下单后", "After ordering, ", "ご注文後"},
            {"小时内发货", " hours to ship", "時間以内に発送"},
            {"节假日顺延", "later on holidays", "祝日は順延"},
            {"收到商品", "After receiving the goods, ", "商品到着後"},
            {"天内可申请无理由退换货", " days to return or exchange", "日以内は理由を問わず返品・交換できます"},
            {"请保持商品完好", "please keep the goods intact", "商品は元の状態でお願いします"},
            {"非常抱歉给您带来不便", "We are very sorry for the inconvenience", "ご不便をおかけして申し訳ございません"},
            {"我们马上为您处理", "we will handle it right away", "すぐに対応いたします"},
        };
        QHash<QString, QHash<QString, QString>> t;
        for (const Phrase &p : phrases) {
            t[QStringLiteral("en")].insert(QString::fromUtf8(p.source), QString::fromUtf8(p.en));
            t[QStringLiteral("jp")].insert(QString::fromUtf8(p.source), QString::fromUtf8(p.jp));
        }
        for (const Word &w : words) {
            const QString source = QString::fromUtf8(w.source);
            t[QStringLiteral("en")].insert(source, QString::fromUtf8(w.en));
            t[QStringLiteral("jp")].insert(source, QString::fromUtf8(w.jp));
            t[QStringLiteral("kor")].insert(source, QString::fromUtf8(w.kor));
            t[QStringLiteral("fra")].insert(source, QString::fromUtf8(w.fra));
            t[QStringLiteral("de")].insert(source, QString::fromUtf8(w.de));
            t[QStringLiteral("spa")].insert(source, QString::fromUtf8(w.spa));
        }
        return t;
    }();
    return tables;
}

bool passesThrough(QChar c)
{
    return c.isSpace() || c.isPunct() || c.isSymbol();
}

QString translateText(const QString &text, const QString &to)
{
    const QHash<QString, QString> table = wordTables().value(to);
    int longest = 0;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        longest = qMax(longest, int(it.key().size()));

    QString out;
    QString unknown;
    const auto flush = [&] {
        if (!unknown.isEmpty())
            out += QStringLiteral("‹") + unknown + QStringLiteral("›");
        unknown.clear();
    };
    int i = 0;
    while (i < text.size()) {
        bool matched = false;
        for (int len = qMin(longest, int(text.size()) - i); len > 0 && !matched; --len) {
            const auto hit = table.constFind(text.mid(i, len));
            if (hit == table.cend())
                continue;
            flush();
            out += hit.value();
            i += len;
            matched = true;
        }
        if (matched)
            continue;
        const QChar c = text.at(i);
        if (passesThrough(c)) {
            flush();
            out += c;
        } else {
            unknown += c;
        }
        ++i;
    }
    flush();
    return out;
}

// The content items with every text item translated; false when they do not
// parse. Picture items stay as they are.
bool translateItems(const QString &jsonData, const QString &to, QString *translated)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(jsonData.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return false;
    QJsonArray items = doc.array();
    for (int i = 0; i < items.size(); ++i) {
        QJsonObject item = items.at(i).toObject();
        if (item.value(QStringLiteral("type")).toInt() != 1)
            continue;
        item.insert(QStringLiteral("value"), translateText(item.value(QStringLiteral("value")).toString(), to));
        items[i] = item;
    }
    *translated = QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact));
    return true;
}

Reply translateCategory(DevServer &server, TranslationState &state, const devserver::User &user,
                        const Request &request)
{
    LibraryStore &store = LibraryStore::forServer(server);
    const devserver::Viewer viewer = store.viewer(user.id);
    if (viewer.hidePersonal && !viewer.teamOwner)
        return Reply::error(403, QStringLiteral("您当前处于团队同步模式，无法使用一键翻译功能"), 403);

    const QJsonObject body = request.json();
    const qint64 categoryId = body.value(QStringLiteral("category_id")).toInteger();
    const QString from = body.value(QStringLiteral("from")).toString();
    const QString to = body.value(QStringLiteral("to")).toString();
    const QString provider = body.value(QStringLiteral("provider")).toString();
    if (categoryId < 1 || !store.isVisible(viewer, LibraryStore::Category, categoryId))
        return Reply::error(404, QStringLiteral("分类不存在"), 404);
    const QJsonObject entry = state.providers.value(provider).toObject();
    if (entry.isEmpty() || !providerEnabled(entry.value(QStringLiteral("enabled"))))
        return Reply::error(400, QStringLiteral("翻译服务不可用：%1").arg(provider), 400);
    if (to.isEmpty() || to == QLatin1String("auto"))
        return Reply::error(400, QStringLiteral("目标语言无效"), 400);

    const qint64 answered = state.answerCategory > 0 ? state.answerCategory : categoryId;
    QJsonArray translated;
    QJsonArray failed;
    for (const QJsonValue &value : store.listScripts(viewer, answered)) {
        const QJsonObject script = value.toObject();
        const qint64 id = script.value(QStringLiteral("id")).toInteger();
        const QString plain = script.value(QStringLiteral("plain_content")).toString();
        const auto fail = [&](const QString &reason) {
            failed.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("error"), reason}});
        };
        if (plain.trimmed().isEmpty()) {
            fail(QStringLiteral("内容为空，无需翻译"));
            continue;
        }
        if (plain.contains(QLatin1String("[[dev:fail]]")) || state.failIds.contains(id)) {
            fail(QStringLiteral("模拟翻译失败"));
            continue;
        }
        QString items;
        if (!translateItems(script.value(QStringLiteral("json_data")).toString(), to, &items)) {
            fail(QStringLiteral("内容格式错误"));
            continue;
        }
        translated.append(QJsonObject{{QStringLiteral("id"), id},
                                      {QStringLiteral("plain_content"), translateText(plain, to)},
                                      {QStringLiteral("json_data"), items}});
    }
    return Reply::envelope(200, 200, QStringLiteral("翻译完成"),
                           QJsonObject{{QStringLiteral("category_id"), categoryId},
                                       {QStringLiteral("from"), from},
                                       {QStringLiteral("to"), to},
                                       {QStringLiteral("provider"), provider},
                                       {QStringLiteral("translated_scripts"), translated},
                                       {QStringLiteral("failed_scripts"), failed},
                                       {QStringLiteral("count"), int(translated.size())}});
}

void setupTranslation(DevServer &server)
{
    auto state = std::make_shared<TranslationState>();
    state->providers = defaultProviders();

    server.addRoute("GET", QStringLiteral("/api/v1/translation/providers"), [&server, state](const Request &request) {
        return devserver::withSession(server, request, [&](const devserver::User &) {
            return Reply::envelope(200, 200, QStringLiteral("ok"), state->providers);
        });
    });
    server.addRoute("POST", QStringLiteral("/api/v1/translation/batch-scripts"),
                    [&server, state](const Request &request) {
                        return devserver::withJsonSession(server, request, [&](const devserver::User &user) {
                            return translateCategory(server, *state, user, request);
                        });
                    });

    // {"providers"?: object as the provider list answers it, "fail_ids"?: [cloud ids],
    //  "answer_category"?: cloud id (0: the one asked for)}
    server.addTestRoute("POST", QStringLiteral("/__test/translation/config"), [state](const Request &request) {
        const QJsonObject o = request.json();
        if (o.contains(QStringLiteral("providers")))
            state->providers = o.value(QStringLiteral("providers")).toObject();
        if (o.contains(QStringLiteral("fail_ids"))) {
            state->failIds.clear();
            for (const QJsonValue &id : o.value(QStringLiteral("fail_ids")).toArray())
                state->failIds.insert(id.toInteger());
        }
        if (o.contains(QStringLiteral("answer_category")))
            state->answerCategory = o.value(QStringLiteral("answer_category")).toInteger();
        return Reply::ok();
    });
    server.addTestRoute("DELETE", QStringLiteral("/__test/translation"), [state](const Request &) {
        *state = TranslationState();
        state->providers = defaultProviders();
        return Reply::ok();
    });
}

} // namespace

DEVSERVER_MODULE("translation", setupTranslation);
