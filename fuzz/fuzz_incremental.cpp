// The incremental change set as the client applies it: the reply body's
// "data" object through IncrementalProcessor into a store that holds a small
// library, in a transaction that is rolled back afterwards.
// Input: the reply body.

#include "cloud/sync/IncrementalProcessor.h"
#include "storage/DatabaseManager.h"
#include "support/FuzzSupport.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace {

// Rows with cloud ids 1..3 that a change set can update, move or delete.
void seedLibrary(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    const char *statements[] = {
        "INSERT INTO category_groups (name, sort_order, cloud_id) VALUES ('默认分组', 1, NULL)",
        "INSERT INTO category_groups (name, sort_order, cloud_id) VALUES ('组一', 2, 1)",
        "INSERT INTO categories (name, group_id, cloud_id) VALUES ('类一', 2, 1)",
        "INSERT INTO categories (name, group_id, cloud_id, team_id) VALUES ('类二', 2, 2, 5)",
        "INSERT INTO scripts (category_id, title, plain_content, cloud_id, cloud_category_id) VALUES (1, 's1', 'a', 1, 1)",
        "INSERT INTO scripts (category_id, title, plain_content, cloud_id, cloud_category_id) VALUES (2, 's2', 'b', 2, 2)",
        "INSERT INTO scripts (category_id, title, plain_content, cloud_id) VALUES (1, 'local', 'c', NULL)",
        "INSERT INTO frequent_phrases (cloud_id, content, sort_order) VALUES (1, '你好', 1)",
        "INSERT INTO frequent_phrases (cloud_id, content, sort_order) VALUES (0, '本地', 2)",
    };
    for (const char *sql : statements) {
        if (!q.exec(QString::fromUtf8(sql)))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init();
    static const bool store = fuzzsupport::openUserStore(703);
    if (!store)
        abort();

    const QJsonObject envelope = QJsonDocument::fromJson(fuzzsupport::bytes(data, size)).object();
    const QJsonValue payload = envelope.value(QStringLiteral("data"));
    const QJsonObject changeSet = payload.isObject() ? payload.toObject() : envelope;

    DatabaseManager *db = DatabaseManager::instance();
    if (!db->beginTransaction())
        abort();
    seedLibrary(db->database());
    IncrementalProcessor processor(db);
    (void)processor.processIncrementalData(changeSet);
    (void)processor.skippedRowCount();
    db->rollbackTransaction();
    return 0;
}
