// Category translation: the language tables and the codes a request carries;
// the cloud client, the dialog, the provider page and the write-back against
// the devserver (offscreen); the batch planner and its pacing on the fake
// platform's clock. Timers of the dialog and the manager run on the fake
// clock; network replies are waited for as conditions.

#include "cloud/ApiManager.h"
#include "cloud/CloudService.h"
#include "core/LocalSecret.h"
#include "platform/fake/FakePlatform.h"
#include "storage/DatabaseManager.h"
#include "storage/PendingScriptUploads.h"
#include "storage/ScriptModel.h"
#include "support/SqlFixtures.h"
#include "support/TestEnvironment.h"
#include "teams/TeamsTestSupport.h"
#include "translation/BatchTranslationOptimizer.h"
#include "translation/LanguageUtils.h"
#include "translation/TranslationDialog.h"
#include "translation/TranslationLanguages.h"
#include "translation/TranslationManager.h"
#include "translation/TranslationService.h"
#include "translation/TranslationServiceSettings.h"
#include "ui/panels/LanguageDropdown.h"
#include "ui/settings/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSqlRecord>

#include <functional>

using tivra::test::DevServerProcess;
using namespace tivra::test::teams;
using tivra::test::session::requestsTo;
namespace sql = tivra::test::sql;

namespace {

const QString kBatchPath = QStringLiteral("/api/v1/translation/batch-scripts");
const QString kProvidersPath = QStringLiteral("/api/v1/translation/providers");

QJsonArray textItems(const QString &text)
{
    return QJsonArray{QJsonObject{{"type", 1}, {"value", text}}};
}

QString compact(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Records what the category translation asked and drives its dialog.
class RecordingPrompts : public TranslationPrompts
{
public:
    struct Box {
        Kind kind;
        QString title;
        QString text;
    };
    QList<Box> boxes;
    // Runs while the dialog is shown; returns when the test is done with it.
    std::function<void(TranslationDialog *)> drive;
    int dialogs = 0;
    int lastResult = -1;

    void message(Kind kind, QWidget *, const QString &title, const QString &text) override
    {
        boxes.append({kind, title, text});
    }
    int execDialog(QDialog *dialog) override
    {
        ++dialogs;
        dialog->show();
        int result = -1;
        QObject::connect(dialog, &QDialog::finished, dialog, [&result](int r) { result = r; });
        if (drive)
            drive(static_cast<TranslationDialog *>(dialog));
        lastResult = result;
        return result;
    }
};

} // namespace

class TestTranslation : public QObject
{
    Q_OBJECT

private:
    DevServerProcess m_server;
    Fixture *m_fx = nullptr;
    tivra::platform::testing::FakePlatform m_fake;
    std::unique_ptr<tivra::platform::ScopedPlatform> m_scope;
    RecordingPrompts m_prompts;
    ScriptModel *m_model = nullptr;
    Account m_owner;

    // Runs the fake clock and the event loop until done() holds.
    bool runUntil(const std::function<bool()> &done)
    {
        QElapsedTimer guard;
        guard.start();
        while (!done()) {
            if (guard.elapsed() > 20000)
                return false;
            m_fake.advance(50);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // A cloud category of the owner with the given scripts (text items); its
    // cloud id and the scripts' cloud ids.
    qint64 cloudCategory(const QStringList &texts, QList<qint64> *scriptIds)
    {
        const auto call = [&](const QJsonArray &ops) {
            const auto r = m_server.request("POST", QStringLiteral("/__test/library/records"),
                                            toJson({{"username", m_owner.name}, {"ops", ops}}));
            return r.json().value("data").toObject().value("ids").toArray();
        };
        const qint64 group = call({QJsonObject{{"op", "create"}, {"type", "category_group"},
                                               {"fields", QJsonObject{{"name", "组"}}}}})
                                 .at(0)
                                 .toInteger();
        const qint64 category = call({QJsonObject{{"op", "create"}, {"type", "category"},
                                                  {"fields", QJsonObject{{"name", "售前"}, {"group_id", group}}}}})
                                    .at(0)
                                    .toInteger();
        QJsonArray ops;
        for (int i = 0; i < texts.size(); ++i)
            ops.append(QJsonObject{{"op", "create"},
                                   {"type", "script"},
                                   {"fields", QJsonObject{{"category_id", category},
                                                          {"title", QStringLiteral("标题%1").arg(i)},
                                                          {"plain_content", texts.at(i)},
                                                          {"json_data", compact(textItems(texts.at(i)))},
                                                          {"sort_order", i + 1}}}});
        for (const QJsonValue &v : call(ops))
            scriptIds->append(v.toInteger());
        return category;
    }

    // The local copy of that category: rows with the same texts and cloud ids.
    Category localCategory(qint64 cloudId, const QStringList &texts, const QList<qint64> &scriptCloudIds)
    {
        sql::exec("category", QStringLiteral("INSERT INTO categories (name, sort_order, cloud_id) VALUES (?, 1, ?)"),
                  {QStringLiteral("售前"), cloudId > 0 ? QVariant(cloudId) : QVariant()});
        Category c;
        c.id = sql::scalar(QStringLiteral("SELECT MAX(id) FROM categories")).toInt();
        c.name = QStringLiteral("售前");
        c.cloudId = int(cloudId);
        for (int i = 0; i < texts.size(); ++i)
            sql::exec("script",
                      QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, color, hotkey, "
                                     "match_keywords, sort_order, cloud_id, updated_at) "
                                     "VALUES (?, ?, ?, ?, '#FF0000', 'Ctrl+1', '运费', ?, ?, '2020-01-01 00:00:00')"),
                      {c.id, QStringLiteral("标题%1").arg(i), texts.at(i), compact(textItems(texts.at(i))), i + 1,
                       scriptCloudIds.value(i) > 0 ? QVariant(scriptCloudIds.value(i)) : QVariant()});
        return c;
    }

    // The category in the cloud and its local copy, as a signed-in device
    // has them after a sync.
    Category syncedCategory(const QStringList &texts, QList<qint64> *scriptIds)
    {
        return localCategory(cloudCategory(texts, scriptIds), texts, *scriptIds);
    }

    // Every column of the category's scripts, one string per row.
    static QStringList rowsOf(int categoryId)
    {
        QStringList rows;
        QSqlQuery q = sql::prepared(QStringLiteral("SELECT * FROM scripts WHERE category_id = ? ORDER BY id"),
                                    {categoryId});
        q.exec();
        while (q.next()) {
            QStringList cols;
            for (int i = 0; i < q.record().count(); ++i)
                cols << q.record().fieldName(i) + QLatin1Char('=') + q.value(i).toString();
            rows << cols.join(QLatin1Char('|'));
        }
        return rows;
    }

    static QString column(const QString &row, const QString &name)
    {
        for (const QString &part : row.split(QLatin1Char('|')))
            if (part.startsWith(name + QLatin1Char('=')))
                return part.mid(name.size() + 1);
        return QString();
    }

    TranslationManager::Host hostFor(const Category &category, bool teamOnly = false)
    {
        TranslationManager::Host host;
        host.currentCategory = [category] { return category; };
        host.currentCategoryScripts = [this, category] { return m_model->getScriptsByCategory(category.id); };
        host.isTeamOnlyMember = [teamOnly] { return teamOnly; };
        host.scriptModel = [this] { return m_model; };
        return host;
    }

    // Drives the dialog: waits for the providers, picks the target code when
    // given, starts and waits until the dialog closes.
    std::function<void(TranslationDialog *)> startWith(const QString &targetCode = QString())
    {
        return [this, targetCode](TranslationDialog *dialog) {
            QVERIFY(runUntil([dialog] { return !dialog->selectedService().isEmpty(); }));
            if (!targetCode.isEmpty()) {
                QVERIFY(runUntil([dialog] { return !dialog->targetPicker()->languageButtons().isEmpty()
                                                   && !dialog->targetPicker()->languageButtons().first()
                                                           ->property("languageCode").isNull(); }));
                bool clicked = false;
                for (QPushButton *b : dialog->targetPicker()->languageButtons()) {
                    if (b->property("languageCode").toString() == targetCode) {
                        b->click();
                        clicked = true;
                        break;
                    }
                }
                QVERIFY(clicked);
            }
            QPointer<TranslationDialog> guard(dialog);
            dialog->okButton()->click();
            QVERIFY(runUntil([guard] { return !guard || !guard->isVisible(); }));
        };
    }

    // The fault notes of the batch requests the stand-in received, in order.
    QStringList batchNotes()
    {
        QStringList notes;
        for (const QJsonValue &entry : requestsTo(m_server, "POST", kBatchPath))
            notes << entry.toObject().value("note").toString();
        return notes;
    }

    // Every status-200 reply of the batch route answers with this body.
    void answerBatchWith(const QJsonObject &body)
    {
        QVERIFY(m_server.injectFault(kBatchPath, "status", {{"status", 200}, {"body", body}, {"count", -1}}));
    }

    QJsonObject lastBatchBody()
    {
        const QJsonArray sent = requestsTo(m_server, "POST", kBatchPath);
        if (sent.isEmpty())
            return {};
        return QJsonDocument::fromJson(sent.last().toObject().value("body").toString().toUtf8()).object();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tivra::test::session::startServer(m_server));
        tivra::test::session::useServer(m_server);
        m_fx = new Fixture(m_server);
        QVERIFY(DatabaseManager::instance()->initialize(1, QStringLiteral("translation")));
        m_scope = std::make_unique<tivra::platform::ScopedPlatform>(m_fake);
        m_model = new ScriptModel(DatabaseManager::instance(), this);
        TranslationPrompts::setCurrent(&m_prompts);
        m_owner = m_fx->account(QStringLiteral("translator"));
    }

    void cleanupTestCase()
    {
        TranslationPrompts::setCurrent(nullptr);
        m_scope.reset();
        delete m_fx;
    }

    void init()
    {
        ApiManager::instance()->setAuthToken(m_owner.token);
        m_server.clearFaults();
        m_server.clearRequestLog();
        m_server.request("DELETE", QStringLiteral("/__test/translation"));
        m_prompts.boxes.clear();
        m_prompts.drive = nullptr;
        m_prompts.dialogs = 0;
    }

    // ----------------------------------------------------- language tables --

    void languageTables()
    {
        QCOMPARE(LanguageUtils::allLanguages().size(), 90);
        QCOMPARE(LanguageUtils::commonLanguages(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        const auto list = TranslationLanguages::languageList();
        QCOMPARE(list.size(), 199);
        QCOMPARE(TranslationLanguages::nameMap().size(), 199);
        QStringList codes;
        for (const auto &entry : list)
            codes << entry.first;
        QCOMPARE(codes.mid(0, 6), (QStringList{"en", "spa", "fra", "ru", "de", "ara"}));
        QStringList rest = codes.mid(6);
        QStringList sorted = rest;
        sorted.sort();
        QCOMPARE(rest, sorted);
        QVERIFY(LanguageUtils::searchLanguages(QStringLiteral("deutsch")).contains(TranslationService::German));
        QCOMPARE(LanguageUtils::languageForCode(QStringLiteral("kor")), int(TranslationService::Korean));
    }

    void languageCodes_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("asTarget");
        QTest::addColumn<QString>("asSource");
        QTest::newRow("auto") << 0 << "auto" << "auto" << "" << "auto";
        QTest::newRow("zh") << 1 << "zh" << "zh" << "zh" << "zh";
        QTest::newRow("en") << 3 << "en" << "en" << "en" << "en";
        QTest::newRow("jp") << 4 << "jp" << "jp" << "jp" << "jp";
        QTest::newRow("burmese") << 19 << "bur" << "bur" << "bur" << "bur";
        // Beyond the table's twenty keys the catalogue's code is sent, when
        // the service knows it, never a silent "en".
        QTest::newRow("norwegian") << 20 << "nor" << "en" << "nor" << "nor";
        QTest::newRow("swedish") << 21 << "swe" << "en" << "swe" << "swe";
        QTest::newRow("esperanto") << 89 << "epo" << "en" << "epo" << "epo";
        QTest::newRow("khmer: no service code") << 49 << "hkm" << "en" << "" << "";
        QTest::newRow("out of range") << 90 << "unknown" << "en" << "" << "";
    }

    void languageCodes()
    {
        QFETCH(int, key);
        QFETCH(QString, catalogue);
        QFETCH(QString, table);
        QFETCH(QString, asTarget);
        QFETCH(QString, asSource);
        const auto language = TranslationService::Language(key);
        QCOMPARE(LanguageUtils::languageCode(language), catalogue);
        QCOMPARE(TranslationLanguages::codeFor(language), table);
        QCOMPARE(TranslationService::serviceCode(language, false), asTarget);
        QCOMPARE(TranslationService::serviceCode(language, true), asSource);
    }

    // ------------------------------------------------------- cloud client --

    // The body carries the chosen codes for every provider, and the reply's
    // tasks come translated first, failed after, in reply order.
    void batchRequestAndTasks_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("baidu auto→en") << "baidu" << 0 << 3 << "auto" << "en";
        QTest::newRow("baidu zh→jp") << "baidu" << 1 << 4 << "zh" << "jp";
        QTest::newRow("google auto→jp") << "google" << 0 << 4 << "auto" << "jp";
        QTest::newRow("microsoft jp→swe") << "microsoft" << 4 << 21 << "jp" << "swe";
    }

    void batchRequestAndTasks()
    {
        QFETCH(QString, provider);
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QList<qint64> ids;
        const qint64 category = cloudCategory({"你好", "[[dev:fail]] 退款", "谢谢"}, &ids);
        TranslationService service;
        QSignalSpy done(&service, &TranslationService::translationCompleted);
        QSignalSpy progress(&service, &TranslationService::translationProgress);
        QVERIFY(service.translateScriptsBatch(int(category), {int(ids[0]), int(ids[1])}, {"你好", "退款"},
                                              TranslationService::Language(source),
                                              TranslationService::Language(target), provider));
        QVERIFY(done.wait(10000));
        const QJsonObject body = lastBatchBody();
        QCOMPARE(body, (QJsonObject{{"category_id", category}, {"from", from}, {"to", to},
                                    {"provider", provider}, {"format", "text"}}));
        const auto tasks = done.first().first().value<QList<TranslationService::TranslationTask>>();
        QCOMPARE(tasks.size(), 3);
        QCOMPARE(tasks[0].scriptId, int(ids[0]));
        QCOMPARE(tasks[0].originalText, QStringLiteral("你好"));
        QVERIFY(tasks[0].success);
        QCOMPARE(tasks[1].scriptId, int(ids[2]));
        QCOMPARE(tasks[1].originalText, QString());   // not handed in
        QCOMPARE(tasks[2].scriptId, int(ids[1]));
        QVERIFY(!tasks[2].success);
        QCOMPARE(tasks[2].error, QStringLiteral("模拟翻译失败"));
        QCOMPARE(progress.first(), (QList<QVariant>{0, 2}));
        QCOMPARE(progress.last(), (QList<QVariant>{3, 3}));
    }

    // Nothing is sent for counts that differ or a language without a code.
    void refusedBeforeSending()
    {
        TranslationService service;
        QSignalSpy errors(&service, &TranslationService::translationError);
        QCOMPARE(service.translateScriptsBatch(1, {1, 2, 3}, {"a", "b"}, TranslationService::Auto,
                                               TranslationService::English, "baidu"),
                 ApiManager::RequestId(0));
        QCOMPARE(errors.takeFirst().first().toString(), QStringLiteral("脚本ID和内容数量不匹配"));
        QCOMPARE(service.translateScriptsBatch(1, {1}, {"a"}, TranslationService::Auto, TranslationService::Khmer,
                                               "baidu"),
                 ApiManager::RequestId(0));
        QVERIFY(errors.takeFirst().first().toString().contains(LanguageUtils::languageName(TranslationService::Khmer)));
        QCOMPARE(service.lastErrorKind(), TranslationService::RequestError);
        QVERIFY(requestsTo(m_server, "POST", kBatchPath).isEmpty());

        // A failure without a text of its own.
        service.onCloudBatchTranslationReceived(502, QJsonObject(), QString(), {}, {});
        QCOMPARE(errors.takeFirst().first().toString(), QStringLiteral("云端翻译服务异常"));
        QCOMPARE(service.lastErrorKind(), TranslationService::ServiceError);
    }

    // Two batches in flight: each takes its own reply, although the first
    // request is answered last.
    void repliesMatchTheirRequest()
    {
        QList<qint64> idsA, idsB;
        const qint64 a = cloudCategory({"你好"}, &idsA);
        const qint64 b = cloudCategory({"谢谢"}, &idsB);
        QVERIFY(m_server.injectFault(kBatchPath, "delay", {{"delay_ms", 1500}, {"count", 1}}));
        TranslationService first, second;
        QSignalSpy firstDone(&first, &TranslationService::translationCompleted);
        QSignalSpy secondDone(&second, &TranslationService::translationCompleted);
        first.translateScriptsBatch(int(a), {int(idsA[0])}, {"你好"}, TranslationService::Auto,
                                    TranslationService::English, "baidu");
        QTRY_COMPARE_WITH_TIMEOUT(batchNotes(), QStringList{"fault:delay"}, 10000);   // the first one is held
        second.translateScriptsBatch(int(b), {int(idsB[0])}, {"谢谢"}, TranslationService::Auto,
                                     TranslationService::English, "baidu");
        QTRY_COMPARE_WITH_TIMEOUT(secondDone.size(), 1, 15000);
        QCOMPARE(firstDone.size(), 0);   // still held by the delay
        QTRY_COMPARE_WITH_TIMEOUT(firstDone.size(), 1, 15000);
        QCOMPARE(batchNotes(), (QStringList{"fault:delay", QString()}));
        const auto tasksA = firstDone.first().first().value<QList<TranslationService::TranslationTask>>();
        const auto tasksB = secondDone.first().first().value<QList<TranslationService::TranslationTask>>();
        QCOMPARE(tasksA.value(0).scriptId, int(idsA[0]));
        QCOMPARE(tasksA.value(0).translatedText, QStringLiteral("Hello"));
        QCOMPARE(tasksB.value(0).scriptId, int(idsB[0]));
        QCOMPARE(tasksB.value(0).translatedText, QStringLiteral("Thank you"));
    }

    // Provider credentials are read only through the local secret protection.
    void providerKeysNeedTheSecretStore()
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                           QStringLiteral("settings"));
        settings.setValue("translation/deepseek/apiKey", "plain-key");
        settings.sync();
        QCOMPARE(TranslationService::secretSetting("translation/deepseek/apiKey"), QString());
        TranslationService plain;
        QVERIFY(!plain.isConfigured());
        settings.setValue("translation/deepseek/apiKey", encryptLocalSecret("sealed-key"));
        settings.setValue("translation/deepseek/apiKeyFormat", localSecretFormat());
        settings.sync();
        QCOMPARE(TranslationService::secretSetting("translation/deepseek/apiKey"), QStringLiteral("sealed-key"));
        TranslationService sealed;
        QVERIFY(sealed.isConfigured());
        QCOMPARE(sealed.providerKind(), 2);
        settings.remove("translation");
    }

    // ------------------------------------------------ category translation --

    // Two scripts translated, one failed: only the translated scripts' text,
    // content items and update time change; the chosen target is what was
    // sent, and the result names the script left untranslated.
    void translatesCategoryAndWritesBack()
    {
        const QStringList texts{"你好，亲", "欢迎光临 shop", "请稍等"};
        QList<qint64> ids;
        const qint64 cloud = cloudCategory(texts, &ids);
        m_server.request("POST", "/__test/translation/config", toJson({{"fail_ids", QJsonArray{ids[2]}}}));
        const Category category = localCategory(cloud, texts, ids);
        const QStringList before = rowsOf(category.id);

        TranslationManager manager(hostFor(category));
        QSignalSpy completed(&manager, &TranslationManager::translationCompleted);
        m_prompts.drive = startWith(QStringLiteral("jp"));
        manager.translateCategory();
        QCOMPARE(completed.size(), 1);
        QCOMPARE(completed.first().first().toString(), QStringLiteral("翻译完成！成功翻译了 2 条话术"));
        QCOMPARE(m_prompts.lastResult, int(QDialog::Accepted));
        QCOMPARE(m_prompts.boxes.size(), 1);
        QCOMPARE(m_prompts.boxes[0].kind, TranslationPrompts::Warning);
        QCOMPARE(m_prompts.boxes[0].title, QStringLiteral("部分话术未翻译"));
        QCOMPARE(m_prompts.boxes[0].text, QStringLiteral("已翻译 2 条话术。\n以下 1 条话术未翻译，保持原文：\n• 标题2"));
        QCOMPARE(lastBatchBody().value("to").toString(), QStringLiteral("jp"));
        QCOMPARE(lastBatchBody().value("category_id").toInteger(), cloud);

        const QStringList after = rowsOf(category.id);
        QCOMPARE(after.size(), 3);
        QCOMPARE(column(after[0], "plain_content"), QStringLiteral("こんにちは，お客様"));
        QCOMPARE(column(after[1], "plain_content"), QStringLiteral("いらっしゃいませ ‹shop›"));
        QCOMPARE(column(after[0], "json_data"), compact(textItems(QStringLiteral("こんにちは，お客様"))));
        QCOMPARE(after[2], before[2]);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(column(after[i], "updated_at") != column(before[i], "updated_at"));
            const QStringList a = after[i].split('|'), b = before[i].split('|');
            for (int c = 0; c < a.size(); ++c) {
                const QString name = a[c].section('=', 0, 0);
                if (name != "plain_content" && name != "json_data" && name != "updated_at")
                    QCOMPARE(a[c], b[c]);
            }
        }
    }

    // A reply naming scripts of another category changes nothing here.
    void replyForAnotherCategoryChangesNothing()
    {
        QList<qint64> ids, otherIds;
        const qint64 cloud = cloudCategory({"你好"}, &ids);
        const qint64 other = cloudCategory({"谢谢", "再见"}, &otherIds);
        m_server.request("POST", "/__test/translation/config", toJson({{"answer_category", other}}));
        const Category category = localCategory(cloud, {"你好"}, ids);
        const QStringList before = rowsOf(category.id);
        TranslationManager manager(hostFor(category));
        QSignalSpy completed(&manager, &TranslationManager::translationCompleted);
        m_prompts.drive = startWith();
        manager.translateCategory();
        QCOMPARE(completed.size(), 0);
        QCOMPARE(m_prompts.lastResult, int(QDialog::Rejected));
        QCOMPARE(m_prompts.boxes.size(), 1);
        QCOMPARE(m_prompts.boxes[0].text, QStringLiteral("翻译失败：云端没有返回本分类话术的译文"));
        QCOMPARE(rowsOf(category.id), before);
    }

    // Service errors reach the user as the mapped texts; nothing changes.
    void errorBoxesShowMappedTexts_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("options");
        QTest::addColumn<QString>("text");
        QTest::newRow("expired login (401)")
            << "status" << QJsonObject{{"status", 401}} << "翻译失败：认证过期，请重新登录后再试";
        QTest::newRow("connection closed") << "close" << QJsonObject{} << "翻译失败：网络连接异常，请检查网络连接后重试";
        QTest::newRow("server error with text")
            << "status" << QJsonObject{{"status", 500}, {"body", QJsonObject{{"code", 500}, {"msg", "翻译引擎繁忙"}}}}
            << "翻译引擎繁忙";
        // Replies of HTTP 200 that carry no translation are failures, not
        // "0 translated".
        const QString garbled = QStringLiteral("云端翻译服务返回的内容无法识别");
        QTest::newRow("business code 0")
            << "status" << QJsonObject{{"status", 200}, {"body", QJsonObject{{"code", 0}, {"msg", "翻译额度已用完"}}}}
            << "翻译额度已用完";
        QTest::newRow("business code 0 without text")
            << "status" << QJsonObject{{"status", 200}, {"body", QJsonObject{{"code", 0}, {"data", QJsonObject{}}}}}
            << "云端翻译服务异常";
        QTest::newRow("not JSON") << "nonjson" << QJsonObject{} << garbled;
        QTest::newRow("empty body") << "empty" << QJsonObject{} << garbled;
        QTest::newRow("data not an object")
            << "status" << QJsonObject{{"status", 200}, {"body", QJsonObject{{"code", 200}, {"data", QJsonArray{}}}}}
            << garbled;
        QTest::newRow("lists of another type")
            << "status"
            << QJsonObject{{"status", 200},
                           {"body", QJsonObject{{"code", 200},
                                                {"data", QJsonObject{{"translated_scripts", QJsonObject{}}}}}}}
            << garbled;
    }

    void errorBoxesShowMappedTexts()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, options);
        QFETCH(QString, text);
        QList<qint64> ids;
        const qint64 cloud = cloudCategory({"你好"}, &ids);
        const Category category = localCategory(cloud, {"你好"}, ids);
        const QStringList before = rowsOf(category.id);
        options.insert("count", -1);   // retries meet the fault too
        QVERIFY(m_server.injectFault(kBatchPath, action, options));
        TranslationManager manager(hostFor(category));
        m_prompts.drive = startWith();
        manager.translateCategory();
        QCOMPARE(m_prompts.lastResult, int(QDialog::Rejected));
        QCOMPARE(m_prompts.boxes.size(), 1);
        QCOMPARE(m_prompts.boxes[0].kind, TranslationPrompts::Critical);
        QCOMPARE(m_prompts.boxes[0].title, QStringLiteral("翻译错误"));
        QCOMPARE(m_prompts.boxes[0].text, text);
        QCOMPARE(rowsOf(category.id), before);
        QVERIFY(!batchNotes().isEmpty());
        for (const QString &note : batchNotes())
            QCOMPARE(note, QStringLiteral("fault:%1").arg(action));
    }

    // A team member under "team_only" is refused before anything is asked,
    // and the service refuses such a member too.
    void teamOnlyMemberIsRefused()
    {
        const Account owner = m_fx->account(QStringLiteral("owner"), QStringLiteral("team"));
        const Account member = m_fx->account(QStringLiteral("member"));
        QVERIFY(m_fx->team(owner, {member}, QStringLiteral("team_only")) > 0);
        const auto context = m_fx->call(member, "GET", QStringLiteral("/api/v1/subscriptions/current"));
        CloudService::instance()->parseAccountContext(context.json().value("data").toObject());
        QVERIFY(CloudService::instance()->isTeamOnlyMember());

        Category category;
        category.id = 1;
        category.cloudId = 1;
        TranslationManager::Host host = hostFor(category);
        host.isTeamOnlyMember = [] { return CloudService::instance()->isTeamOnlyMember(); };
        TranslationManager manager(host);
        manager.translateCategory();
        QCOMPARE(m_prompts.dialogs, 0);
        QCOMPARE(m_prompts.boxes.size(), 1);
        QCOMPARE(m_prompts.boxes[0].kind, TranslationPrompts::Information);
        QCOMPARE(m_prompts.boxes[0].text, QStringLiteral("您当前处于团队同步模式，无法使用一键翻译功能。"));
        CloudService::instance()->parseAccountContext(QJsonObject());

        ApiManager::instance()->setAuthToken(member.token);
        TranslationService service;
        QSignalSpy errors(&service, &TranslationService::translationError);
        service.translateCategory(1, {}, {}, "auto", "en", "baidu");
        QVERIFY(errors.wait(10000));
        QCOMPARE(errors.first().first().toString(), QStringLiteral("您当前处于团队同步模式，无法使用一键翻译功能"));
        QVERIFY(requestsTo(m_server, "POST", kBatchPath).size() == 1);
    }

    // A category that is not in the cloud yet sends nothing.
    void noCloudIdNoRequest()
    {
        const Category category = localCategory(0, {"你好"}, {0});
        TranslationManager manager(hostFor(category));
        m_prompts.drive = startWith();
        manager.translateCategory();
        QCOMPARE(m_prompts.lastResult, int(QDialog::Rejected));
        QCOMPARE(m_prompts.boxes.size(), 1);
        QCOMPARE(m_prompts.boxes[0].text, QStringLiteral("分类尚未同步到云端，无法进行翻译"));
        QVERIFY(requestsTo(m_server, "POST", kBatchPath).isEmpty());

        // No category, or an empty one: no dialog either.
        Category none;
        TranslationManager noCategory(hostFor(none));
        noCategory.translateCategory();
        QCOMPARE(m_prompts.boxes.last().text, QStringLiteral("请先选择一个分类"));
        QCOMPARE(m_prompts.dialogs, 1);
    }

    // Closing the dialog while the request runs cancels the run: the reply
    // that arrives later changes nothing and shows nothing.
    void closingTheDialogCancels()
    {
        QList<qint64> ids;
        const qint64 cloud = cloudCategory({"谢谢"}, &ids);
        const Category category = localCategory(cloud, {"谢谢"}, ids);
        const QStringList before = rowsOf(category.id);
        QVERIFY(m_server.injectFault(kBatchPath, "delay", {{"delay_ms", 800}, {"count", 1}}));
        TranslationManager manager(hostFor(category));
        QSignalSpy completed(&manager, &TranslationManager::translationCompleted);
        QSignalSpy replies(ApiManager::instance(), &ApiManager::requestFinished);
        m_prompts.drive = [this](TranslationDialog *dialog) {
            QVERIFY(runUntil([dialog] { return !dialog->selectedService().isEmpty(); }));
            dialog->okButton()->click();
            QVERIFY(dialog->isTranslating());
            dialog->reject();   // the window's close button
        };
        manager.translateCategory();
        QCOMPARE(m_prompts.lastResult, int(QDialog::Rejected));
        const auto batchAnswered = [&] {
            for (const QList<QVariant> &args : replies)
                if (args.first().value<ApiManager::ApiEndpoint>() == ApiManager::TranslateScripts)
                    return true;
            return false;
        };
        QVERIFY(runUntil(batchAnswered));
        m_fake.advance(2000);
        QCoreApplication::processEvents();
        QCOMPARE(batchNotes(), QStringList{"fault:delay"});
        QCOMPARE(completed.size(), 0);
        QVERIFY(m_prompts.boxes.isEmpty());
        QCOMPARE(rowsOf(category.id), before);
    }

    // A category is written whole or not at all: a store failure at its
    // third script leaves the first two as they were.
    void categoryIsWrittenWholeOrNotAtAll()
    {
        const QStringList texts{"你好", "谢谢", "再见"};
        QList<qint64> ids;
        const Category category = syncedCategory(texts, &ids);
        const QStringList before = rowsOf(category.id);
        const int third = sql::scalar(QStringLiteral("SELECT MAX(id) FROM scripts")).toInt();
        sql::exec("trigger", QStringLiteral("CREATE TEMP TRIGGER fail_third BEFORE UPDATE ON scripts "
                                            "WHEN NEW.id = %1 BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                                 .arg(third));
        TranslationManager manager(hostFor(category));
        QSignalSpy completed(&manager, &TranslationManager::translationCompleted);
        m_prompts.drive = startWith();
        manager.translateCategory();
        sql::exec("untrigger", QStringLiteral("DROP TRIGGER temp.fail_third"));
        QCOMPARE(completed.size(), 0);
        QCOMPARE(m_prompts.lastResult, int(QDialog::Rejected));
        QCOMPARE(m_prompts.boxes.size(), 1);
        QCOMPARE(m_prompts.boxes[0].text, QStringLiteral("译文保存失败，话术保持原样"));
        QCOMPARE(rowsOf(category.id), before);

        // Without the failure all three change together.
        m_prompts.boxes.clear();
        manager.translateCategory();
        QCOMPARE(completed.size(), 1);
        const QStringList after = rowsOf(category.id);
        QCOMPARE(column(after[0], "plain_content"), QStringLiteral("Hello"));
        QCOMPARE(column(after[2], "plain_content"), QStringLiteral("Goodbye"));
    }

    // A local edit the cloud has not taken yet is never replaced by a
    // translation of the cloud's older text: such a category is not sent,
    // and an edit made while the request runs keeps the translation out.
    void localEditsAreNotOverwritten()
    {
        const QStringList texts{"你好", "谢谢"};
        QList<qint64> ids;
        const Category category = syncedCategory(texts, &ids);
        const int first = sql::scalar(QStringLiteral("SELECT MIN(id) FROM scripts WHERE category_id = %1")
                                          .arg(category.id)).toInt();
        sql::exec("edit", QStringLiteral("UPDATE scripts SET plain_content = '你好呀', json_data = ? WHERE id = ?"),
                  {compact(textItems(QStringLiteral("你好呀"))), first});
        QVERIFY(PendingScriptUploads::record(sql::mainDb(), first, QString()));
        const QStringList edited = rowsOf(category.id);
        TranslationManager manager(hostFor(category));
        QSignalSpy completed(&manager, &TranslationManager::translationCompleted);
        m_prompts.drive = startWith();
        manager.translateCategory();
        QCOMPARE(m_prompts.boxes.size(), 1);
        QCOMPARE(m_prompts.boxes[0].text, QStringLiteral("本分类有 1 条话术的修改尚未上传到云端，请等同步完成后再翻译"));
        QVERIFY(requestsTo(m_server, "POST", kBatchPath).isEmpty());
        QCOMPARE(rowsOf(category.id), edited);
        QVERIFY(PendingScriptUploads::clear(sql::mainDb(), first));

        // The cloud has the edit now; the user edits again during the request.
        m_server.request("POST", QStringLiteral("/__test/library/records"),
                         toJson({{"username", m_owner.name},
                                 {"ops", QJsonArray{QJsonObject{{"op", "update"}, {"type", "script"}, {"id", ids[0]},
                                                                {"fields", QJsonObject{{"plain_content", "你好呀"},
                                                                                       {"json_data", compact(textItems("你好呀"))}}}}}}}));
        QVERIFY(m_server.injectFault(kBatchPath, "delay", {{"delay_ms", 500}, {"count", 1}}));
        m_prompts.boxes.clear();
        m_prompts.drive = [this, first](TranslationDialog *dialog) {
            QVERIFY(runUntil([dialog] { return !dialog->selectedService().isEmpty(); }));
            QPointer<TranslationDialog> guard(dialog);
            dialog->okButton()->click();
            sql::exec("edit", QStringLiteral("UPDATE scripts SET plain_content = '你好啊' WHERE id = ?"), {first});
            QVERIFY(runUntil([guard] { return !guard || !guard->isVisible(); }));
        };
        manager.translateCategory();
        QCOMPARE(batchNotes(), QStringList{"fault:delay"});
        QCOMPARE(completed.size(), 0);
        QCOMPARE(m_prompts.boxes.size(), 1);
        QCOMPARE(m_prompts.boxes[0].text, QStringLiteral("翻译期间话术被修改过，译文未保存，请重新翻译"));
        const QStringList after = rowsOf(category.id);
        QCOMPARE(column(after[0], "plain_content"), QStringLiteral("你好啊"));
        QCOMPARE(column(after[1], "plain_content"), QStringLiteral("谢谢"));
    }

    // Content items that are empty, or that say something else than the
    // translated text, or that lose a picture, are refused; the script keeps
    // its text. A reply of nothing but such items is a failure.
    void translationsThatDoNotFitAreRefused()
    {
        const QStringList texts{"你好", "谢谢", "再见"};
        QList<qint64> ids;
        const Category category = syncedCategory(texts, &ids);
        const QStringList before = rowsOf(category.id);
        const auto item = [](qint64 id, const QString &text, const QJsonArray &items) {
            return QJsonObject{{"id", id}, {"plain_content", text}, {"json_data", compact(items)}};
        };
        const QJsonObject emptyItems = item(ids[0], "Hello", QJsonArray{});
        const QJsonObject otherText = item(ids[1], "Thank you", textItems("Goodbye"));
        const QJsonObject good = item(ids[2], "Goodbye", textItems("Goodbye"));
        answerBatchWith({{"code", 200}, {"data", QJsonObject{{"translated_scripts", QJsonArray{emptyItems, otherText, good}},
                                                              {"failed_scripts", QJsonArray{}}}}});
        TranslationManager manager(hostFor(category));
        QSignalSpy completed(&manager, &TranslationManager::translationCompleted);
        m_prompts.drive = startWith();
        manager.translateCategory();
        QCOMPARE(completed.size(), 1);
        QCOMPARE(completed.first().first().toString(), QStringLiteral("翻译完成！成功翻译了 1 条话术"));
        QCOMPARE(m_prompts.boxes.size(), 1);
        QVERIFY(m_prompts.boxes[0].text.endsWith(QStringLiteral("\n• 标题0\n• 标题1")));
        QStringList after = rowsOf(category.id);
        QCOMPARE(after[0], before[0]);
        QCOMPARE(after[1], before[1]);
        QCOMPARE(column(after[2], "plain_content"), QStringLiteral("Goodbye"));

        m_server.clearFaults();
        const QJsonObject withPicture = item(ids[2], "Bye", QJsonArray{QJsonObject{{"type", 1}, {"value", "Bye"}},
                                                                       QJsonObject{{"type", 2}, {"value", "x.png"}}});
        answerBatchWith({{"code", 200}, {"data", QJsonObject{{"translated_scripts", QJsonArray{emptyItems, withPicture}}}}});
        m_prompts.boxes.clear();
        manager.translateCategory();
        QCOMPARE(completed.size(), 1);
        QCOMPARE(m_prompts.boxes.size(), 1);
        QCOMPARE(m_prompts.boxes[0].text, QStringLiteral("翻译失败：云端返回的译文与话术内容不符，话术保持原样"));
        QCOMPARE(rowsOf(category.id), after);
    }

    // ---------------------------------------------- dialog and settings page --

    void dialogListsEnabledProviders()
    {
        m_server.request("POST", "/__test/translation/config",
                         toJson({{"providers", QJsonObject{{"microsoft", QJsonObject{{"name", "微软"}, {"enabled", true}}},
                                                          {"baidu", QJsonObject{{"name", "百度"}, {"enabled", "TRUE"}}},
                                                          {"google", QJsonObject{{"name", "谷歌"}, {"enabled", 1}}}}}}));
        TranslationDialog dialog(QStringLiteral("售前"), 5);
        dialog.show();
        QVERIFY(runUntil([&] { return !dialog.selectedService().isEmpty(); }));
        QCOMPARE(dialog.serviceCombo()->count(), 2);
        QCOMPARE(dialog.serviceCombo()->itemData(0).toString(), QStringLiteral("baidu"));
        QCOMPARE(dialog.serviceCombo()->itemData(1).toString(), QStringLiteral("microsoft"));
        QVERIFY(dialog.okButton()->isEnabled());

        dialog.onTranslationProgress(2, 5);
        QCOMPARE(dialog.floatingStatusLabel()->text(), QStringLiteral("正在翻译中... (2/5)"));
        dialog.onTranslationProgress(5, 5);
        QCOMPARE(dialog.floatingStatusLabel()->text(), QStringLiteral("翻译完成！"));
        QVERIFY(dialog.floatingStatusLabel()->isVisible());
        m_fake.advance(3000);
        QVERIFY(!dialog.floatingStatusLabel()->isVisible());

        // One start only.
        QSignalSpy started(&dialog, &TranslationDialog::startTranslation);
        dialog.okButton()->click();
        dialog.okButton()->click();
        QCOMPARE(started.size(), 1);

        m_server.injectFault(kProvidersPath, "status", {{"status", 500}});
        TranslationDialog failed(QStringLiteral("售前"), 1);
        QSignalSpy loaded(&failed, &TranslationDialog::providersLoaded);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(failed.serviceCombo()->count(), 1);
        QCOMPARE(failed.serviceCombo()->itemText(0), QStringLiteral("无可用翻译服务"));
        QVERIFY(!failed.okButton()->isEnabled());
        QCOMPARE(failed.okButton()->text(), QStringLiteral("无可用服务"));
    }

    void settingsPageShowsProviders()
    {
        // The settings window's translation entry hosts the page.
        {
            SettingsDialog dialog(nullptr, nullptr, nullptr);
            dialog.show();
            dialog.setCurrentCategory(SettingsDialog::Translation);
            auto *hosted = qobject_cast<TranslationServiceSettings *>(dialog.page(SettingsDialog::Translation));
            QVERIFY(hosted);
            QVERIFY(hosted->providersRequested());
            QTRY_COMPARE(requestsTo(m_server, "GET", kProvidersPath).size(), 1);
        }
        m_server.clearRequestLog();

        TranslationServiceSettings page;
        QSignalSpy shown(&page, &TranslationServiceSettings::providersShown);
        page.show();
        QVERIFY(shown.wait(10000));
        QCOMPARE(page.providerCheckBoxes().keys(), (QStringList{"baidu", "deepseek", "google", "microsoft"}));
        QVERIFY(page.providerCheckBoxes().value("baidu")->isChecked());
        QVERIFY(!page.providerCheckBoxes().value("deepseek")->isChecked());
        QVERIFY(page.providerLabels().value("deepseek")->styleSheet().contains("#999"));
        for (QCheckBox *box : page.providerCheckBoxes())
            QVERIFY(!box->isEnabled());
        page.hide();
        page.show();
        QCoreApplication::processEvents();
        QCOMPARE(requestsTo(m_server, "GET", kProvidersPath).size(), 1);

        m_server.clearRequestLog();
        m_server.injectFault(kProvidersPath, "status", {{"status", 503}, {"count", -1}});
        TranslationServiceSettings offline;
        QSignalSpy offlineShown(&offline, &TranslationServiceSettings::providersShown);
        offline.show();
        QVERIFY(offlineShown.wait(15000));
        QCOMPARE(offline.providerLabels().value("baidu")->text(), QStringLiteral("百度翻译"));
        QCOMPARE(offline.providerCheckBoxes().size(), 3);
        for (QCheckBox *box : offline.providerCheckBoxes())
            QVERIFY(!box->isChecked());
        const QJsonArray asked = requestsTo(m_server, "GET", kProvidersPath);
        QVERIFY(!asked.isEmpty());
        for (const QJsonValue &entry : asked)
            QCOMPARE(entry.toObject().value("note").toString(), QStringLiteral("fault:status"));
    }

    // While a translation runs the cancel button is disabled, and it looks so.
    void disabledCancelLooksDisabled()
    {
        TranslationDialog dialog(QStringLiteral("售前"), 1);
        dialog.show();
        QVERIFY(runUntil([&] { return !dialog.selectedService().isEmpty(); }));
        const QImage idle = dialog.cancelButton()->grab().toImage();
        dialog.okButton()->click();
        QVERIFY(dialog.isTranslating());
        QVERIFY(!dialog.cancelButton()->isEnabled());
        QVERIFY(dialog.cancelButton()->grab().toImage() != idle);
    }

    // ------------------------------------------------------- batch planner --

    void planner_data()
    {
        QTest::addColumn<QList<int>>("lengths");
        QTest::addColumn<QList<int>>("batchSizes");
        QTest::newRow("ten-text cap") << QList<int>(25, 100) << QList<int>{10, 10, 5};
        QTest::newRow("character limit") << QList<int>{990, 990, 10} << QList<int>{2, 1};
        QTest::newRow("long first text taken") << QList<int>{1995, 5} << QList<int>{1, 1};
        QTest::newRow("2000 is one batch") << QList<int>{2000} << QList<int>{1};
    }

    void planner()
    {
        QFETCH(QList<int>, lengths);
        QFETCH(QList<int>, batchSizes);
        BatchTranslationOptimizer optimizer;
        QList<int> ids;
        QStringList texts;
        for (int i = 0; i < lengths.size(); ++i) {
            ids << i + 1;
            texts << QString(lengths[i], QLatin1Char('x'));
        }
        QList<int> sizes;
        for (const TranslationBatchItem &batch : optimizer.planBatches(ids, texts)) {
            sizes << int(batch.scriptIds.size());
            QCOMPARE(batch.combinedText, batch.texts.join(BatchTranslationOptimizer::kSeparator));
        }
        QCOMPARE(sizes, batchSizes);
    }

    void longTextIsSplitAtSentences()
    {
        BatchTranslationOptimizer optimizer;
        const QString sentence = QString(600, QLatin1Char('a'));
        const QString text = sentence + "。" + sentence + "!" + sentence + "？" + sentence + ".";
        QCOMPARE(text.size(), 2404);
        const auto batches = optimizer.planBatches({7}, {text});
        QCOMPARE(batches.size(), 2);
        QCOMPARE(batches[0].combinedText, sentence + sentence + sentence);
        QCOMPARE(batches[1].combinedText, sentence);
        QCOMPARE(batches[1].scriptIds, QList<int>{7});
    }

    void splitResponse_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("separator") << "a" + BatchTranslationOptimizer::kSeparator + "b" << 2 << QStringList{"a", "b"};
        QTest::newRow("lines") << "a\nb\n\nc" << 3 << QStringList{"a", "b", "c"};
        QTest::newRow("repeated") << "abc" << 2 << QStringList{"abc", "abc"};
        QTest::newRow("none") << "abc" << 0 << QStringList{};
    }

    void splitResponse()
    {
        QFETCH(QString, reply);
        QFETCH(int, count);
        QFETCH(QStringList, parts);
        QCOMPARE(BatchTranslationOptimizer::splitResponse(reply, count), parts);
    }

    // Three in flight, one per second; results are marked from the replies;
    // a batch that keeps failing is given up after three re-sends.
    void pacingResultsAndRetries()
    {
        BatchTranslationOptimizer optimizer;
        struct Sent {
            TranslationBatchItem batch;
            std::function<void(const QList<TranslationService::TranslationTask> &)> done;
            std::function<void(const QString &)> failed;
        };
        QList<Sent> sent;
        optimizer.setSender([&sent](const TranslationBatchItem &batch, TranslationService::Language, auto done,
                                    auto failed) { sent.append({batch, done, failed}); });
        QSignalSpy finished(&optimizer, &BatchTranslationOptimizer::batchCompleted);
        QList<int> ids;
        QStringList texts;
        for (int i = 0; i < 5; ++i) {
            ids << i + 1;
            texts << QString(1500, QLatin1Char('x'));   // one text per batch
        }
        optimizer.translateTexts(ids, texts, TranslationService::Japanese);
        QCOMPARE(sent.size(), 1);
        m_fake.advance(999);
        QCOMPARE(sent.size(), 1);
        m_fake.advance(1);
        QCOMPARE(sent.size(), 2);
        m_fake.advance(1000);
        QCOMPARE(sent.size(), 3);
        m_fake.advance(5000);
        QCOMPARE(sent.size(), 3);   // three in flight

        const auto sentFor = [&sent](int id) {
            int count = 0;
            for (const Sent &s : sent)
                count += s.batch.scriptIds == QList<int>{id} ? 1 : 0;
            return count;
        };
        const auto answer = [&sent](int id, bool success) {
            for (int i = int(sent.size()) - 1; i >= 0; --i) {
                if (sent[i].batch.scriptIds != QList<int>{id})
                    continue;
                if (!success) {
                    sent[i].failed(QStringLiteral("boom"));
                    return;
                }
                TranslationService::TranslationTask task;
                task.scriptId = id;
                task.success = true;
                task.translatedText = QStringLiteral("t%1").arg(id);
                sent[i].done({task});
                return;
            }
            QFAIL("batch not sent");
        };

        answer(1, true);
        QCOMPARE(optimizer.results()[0].translatedText, QStringLiteral("t1"));
        QVERIFY(optimizer.results()[0].processed);
        m_fake.advance(1000);
        QCOMPARE(sentFor(4), 1);
        answer(3, true);
        answer(4, true);
        m_fake.advance(1000);
        QCOMPARE(sentFor(5), 1);
        answer(5, true);

        // Batch 2 fails every time: sent again three times, then given up.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            answer(2, false);
            QCOMPARE(sentFor(2), attempt);
            m_fake.advance(1000);
            QCOMPARE(sentFor(2), attempt + 1);
        }
        QCOMPARE(finished.size(), 0);
        answer(2, false);
        m_fake.advance(5000);
        QCOMPARE(sentFor(2), 4);
        QCOMPARE(optimizer.failedBatches().size(), 1);
        QVERIFY(!optimizer.results()[1].success && optimizer.results()[1].processed);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!optimizer.isProcessing());
        QCOMPARE(optimizer.activeRequests(), 0);
    }
};

TIVRA_TEST_MAIN(TestTranslation)

#include "tst_translation.moc"
