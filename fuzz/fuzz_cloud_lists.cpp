// The full download's list replies (category groups, categories, scripts) as
// the downloader writes them: the list of each reply body, then every record
// through the shared record readers and row writers into a store, in one
// transaction that is rolled back afterwards.
// Input: groups reply NUL categories reply NUL scripts reply.

#include "cloud/sync/CloudDownloaderRecords.h"
#include "cloud/sync/CloudLibraryRows.h"
#include "storage/DatabaseManager.h"
#include "support/FuzzSupport.h"

#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>

using namespace CloudRecords;

namespace {

// The list of a reply: data.data as an array; false when the reply has none.
bool readList(const QByteArray &body, QJsonArray *items)
{
    const QJsonObject envelope = QJsonDocument::fromJson(body).object();
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    if (!data.isObject() || !data.toObject().value(QStringLiteral("data")).isArray())
        return false;
    *items = data.toObject().value(QStringLiteral("data")).toArray();
    return true;
}

void writeGroups(StatementCache &cache, const QJsonArray &groups)
{
    const GroupWriteLines lines{"update failed", "adopt failed", "insert failed"};
    for (int i = 0; i < groups.size(); ++i)
        writeCategoryGroup(cache, objectAt(groups, i), lines);
}

bool writeCategories(StatementCache &cache, const QJsonArray &categories)
{
    for (int i = 0; i < categories.size(); ++i) {
        const QJsonObject c = objectAt(categories, i);
        const int cloudId = toInt(c.value(QStringLiteral("id")));
        const QVariant name = toText(c.value(QStringLiteral("name")));
        const QVariant group = categoryGroupFor(cache, c, cloudId, name.toString(), "unmapped", "default failed");
        QString sqlError;
        if (!insertCategoryRow(cache, c, name, group, &sqlError))
            return false;   // the downloader abandons the whole write
    }
    return true;
}

bool writeScripts(const QSqlDatabase &db, StatementCache &cache, const QJsonArray &scripts)
{
    QHash<int, int> localCategory;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT id, cloud_id FROM categories WHERE cloud_id IS NOT NULL ORDER BY id ASC"))) {
        while (q.next()) {
            const int cloudId = q.value(1).toInt();
            if (!localCategory.contains(cloudId))
                localCategory.insert(cloudId, q.value(0).toInt());
        }
    }
    for (int i = 0; i < scripts.size(); ++i) {
        const QJsonObject s = objectAt(scripts, i);
        const int cloudCategoryId = toInt(s.value(QStringLiteral("category_id")));
        const auto found = localCategory.constFind(cloudCategoryId);
        if (found == localCategory.constEnd())
            continue;
        QString sqlError;
        if (!insertDownloadedScriptRow(cache, found.value(), scriptValues(s), toText(s.value(QStringLiteral("text_color"))),
                                       cloudCategoryId, &sqlError))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init();
    static const bool store = fuzzsupport::openUserStore(702);
    if (!store)
        abort();

    const QList<QByteArray> f = fuzzsupport::fields(fuzzsupport::bytes(data, size), 3);
    DatabaseManager *db = DatabaseManager::instance();
    if (!db->beginTransaction())
        abort();
    {
        StatementCache cache(db->database());
        QJsonArray list;
        if (readList(f.at(0), &list))
            writeGroups(cache, list);
        if (readList(f.at(1), &list))
            writeCategories(cache, list);
        if (readList(f.at(2), &list))
            writeScripts(db->database(), cache, list);
        // What the writers read back for a category refresh.
        (void)ensureDefaultGroup(cache, "default failed");
    }
    db->rollbackTransaction();
    return 0;
}
