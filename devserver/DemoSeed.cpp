// --seed-demo: a demo account with a small library, so that the program can
// be tried against the stand-in straight away. The password comes from
// TIVRA_DEMO_PASSWORD, else a random one is made and printed once.

#include "Accounts.h"
#include "DevServer.h"
#include "LibraryStore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>

namespace {

QString randomPassword()
{
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    for (int i = 0; i < 12; ++i)
        password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
    return password;
}

QString textContent(const QString &text)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("type"), 1}, {QStringLiteral("value"), text}}})
            .toJson(QJsonDocument::Compact));
}

void seedDemo(devserver::DevServer &server)
{
    const QString login = QStringLiteral("demo");
    if (server.accounts().findUser(login).id > 0) {
        std::printf("demo account: %s (already present)\n", qPrintable(login));
        std::fflush(stdout);
        return;
    }
    QString password = qEnvironmentVariable("TIVRA_DEMO_PASSWORD");
    const bool generated = password.isEmpty();
    if (generated)
        password = randomPassword();
    QString error;
    const devserver::User user = server.accounts().createUser(login, password, QStringLiteral("demo@example.com"),
                                                              QString(), QStringLiteral("演示账号"), &error);
    if (user.id <= 0) {
        std::fprintf(stderr, "tivra-devserver: demo account not created: %s\n", qPrintable(error));
        return;
    }

    auto &store = devserver::LibraryStore::forServer(server);
    using Store = devserver::LibraryStore;
    const qint64 group = store.create(Store::Group, user.id, 0, {{"name", QStringLiteral("默认分组")}}, &error);
    const struct {
        const char *category;
        const char *color;
        QList<QPair<QString, QString>> scripts;
    } library[] = {
        {"售前咨询", "#4D6BFE",
         {{QStringLiteral("欢迎语"), QStringLiteral("您好，欢迎光临本店，请问有什么可以帮您？")},
          {QStringLiteral("发货时间"), QStringLiteral("下单后48小时内发货，节假日顺延。")}}},
        {"售后服务", "#67C23A",
         {{QStringLiteral("退换货"), QStringLiteral("收到商品7天内可申请无理由退换货，请保持商品完好。")},
          {QStringLiteral("致歉"), QStringLiteral("非常抱歉给您带来不便，我们马上为您处理。")}}},
    };
    for (const auto &entry : library) {
        const qint64 category = store.create(Store::Category, user.id, 0,
                                             {{"name", QString::fromUtf8(entry.category)},
                                              {"color", QString::fromLatin1(entry.color)},
                                              {"group_id", group}},
                                             &error);
        for (const auto &script : entry.scripts) {
            store.create(Store::Script, user.id, 0,
                         {{"title", script.first},
                          {"plain_content", script.second},
                          {"json_data", textContent(script.second)},
                          {"category_id", category}},
                         &error);
        }
    }
    if (generated)
        std::printf("demo account: %s / %s\n", qPrintable(login), qPrintable(password));
    else
        std::printf("demo account: %s (password from TIVRA_DEMO_PASSWORD)\n", qPrintable(login));
    std::fflush(stdout);
}

void setupDemoSeed(devserver::DevServer &server)
{
    if (!qApp || !qApp->property("seedDemo").toBool())
        return;
    // After every module has created its tables.
    QTimer::singleShot(0, qApp, [&server]() { seedDemo(server); });
}

} // namespace

DEVSERVER_MODULE("demo-seed", setupDemoSeed);
