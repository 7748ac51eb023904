#pragma once

// The category tests' rig: devserver accounts and teams, an account signed
// in through the program's own CloudService (whose account context decides
// the team rules), its library downloaded into the local store, a
// SyncService whose handlers write cloud first, and the category strip of a
// main window with the manager over it. Modal steps are answered by
// RecordingPrompts, which keeps what was asked.

#include "cloud/CloudService.h"
#include "cloud/sync/SyncService.h"
#include "core/ServerConfig.h"
#include "library/categories/CategoryGroupToolbarWidget.h"
#include "library/categories/CategoryManager.h"
#include "library/categories/CategoryPrompts.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "sync/SyncTestSupport.h"

#include <QAction>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>

#include <deque>
#include <functional>

namespace cattest {

using namespace synctest;

const QString kPassword = QStringLiteral("s3cret-pass");

// ---------------------------------------------------------------------------
// Modal steps answered at once

class RecordingPrompts : public CategoryPrompts {
public:
    QStringList shown;                 // "kind|title|text" of every box and tip
    std::deque<bool> questionAnswers;  // answers in order; Yes when none is left
    std::deque<QString> textAnswers;   // getText answers; cancel when none is left
    std::deque<QString> colorAnswers;  // chooseColor answers; cancel when none is left
    bool typedConfirmation = true;
    QString typedWord;                 // the word confirmByTyping asked for
    std::function<int(QDialog *)> dialogHandler;
    std::function<void(QMenu *)> menuHandler;

    void information(QWidget *, const QString &title, const QString &text) override { record("info", title, text); }
    void warning(QWidget *, const QString &title, const QString &text) override { record("warning", title, text); }
    bool question(QWidget *, const QString &title, const QString &text, const QIcon &) override
    {
        record("question", title, text);
        if (questionAnswers.empty())
            return true;
        const bool answer = questionAnswers.front();
        questionAnswers.pop_front();
        return answer;
    }
    QString getText(QWidget *, const QString &title, const QString &label, const QString &initial, bool *ok,
                    const QIcon &) override
    {
        record("text", title, label + QLatin1Char('=') + initial);
        *ok = !textAnswers.empty();
        if (!*ok)
            return QString();
        const QString answer = textAnswers.front();
        textAnswers.pop_front();
        return answer;
    }
    bool confirmByTyping(QWidget *, const QString &title, const QString &text, const QString &word,
                         const QString &yesCaption, const QIcon &) override
    {
        record("typed", title, text + QLatin1Char('|') + yesCaption);
        typedWord = word;
        return typedConfirmation;
    }
    bool chooseColor(QWidget *, const QString &title, const QString &initial, int mode, QString *chosen) override
    {
        record("color", title, initial + QLatin1Char('|') + QString::number(mode));
        if (colorAnswers.empty())
            return false;
        *chosen = colorAnswers.front();
        colorAnswers.pop_front();
        return true;
    }
    void floatingTip(QWidget *, const QString &text, int) override { record("tip", QString(), text); }
    void cursorToolTip(QWidget *, const QString &text, int) override { record("tooltip", QString(), text); }
    void execMenu(QMenu *menu, const QPoint &) override
    {
        if (menuHandler)
            menuHandler(menu);
    }
    int execDialog(QDialog *dialog) override { return dialogHandler ? dialogHandler(dialog) : QDialog::Rejected; }

    bool saw(const QString &kind, const QString &text) const
    {
        for (const QString &line : shown) {
            if (line.startsWith(kind + QLatin1Char('|')) && line.contains(text))
                return true;
        }
        return false;
    }

private:
    void record(const char *kind, const QString &title, const QString &text)
    {
        shown << QStringLiteral("%1|%2|%3").arg(QLatin1String(kind), title, text);
    }
};

class ScopedPrompts {
public:
    explicit ScopedPrompts(CategoryPrompts *prompts) { CategoryPrompts::setCurrent(prompts); }
    ~ScopedPrompts() { CategoryPrompts::setCurrent(nullptr); }
};

// ---------------------------------------------------------------------------
// Menus as tables

// The entries of a menu, submenus included: "text" -> "enabled|tooltip".
inline QMap<QString, QString> menuTable(const QMenu *menu, const QString &prefix = QString())
{
    QMap<QString, QString> table;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        const QString key = prefix + action->text();
        const QString tip = action->toolTip() == action->text() ? QString() : action->toolTip();
        table.insert(key, QStringLiteral("%1|%2").arg(action->isEnabled() ? "on" : "off", tip));
        if (action->menu())
            table.insert(menuTable(action->menu(), key + QStringLiteral("/")));
    }
    return table;
}

inline QAction *findAction(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction *inner = findAction(action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Cloud accounts and the signed-in device

struct Account {
    QString name;
    int id = 0;
};

class CategoryCloud {
public:
    tivra::test::DevServerProcess server;
    std::unique_ptr<SyncService> sync;
    Account signedIn;

    bool start()
    {
        if (!server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}))
            return false;
        ServerConfig::instance()->setCustomUrl(server.baseUrl());
        ApiManager *api = ApiManager::instance();
        api->setApiBaseUrl(server.baseUrl());
        // Failures are injected on purpose: a refused request is not repeated.
        api->setRetryEnabled(false);
        DeviceIdManager::instance()->storeDeviceId(kDevice);
        return true;
    }

    QJsonObject post(const QString &path, const QJsonObject &body) const
    {
        return server.request("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact)).json();
    }

    Account account(const QString &prefix, const QString &plan = QStringLiteral("personal"))
    {
        static int serial = 0;
        Account a;
        a.name = QStringLiteral("%1%2").arg(prefix).arg(++serial);
        a.id = post(QStringLiteral("/__test/accounts"), QJsonObject{{"username", a.name}, {"password", kPassword}})
                   .value("data")
                   .toObject()
                   .value("user_id")
                   .toInt();
        if (plan != QLatin1String("personal"))
            post(QStringLiteral("/__test/accounts/state"), QJsonObject{{"username", a.name}, {"plan", plan}});
        return a;
    }

    qint64 team(const Account &owner, const QList<Account> &members, const QString &policy)
    {
        QJsonArray names;
        for (const Account &m : members)
            names.append(m.name);
        return post(QStringLiteral("/__test/teams"), QJsonObject{{"owner", owner.name},
                                                                 {"name", QStringLiteral("团队") + owner.name},
                                                                 {"policy", policy},
                                                                 {"members", names}})
            .value("data")
            .toObject()
            .value("team_id")
            .toInteger();
    }

    // Records made in the cloud as another device would; their ids.
    QList<qint64> records(const Account &owner, const QJsonArray &ops) const
    {
        QList<qint64> ids;
        const QJsonObject reply = post(QStringLiteral("/__test/library/records"),
                                       QJsonObject{{"username", owner.name}, {"ops", ops}});
        for (const QJsonValue &v : reply.value("data").toObject().value("ids").toArray())
            ids << v.toVariant().toLongLong();
        return ids;
    }

    QString tokenOf(const Account &a, const QString &device = QStringLiteral("other-device")) const
    {
        return post(QStringLiteral("/__test/tokens"),
                    QJsonObject{{"username", a.name}, {"password", kPassword}, {"device_id", device}})
            .value("data")
            .toObject()
            .value("token")
            .toString();
    }

    // A request as another device of that account.
    QJsonObject callAs(const Account &a, const QByteArray &method, const QString &path, const QJsonObject &body) const
    {
        return server
            .request(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact),
                     {{"Authorization", "Bearer " + tokenOf(a).toLatin1()},
                      {"Content-Type", "application/json; charset=utf-8"}})
            .json();
    }

    // The account signed in on this device with its library downloaded.
    bool signIn(const Account &a)
    {
        sync.reset();
        CloudService *cloud = CloudService::instance();
        QSignalSpy ready(cloud, &CloudService::sessionReady);
        cloud->login(a.name, kPassword, false);
        if (!ready.wait(10000))
            return false;
        signedIn = a;
        if (!openEmptyLibrary(a.id))
            return false;
        sync = std::make_unique<SyncService>();
        sync->setDatabaseManager(DatabaseManager::instance());
        sync->setCloudService(cloud);
        return download();
    }

    bool download()
    {
        if (!openEmptyLibrary(signedIn.id))
            return false;
        CloudDownloader downloader;
        FakeImageDownloadService images;
        downloader.setApiManager(ApiManager::instance());
        downloader.setDatabaseManager(DatabaseManager::instance());
        downloader.setImageDownloadService(&images);
        const JobResult r = runJob(downloader, [&] { return downloader.startFullDownload(); });
        return r.completed == 1;
    }

    int logged(const QByteArray &method, const QString &path) const
    {
        int n = 0;
        for (const QJsonValue &entry : server.requestLog()) {
            const QJsonObject o = entry.toObject();
            if (o.value("method").toString() == QLatin1String(method) && o.value("path").toString() == path)
                ++n;
        }
        return n;
    }

    // The last logged request to path carries key with that text value.
    bool lastBodyHas(const QString &path, const QString &key, const QString &value) const
    {
        const QJsonArray log = server.requestLog();
        for (int i = log.size() - 1; i >= 0; --i) {
            const QJsonObject o = log.at(i).toObject();
            if (o.value("path").toString() == path) {
                const QJsonValue body = o.value("body");
                const QJsonObject json = body.isObject() ? body.toObject()
                                                         : QJsonDocument::fromJson(body.toString().toUtf8()).object();
                return json.value(key).toString() == value;
            }
        }
        return false;
    }

    // Requests that would change the library (everything but reads).
    int writes() const
    {
        int n = 0;
        for (const QJsonValue &entry : server.requestLog()) {
            const QJsonObject o = entry.toObject();
            const QString method = o.value("method").toString();
            const QString path = o.value("path").toString();
            if (method != QLatin1String("GET") && path.startsWith(QLatin1String("/api/v1/"))
                && !path.startsWith(QLatin1String("/api/v1/sessions")) && path != QLatin1String("/api/v1/sync/complete"))
                ++n;
        }
        return n;
    }

    QJsonArray cloudList(const Account &a, const QString &name) const
    {
        return server.request("GET", QStringLiteral("/__test/library?username=") + a.name)
            .json()
            .value("data")
            .toObject()
            .value(name)
            .toArray();
    }
};

inline QJsonObject create(const QString &type, const QJsonObject &fields, qint64 teamId = 0)
{
    QJsonObject o{{"op", "create"}, {"type", type}, {"fields", fields}};
    if (teamId > 0)
        o.insert("team_id", teamId);
    return o;
}

inline int localId(const QString &table, qint64 cloudId)
{
    return scalar(QStringLiteral("SELECT id FROM %1 WHERE cloud_id = ?").arg(table), {cloudId}).toInt();
}

// ---------------------------------------------------------------------------
// The category strip of a main window

class Strip {
public:
    QMainWindow window;
    MultiLineCategoryTabs *tabs = nullptr;
    CategoryGroupToolbarWidget *toolbar = nullptr;
    CategoryManager *manager = nullptr;

    explicit Strip(SyncService *sync)
    {
        window.setObjectName(QStringLiteral("MainWindow"));
        auto *central = new QWidget(&window);
        window.setCentralWidget(central);
        toolbar = new CategoryGroupToolbarWidget(central);
        toolbar->setObjectName(QStringLiteral("categoryGroupToolbarWidget"));
        tabs = new MultiLineCategoryTabs(central);
        tabs->move(0, 40);
        manager = new CategoryManager(nullptr, &window, &window);
        manager->setSyncService(sync);
        manager->setCategoryTabs(tabs);
        manager->setCategoryGroupToolbar(toolbar);
        window.resize(900, 500);
        window.show();
        manager->loadCategories();
    }

    QStringList tabTexts() const
    {
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabFullText(i);
        return texts;
    }

    QStringList displayedNames() const
    {
        QStringList names;
        for (const Category &c : manager->displayedCategories())
            names << c.name;
        return names;
    }

    int indexOf(const QString &name) const
    {
        return displayedNames().indexOf(name);
    }
};

} // namespace cattest
