// Script retrieval for a customer message over an agent's library of
// customer-service phrasings (bench/BenchScriptLibrary.h: shipping, refunds,
// invoices, sizes, prices, after-sales, greetings; one topic per category of
// 500 scripts, one to four phrasings each), run on a worker thread as the
// auto-reply and the dock do, and the one-time warm-up of the intent matcher.
//
// warm-up:   initialising the matcher and loading the built-in dictionaries;
// retrieve:  the warm retrieval over all categories (limit 10) and over one
//            category (limit 30) (goal: <= 20 ms at 10k, <= 200 ms at 100k);
// edited:    the first retrieval after one script's phrasings were edited
//            (its category is read and tokenised again; goal: within 2x of warm);
// all-cats:  the first retrieval after a write to one script of every
//            category (goal: <= 1 s at 100k);
// cold:      the first retrieval of the process (every row read and tokenised);
// fresh:     for comparison, the retrieval's scoring as it was before the rows
//            kept their tokens: the quick test, then matchScore() tokenising
//            each phrasing that passes (rows already in memory);
// check:     on random customer messages, every score of a kept row equals
//            matchScore() from its text, bit for bit, and the retrieval ranks
//            as the fresh scoring does (the program fails otherwise).
// The timed cases run with the disk quiet, then busy: a thread writes and
// flushes (fsync) a file next to the database all the while (the flushes made
// are printed). Each case prints the median and the spread (min, p90, max) in
// ms.
//
//   bench_script_retrieval [runs] [nosegmenter] [sizes=10000,100000] [check=300]
//     runs: default 7; nosegmenter: the matcher without a word segmenter;
//     check: messages compared at the first size (0 leaves the check out)

#include "BenchScriptLibrary.h"
#include "ai/IntentDictionaries.h"
#include "ai/NLPIntentMatcher.h"
#include "ai/RetrievalCandidates.h"
#include "ai/ScriptRetrievalProcessor.h"
#include "core/Global.h"
#include "platform/fake/FakePlatform.h"
#include "storage/DatabaseManager.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QStringList kMessages{QStringLiteral("你好，请问我的快递什么时候发货呀？"), QStringLiteral("发货了吗")};

const benchlib::CustomerPhrasings &phrasings()
{
    static const benchlib::CustomerPhrasings p;
    return p;
}

// scripts rows in one category per 500, each with one to four phrasings of
// its category's topic.
void fill(DatabaseManager *db, int scripts)
{
    QRandomGenerator rng(5);
    QSqlQuery q(db->database());
    q.exec(QStringLiteral("DELETE FROM scripts"));
    q.exec(QStringLiteral("DELETE FROM categories"));
    db->beginTransaction();
    const int categories = qMax(1, scripts / 500);
    q.prepare(QStringLiteral("INSERT INTO categories (id, name, sort_order) VALUES (?, ?, ?)"));
    for (int c = 1; c <= categories; ++c) {
        q.addBindValue(c);
        q.addBindValue(QStringLiteral("分类%1").arg(c));
        q.addBindValue(c);
        q.exec();
    }
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, sort_order, "
                             "match_keywords) VALUES (?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < scripts; ++i) {
        const int category = 1 + i % categories;
        QStringList tags;
        const int count = 1 + int(rng.bounded(4));
        for (int p = 0; p < count; ++p)
            tags << phrasings().phrasing(category - 1, rng);
        const QString plain = QStringLiteral("亲，您好，%1，这边帮您处理。").arg(tags.first());
        q.addBindValue(category);
        q.addBindValue(QStringLiteral("话术%1").arg(i));
        q.addBindValue(plain);
        q.addBindValue(QStringLiteral("[{\"type\": 1, \"value\": \"%1\"}]").arg(plain));
        q.addBindValue(i / categories);
        q.addBindValue(tags.join(QLatin1Char('\n')));
        q.exec();
    }
    db->commitTransaction();
}

struct Row
{
    int category, id, sortOrder;
    QString keywords;
};

QList<Row> readRows(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.exec(retrieval::candidateSql(false));
    QList<Row> rows;
    while (q.next())
        rows << Row{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toString()};
    return rows;
}

// The ranking as the retrieval made it before its rows kept their tokens:
// the quick test, then matchScore() from the text; the ids of the first limit.
QList<int> freshRanking(const QString &message, const QList<Row> &rows, int limit)
{
    NLPIntentMatcher *matcher = NLPIntentMatcher::instance();
    const NLPIntentMatcher::Prefilter filter = matcher->prefilter(message, 0.714);
    struct Match
    {
        int score, phrases, sortOrder, id;
    };
    QList<Match> matches;
    for (const Row &row : rows) {
        if (!filter.mayReach(row.keywords))
            continue;
        const int score = ScriptRetrievalProcessor::matchPercent(matcher->matchScore(message, row.keywords));
        if (score > 0)
            matches << Match{score, int(Global::splitTags(row.keywords).size()), row.sortOrder, row.id};
    }
    std::sort(matches.begin(), matches.end(), [](const Match &a, const Match &b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.phrases != b.phrases)
            return a.phrases < b.phrases;
        if (a.sortOrder != b.sortOrder)
            return a.sortOrder < b.sortOrder;
        return a.id < b.id;
    });
    QList<int> ids;
    for (int i = 0; i < matches.size() && i < limit; ++i)
        ids << matches[i].id;
    return ids;
}

QList<int> idsOf(const QList<Script> &scripts)
{
    QList<int> ids;
    for (const Script &s : scripts)
        ids << s.id;
    return ids;
}

// Every kept row that passes the quick test scores as matchScore() scores
// its text, and the retrieval ranks as the fresh scoring: the number of
// differences found.
int compareWithFresh(const QSqlDatabase &db, int messages, int *scored)
{
    const QList<Row> rows = readRows(db);
    QHash<int, QString> keywordsById;
    for (const Row &row : rows)
        keywordsById.insert(row.id, row.keywords);
    NLPIntentMatcher *matcher = NLPIntentMatcher::instance();
    QRandomGenerator rng(99);
    int differences = 0;
    *scored = 0;
    for (int m = 0; m < messages; ++m) {
        const QString message = m < kMessages.size() ? kMessages[m] : phrasings().message(rng);
        const std::shared_ptr<const retrieval::CandidateSnapshot> snapshot = retrieval::currentCandidates(db);
        const NLPIntentMatcher::Prefilter filter = matcher->prefilter(message, 0.714);
        const NLPIntentMatcher::Message tokenised = matcher->message(message);
        for (const std::shared_ptr<const retrieval::CategoryRows> &rows : snapshot->categories) {
            const NLPIntentMatcher::Scorer scorer = NLPIntentMatcher::scorer(tokenised, rows->prepared);
            if (!scorer.isValid()) {
                ++differences;
                std::printf("check: the kept rows were tokenised with other dictionaries\n");
                continue;
            }
            for (std::size_t i = 0; i < rows->rows.size(); ++i) {
                const QString &keywords = keywordsById[rows->rows[i].id];
                if (!filter.mayReach(keywords))
                    continue;
                ++*scored;
                const double fresh = matcher->matchScore(message, keywords);
                const double kept = scorer.score(int(i));
                if (fresh != kept) {
                    ++differences;
                    std::printf("check: \"%s\" / \"%s\": %.17g from the text, %.17g kept\n", qPrintable(message),
                                qPrintable(keywords), fresh, kept);
                }
            }
        }
        const QList<int> want = freshRanking(message, rows, 10);
        const QList<int> got =
            idsOf(ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(message, 10, 0, db));
        if (want != got) {
            ++differences;
            std::printf("check: \"%s\" ranked differently\n", qPrintable(message));
        }
    }
    return differences;
}

// Runs fn on a thread of its own with a connection of that thread, after
// setup (not timed; given the run) where one is given; the milliseconds of
// every run.
QList<double> timeOnWorker(const QString &mainConnection, int runs,
                           const std::function<int(const QSqlDatabase &)> &fn, int *hits,
                           const std::function<void(const QSqlDatabase &, int)> &setup = {})
{
    QList<double> ms;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        const QString name = QStringLiteral("bench_worker");
        {
            QSqlDatabase db = QSqlDatabase::cloneDatabase(mainConnection, name);
            db.open();
            for (int r = 0; r < runs; ++r) {
                if (setup)
                    setup(db, r);
                QElapsedTimer t;
                t.start();
                *hits = fn(db);
                ms << t.nsecsElapsed() / 1e6;
            }
        }
        QSqlDatabase::removeDatabase(name);
    }));
    worker->start();
    worker->wait();
    return ms;
}

void print(const char *what, int scripts, const QString &detail, int hits, const QList<double> &ms, const char *goal)
{
    benchlib::print(what, scripts, detail, hits, benchlib::stats(ms), int(ms.size()), goal, 12);
}

} // namespace

int main(int argc, char **argv)
{
    tivra::test::prepareIsolatedEnvironment("bench_script_retrieval");
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = args.size() > 1 && args.at(1).toInt() > 0 ? args.at(1).toInt() : 7;
    const bool noSegmenter = args.contains(QStringLiteral("nosegmenter"));
    QList<int> sizes{10000, 100000};
    int checkMessages = 300;
    for (const QString &arg : args) {
        if (arg.startsWith(QLatin1String("sizes="))) {
            sizes.clear();
            for (const QString &n : arg.mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts))
                sizes << n.toInt();
        } else if (arg.startsWith(QLatin1String("check="))) {
            checkMessages = arg.mid(6).toInt();
        }
    }

    // With "nosegmenter" the fake platform refuses the segmenter; otherwise
    // the real one (ICU on Linux) is used.
    tivra::platform::testing::FakePlatform fake;
    std::unique_ptr<tivra::platform::ScopedPlatform> use;
    if (noSegmenter) {
        fake.setComApartment({false, QStringLiteral("left out"), false});
        use = std::make_unique<tivra::platform::ScopedPlatform>(fake);
    }

    DatabaseManager *db = DatabaseManager::instance();
    if (!db->initialize(1)) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }
    std::printf("load average at start: %s\n", qPrintable(benchlib::loadAverage()));

    {
        QElapsedTimer t;
        t.start();
        warmUpNlpMatcher(NLPIntentMatcher::instance());
        const double ms = t.nsecsElapsed() / 1e6;
        std::printf("warm-up %.2f ms (word segmenter %s)\n", ms,
                    NLPIntentMatcher::instance()->segmenterAvailable() ? "on" : "off");
    }

    const QString connection = db->database().connectionName();
    benchlib::BusyDisk busy(QFileInfo(db->database().databaseName()).absolutePath());
    int failures = 0;
    for (int scripts : std::as_const(sizes)) {
        fill(db, scripts);
        retrieval::dropCandidates();
        const int categories = qMax(1, scripts / 500);
        std::printf("--- %d scripts with phrasings in %d categories (load average %s)\n", scripts, categories,
                    qPrintable(benchlib::loadAverage()));
        const char *goal = scripts <= 10000 ? "goal <= 20 ms" : "goal <= 200 ms";
        int hits = 0;
        const auto retrieve = [](const QString &message, int limit, int category) {
            return [message, limit, category](const QSqlDatabase &d) {
                return int(
                    ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(message, limit, category, d).size());
            };
        };

        QList<double> ms = timeOnWorker(connection, 1, retrieve(kMessages[0], 10, 0), &hits);
        print("cold", scripts, QStringLiteral("all, 10"), hits, ms, "");

        for (const QString &message : kMessages) {
            std::printf("  message \"%s\"\n", qPrintable(message));
            for (const bool busyDisk : {false, true}) {
                if (busyDisk && !busy.start()) {
                    std::fprintf(stderr, "cannot start the disk writer\n");
                    return 1;
                }
                const qint64 fsyncsBefore = busy.fsyncs();
                std::printf("   disk %s\n", busyDisk ? "busy" : "quiet");
                ms = timeOnWorker(connection, runs, retrieve(message, 10, 0), &hits);
                print("retrieve", scripts, QStringLiteral("all, 10"), hits, ms, goal);
                const double warm = benchlib::stats(ms).median;
                ms = timeOnWorker(connection, runs, retrieve(message, 30, 1), &hits);
                print("retrieve", scripts, QStringLiteral("category, 30"), hits, ms, goal);

                // An edit of one script's phrasings, then the retrieval (the
                // worker keeps its connection, as the app's do).
                const auto editOne = [scripts](const QSqlDatabase &d, int r) {
                    QSqlQuery edit(d);
                    edit.prepare(
                        QStringLiteral("UPDATE scripts SET match_keywords = match_keywords || ? WHERE id = ?"));
                    edit.addBindValue(QStringLiteral("\n改%1").arg(r));
                    edit.addBindValue(1 + (r * 7919) % scripts);
                    edit.exec();
                };
                ms = timeOnWorker(connection, runs, retrieve(message, 10, 0), &hits, editOne);
                const QByteArray within =
                    QByteArray("goal <= 2x warm = ") + QByteArray::number(2 * warm, 'f', 2) + " ms";
                print("edited", scripts, QStringLiteral("all, 10"), hits, ms, within.constData());

                // A write to one script of every category (an import, a full
                // sync), then the retrieval.
                ms = timeOnWorker(connection, qMin(runs, 3), retrieve(message, 10, 0), &hits,
                                  [categories](const QSqlDatabase &d, int r) {
                    QSqlDatabase(d).transaction();
                    QSqlQuery edit(d);
                    edit.prepare(
                        QStringLiteral("UPDATE scripts SET match_keywords = match_keywords || ? WHERE id = ?"));
                    for (int c = 0; c < categories; ++c) {
                        edit.addBindValue(QStringLiteral("\n全%1").arg(r));
                        edit.addBindValue(1 + c + r * categories);
                        edit.exec();
                    }
                    QSqlDatabase(d).commit();
                });
                print("all-cats", scripts, QStringLiteral("all, 10"), hits, ms, "goal <= 1 s at 100k");
                if (busyDisk) {
                    std::printf("   (%lld fsyncs meanwhile)\n",
                                static_cast<long long>(busy.fsyncs() - fsyncsBefore));
                    busy.stop();
                }
            }

            // The scoring as it was: every phrasing that passes the quick
            // test tokenised again.
            QList<Row> rows;
            ms = timeOnWorker(connection, qMin(runs, 3), [&rows, &message](const QSqlDatabase &d) {
                if (rows.isEmpty())
                    rows = readRows(d);
                return int(freshRanking(message, rows, 10).size());
            }, &hits);
            print("fresh", scripts, QStringLiteral("all, 10"), hits, ms, "(before: rows in memory, tokenised per retrieval)");
        }

        if (checkMessages > 0 && scripts == sizes.first()) {
            int scored = 0;
            int differences = 0;
            timeOnWorker(connection, 1, [&](const QSqlDatabase &d) {
                differences = compareWithFresh(d, checkMessages, &scored);
                return differences;
            }, &hits);
            std::printf("check   %d messages, %d kept rows scored against their text: %d differences\n",
                        checkMessages, scored, differences);
            failures += differences;
        }
    }
    DatabaseManager::destroyInstance();
    return failures == 0 ? 0 : 1;
}
