// Loading one category page of 2,000 scripts (ScriptModel::getScriptsByCategory)
// from a library of 50,000, as the script list does when a category tab is
// opened. Prints the median and the spread (min, p90, max) in ms, with the
// process time zone as found and then pinned (TZ set), since every row
// converts two date-times.

#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

QString text(QRandomGenerator &rng, int chars)
{
    QString s;
    s.reserve(chars);
    for (int i = 0; i < chars; ++i)
        s += QChar(0x4E00 + int(rng.bounded(3000)));
    return s;
}

void fill(DatabaseManager *db, int categories, int perCategory)
{
    QRandomGenerator rng(3);
    QSqlQuery q(db->database());
    db->beginTransaction();
    for (int c = 1; c <= categories; ++c) {
        q.prepare(QStringLiteral("INSERT INTO categories (id, name, sort_order) VALUES (?, ?, ?)"));
        q.addBindValue(c);
        q.addBindValue(QStringLiteral("分类%1").arg(c));
        q.addBindValue(c);
        q.exec();
    }
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, image_files, "
                             "sort_order, match_keywords, cloud_id, cloud_category_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    int n = 0;
    for (int i = 0; i < perCategory; ++i) {
        for (int c = 1; c <= categories; ++c) {
            const QString plain = text(rng, 60 + int(rng.bounded(240)));
            q.addBindValue(c);
            q.addBindValue(text(rng, 6 + int(rng.bounded(10))));
            q.addBindValue(plain);
            q.addBindValue(QStringLiteral("[\n    {\n        \"type\": 1,\n        \"value\": \"%1\"\n    }\n]").arg(plain));
            q.addBindValue(i % 7 == 0 ? QStringLiteral("0123456789abcdef0123456789abcdef.png|") : QString());
            q.addBindValue(i + 1);
            q.addBindValue(i % 3 == 0 ? text(rng, 2) + QLatin1Char('\n') + text(rng, 3) : QString());
            q.addBindValue(++n);
            q.addBindValue(c);
            q.exec();
        }
    }
    db->commitTransaction();
}

void measure(ScriptModel &model, int category, const char *label)
{
    QList<double> ms;
    int rows = 0;
    for (int i = 0; i < 40; ++i) {
        QElapsedTimer t;
        t.start();
        rows = int(model.getScriptsByCategory(category).size());
        ms << t.nsecsElapsed() / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("category page %-12s rows %5d  median %7.2f ms  min %7.2f  p90 %7.2f  max %7.2f  (40 runs)\n", label,
                rows, ms.at(ms.size() / 2), ms.first(), ms.at(int(0.9 * (ms.size() - 1))), ms.last());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_category_page");
    QCoreApplication app(argc, argv);
    DatabaseManager *db = DatabaseManager::instance();
    if (!db->initialize(1)) {
        std::fprintf(stderr, "cannot open the bench database\n");
        return 1;
    }
    fill(db, 25, 2000);
    ScriptModel model(db);
    model.getScriptsByCategory(1);  // warm the page cache of the file
    measure(model, 7, "(TZ as found)");
    qputenv("TZ", ":/etc/localtime");
    tzset();
    measure(model, 7, "(TZ pinned)");
    return 0;
}
