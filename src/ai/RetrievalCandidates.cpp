#include "ai/RetrievalCandidates.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sys/stat.h>

#include <algorithm>

namespace retrieval {

namespace {


// What is kept for one store: the category versions it was read at and the
// rows.
struct Kept
{
    QString store;
    quint64 matcherGeneration = 0;  // of the dictionaries the rows were tokenised with
    QHash<int, qint64> versions;
    std::shared_ptr<const CandidateSnapshot> snapshot;
};

QMutex &keptMutex()
{
    static QMutex mutex;
    return mutex;
}

Kept &kept()
{
    static Kept value;
    return value;
}

// Names the store file and this very file: a file put in its place (a
// restored or recreated store) is another store even at the same path.
// Empty for a store that is not a file.
QString storeIdentity(const QSqlDatabase &db)
{
    const QString name = db.databaseName();
    if (name.isEmpty() || name == QLatin1String(":memory:") || name.startsWith(QLatin1String("file:")))
        return {};
    const QFileInfo info(name);
    struct stat st {};
    if (!info.isFile() || ::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1|%2|%3|%4")
        .arg(info.absoluteFilePath())
        .arg(quint64(st.st_dev))
        .arg(quint64(st.st_ino))
        .arg(info.birthTime().toMSecsSinceEpoch());
}

bool readVersions(const QSqlDatabase &db, QHash<int, qint64> *versions)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT category_id, version FROM script_category_versions")))
        return false;
    while (q.next())
        versions->insert(q.value(0).toInt(), q.value(1).toLongLong());
    return true;
}

using Categories = QHash<int, std::shared_ptr<const CategoryRows>>;

// Reads the candidate rows, all, those of one category or those of the
// categories in only, into rows by category; the phrasings a category had in
// previous (its rows read before, alive until the rows are finished) are not
// tokenised again.
bool readRows(const QSqlDatabase &db, int categoryId, QHash<int, std::shared_ptr<CategoryRows>> *byCategory,
              const Categories *previous = nullptr, const QSet<int> *only = nullptr)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A store without the phrasings index (its upgrade failed) is read
    // through the category index.
    if (!q.prepare(candidateSql(categoryId > 0)) && !(categoryId > 0 && q.prepare(categoryThroughTable()))) {
        qWarning().noquote() << "ScriptRetrievalProcessor: 查询失败:" << q.lastError().text();
        return false;
    }
    if (categoryId > 0)
        q.addBindValue(categoryId);
    if (!q.exec()) {
        qWarning().noquote() << "ScriptRetrievalProcessor: 查询失败:" << q.lastError().text();
        return false;
    }
    int lastCategory = 0;
    CategoryRows *rows = nullptr;
    const CategoryRows *before = nullptr;
    // Per category read: the row indexes of its rows read before, by id.
    QHash<int, QHash<int, int>> beforeIndexes;
    QHash<int, int> *beforeIndex = nullptr;
    while (q.next()) {
        const int category = q.value(0).toInt();
        if (only && !only->contains(category))
            continue;
        if (!rows || category != lastCategory) {
            std::shared_ptr<CategoryRows> &slot = (*byCategory)[category];
            before = nullptr;
            if (previous) {
                const auto found = previous->constFind(category);
                before = found != previous->cend() ? found->get() : nullptr;
            }
            if (!slot) {
                slot = std::make_shared<CategoryRows>();
                slot->prepared = NLPIntentMatcher::instance()->prepareKeywords();
                if (before) {
                    slot->prepared.reuse(&before->prepared);
                    QHash<int, int> &index = beforeIndexes[category];
                    index.reserve(qsizetype(before->rows.size()));
                    for (std::size_t i = 0; i < before->rows.size(); ++i)
                        index.insert(before->rows[i].id, int(i));
                }
            }
            beforeIndex = before ? &beforeIndexes[category] : nullptr;
            rows = slot.get();
            lastCategory = category;
        }
        const QString keywords = q.value(3).toString();
        CategoryRows::Row row;
        row.id = q.value(1).toInt();
        row.sortOrder = q.value(2).toInt();
        row.start = quint32(rows->text.size());
        row.length = quint32(keywords.size());
        const char16_t *chars = reinterpret_cast<const char16_t *>(keywords.utf16());
        rows->text.insert(rows->text.end(), chars, chars + keywords.size());
        rows->rows.push_back(row);
        // A row whose phrasings did not change keeps its tokens.
        const int unchanged = beforeIndex ? beforeIndex->value(row.id, -1) : -1;
        if (unchanged < 0 || before->keywords(before->rows[std::size_t(unchanged)]) != QStringView(keywords)
            || !rows->prepared.addUnchanged(unchanged))
            rows->prepared.add(keywords);
    }
    return true;
}

std::shared_ptr<const CandidateSnapshot> makeSnapshot(QHash<int, std::shared_ptr<const CategoryRows>> categories)
{
    auto snapshot = std::make_shared<CandidateSnapshot>();
    for (auto it = categories.cbegin(); it != categories.cend(); ++it) {
        if (it.value() && !it.value()->rows.empty()) {
            snapshot->categories.insert(it.key(), it.value());
            snapshot->rowCount += qsizetype(it.value()->rows.size());
        }
    }
    return snapshot;
}

// Every row, read afresh.
std::shared_ptr<const CandidateSnapshot> readAll(const QSqlDatabase &db)
{
    QHash<int, std::shared_ptr<CategoryRows>> read;
    if (!readRows(db, 0, &read))
        return nullptr;
    QHash<int, std::shared_ptr<const CategoryRows>> categories;
    for (auto it = read.begin(); it != read.end(); ++it) {
        it.value()->text.shrink_to_fit();
        it.value()->prepared.finish();
        categories.insert(it.key(), std::move(it.value()));
    }
    return makeSnapshot(std::move(categories));
}

} // namespace

QString candidateSql(bool oneCategory)
{
    // The rows a retrieval scores (bookmarks and scripts without phrasings
    // never match).
    if (!oneCategory)
        return QStringLiteral("SELECT category_id, id, sort_order, match_keywords FROM scripts "
                              "WHERE item_type = 0 AND match_keywords != ''");
    // One category from the phrasings index alone (the item type's own
    // index would walk every row of that type).
    return QStringLiteral("SELECT category_id, id, sort_order, match_keywords FROM scripts "
                          "INDEXED BY idx_scripts_phrasings WHERE category_id = ? AND item_type = 0 "
                          "AND match_keywords != ''");
}

QString categoryThroughTable()
{
    // The unary plus keeps the item type from choosing its own index.
    return QStringLiteral("SELECT category_id, id, sort_order, match_keywords FROM scripts "
                          "WHERE category_id = ? AND +item_type = 0 AND match_keywords != ''");
}

std::shared_ptr<const CandidateSnapshot> currentCandidates(const QSqlDatabase &db)
{
    const QString store = storeIdentity(db);
    // Rows tokenised with dictionaries that have been replaced since are
    // read again.
    const quint64 generation = NLPIntentMatcher::instance()->generation();
    QHash<int, qint64> versions;
    // The versions are read before the rows: a write in between shows as a
    // change at the next read.
    if (store.isEmpty() || !readVersions(db, &versions))
        return readAll(db);

    Kept before;
    {
        QMutexLocker lock(&keptMutex());
        before = kept();
    }
    std::shared_ptr<const CandidateSnapshot> snapshot;
    if (before.snapshot && before.store == store && before.matcherGeneration == generation) {
        QSet<int> changed;
        for (auto it = versions.cbegin(); it != versions.cend(); ++it) {
            if (before.versions.value(it.key(), 0) != it.value())
                changed.insert(it.key());
        }
        for (auto it = before.versions.cbegin(); it != before.versions.cend(); ++it) {
            if (!versions.contains(it.key()))
                changed.insert(it.key());
        }
        if (changed.isEmpty())
            return before.snapshot;
        QHash<int, std::shared_ptr<const CategoryRows>> categories = before.snapshot->categories;
        const Categories &previous = before.snapshot->categories;
        const auto keep = [&categories](QHash<int, std::shared_ptr<CategoryRows>> &read, int category) {
            categories.remove(category);
            if (std::shared_ptr<CategoryRows> rows = read.value(category)) {
                rows->text.shrink_to_fit();
                rows->prepared.finish();
                categories.insert(category, std::move(rows));
            }
        };
        if (std::any_of(changed.cbegin(), changed.cend(), [](int c) { return c <= 0; })) {
            // Not one the single-category statement can name: read all.
            categories.clear();
            snapshot = readAll(db);
        } else if (4 * changed.size() > versions.size()) {
            // Many categories (an import, a full sync): one pass over the
            // table costs less than one index walk each, whose rows lie
            // spread over the whole file.
            QHash<int, std::shared_ptr<CategoryRows>> read;
            if (!readRows(db, 0, &read, &previous, &changed))
                return nullptr;
            for (const int category : std::as_const(changed))
                keep(read, category);
        } else {
            for (const int category : std::as_const(changed)) {
                QHash<int, std::shared_ptr<CategoryRows>> read;
                if (!readRows(db, category, &read, &previous))
                    return nullptr;
                keep(read, category);
            }
        }
        if (!snapshot)
            snapshot = makeSnapshot(std::move(categories));
    } else {
        snapshot = readAll(db);
    }
    if (!snapshot)
        return nullptr;
    QMutexLocker lock(&keptMutex());
    kept() = Kept{store, generation, versions, snapshot};
    return snapshot;
}

void dropCandidates()
{
    QMutexLocker lock(&keptMutex());
    kept() = Kept();
}

} // namespace retrieval
