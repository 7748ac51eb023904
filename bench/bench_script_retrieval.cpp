// Script retrieval for one customer message over a library of 10k and 100k
// scripts that all have customer phrasings (one to three each), run on a
// worker thread as the auto-reply and the dock do, and the one-time warm-up
// of the intent matcher.
//
// warm-up:  initialising the matcher and loading the built-in dictionaries;
// retrieve: the whole retrieval, all categories (limit 10) and one category
//           holding every script (limit 30) (goal: <= 20 ms at 10k, <= 200 ms at 100k);
// edited:   the first retrieval after one script's phrasings were edited
//           (its category is read again; here every script is in one);
// query:    the statement the retrieval ran before it kept its rows (rows
//           read, nothing scored), now paid only after a write;
// matcher:  the scoring alone (the quick test on every keyword text, the
//           full score of those that pass);
// quick:    of which the quick test alone;
// full:     for comparison, every keyword text scored in full.
// Each case prints the median and the spread (min, p90, max) in ms.
//
//   bench_script_retrieval [runs] [nosegmenter]   (default 7 runs; nosegmenter:
//                                                  the matcher without a word segmenter)

#include "BenchScriptLibrary.h"
#include "ai/IntentDictionaries.h"
#include "ai/NLPIntentMatcher.h"
#include "ai/ScriptRetrievalProcessor.h"
#include "platform/fake/FakePlatform.h"
#include "storage/DatabaseManager.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QString kMessage = QStringLiteral("你好，请问我的快递什么时候发货呀？");
const QStringList kShippingQuestions{QStringLiteral("多久发货"), QStringLiteral("什么时候发货"),
                                     QStringLiteral("快递几号到"), QStringLiteral("发什么快递"),
                                     QStringLiteral("能不能今天发货"), QStringLiteral("退款多久到账")};

const QStringList &vocabulary()
{
    static const QStringList words = benchlib::makeVocabulary(
        {{2, QStringLiteral("发货")}, {5, QStringLiteral("多久")}, {9, QStringLiteral("退款")},
         {14, QStringLiteral("快递")}, {30, QStringLiteral("什么时候")}, {60, QStringLiteral("尺码")}});
    return words;
}

// scripts rows in category 1, each with one to three phrasings of two to
// five vocabulary words; every hundredth also with a shipping question.
void fill(DatabaseManager *db, int scripts)
{
    QRandomGenerator rng(5);
    QSqlQuery q(db->database());
    q.exec(QStringLiteral("DELETE FROM scripts"));
    db->beginTransaction();
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, sort_order, "
                             "match_keywords) VALUES (1, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < scripts; ++i) {
        const QString plain = benchlib::phrase(vocabulary(), rng, 20 + int(rng.bounded(40)));
        QStringList phrasings;
        const int count = 1 + int(rng.bounded(3));
        for (int p = 0; p < count; ++p)
            phrasings << benchlib::phrase(vocabulary(), rng, 2 + int(rng.bounded(4))).remove(QLatin1Char(' '));
        // One script in a hundred asks about shipping, as a real library would.
        if (i % 100 == 0)
            phrasings << kShippingQuestions.at((i / 100) % kShippingQuestions.size());
        q.addBindValue(QStringLiteral("话术%1").arg(i));
        q.addBindValue(plain);
        q.addBindValue(QStringLiteral("[{\"type\": 1, \"value\": \"%1\"}]").arg(plain));
        q.addBindValue(i);
        q.addBindValue(phrasings.join(QLatin1Char('\n')));
        q.exec();
    }
    db->commitTransaction();
}

// Runs fn on a thread of its own with a connection of that thread; the
// milliseconds of every run.
QList<double> timeOnWorker(const QString &mainConnection, int runs,
                           const std::function<int(const QSqlDatabase &)> &fn, int *hits)
{
    QList<double> ms;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        const QString name = QStringLiteral("bench_worker");
        {
            QSqlDatabase db = QSqlDatabase::cloneDatabase(mainConnection, name);
            db.open();
            for (int r = 0; r < runs; ++r) {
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
    std::printf("load average at start: %s; message \"%s\"\n", qPrintable(benchlib::loadAverage()),
                qPrintable(kMessage));

    {
        QElapsedTimer t;
        t.start();
        warmUpNlpMatcher(NLPIntentMatcher::instance());
        const double ms = t.nsecsElapsed() / 1e6;
        std::printf("warm-up %.2f ms (word segmenter %s)\n", ms,
                    NLPIntentMatcher::instance()->segmenterAvailable() ? "on" : "off");
    }

    const QString connection = db->database().connectionName();
    for (int scripts : {10000, 100000}) {
        fill(db, scripts);
        std::printf("--- %d scripts with phrasings (load average %s)\n", scripts, qPrintable(benchlib::loadAverage()));
        const char *goal = scripts <= 10000 ? "goal <= 20 ms" : "goal <= 200 ms";
        int hits = 0;

        QList<double> ms = timeOnWorker(connection, runs, [](const QSqlDatabase &d) {
            return int(ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(kMessage, 10, 0, d).size());
        }, &hits);
        print("retrieve", scripts, QStringLiteral("all, 10"), hits, ms, goal);
        ms = timeOnWorker(connection, runs, [](const QSqlDatabase &d) {
            return int(ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(kMessage, 30, 1, d).size());
        }, &hits);
        print("retrieve", scripts, QStringLiteral("category, 30"), hits, ms, goal);

        // An edit of one script's phrasings, then the retrieval.
        {
            QList<double> edited;
            for (int r = 0; r < runs; ++r) {
                QSqlQuery edit(db->database());
                edit.prepare(QStringLiteral("UPDATE scripts SET match_keywords = match_keywords || ? WHERE id = ?"));
                edit.addBindValue(QStringLiteral("\n改%1").arg(r));
                edit.addBindValue(1 + (r * 7919) % scripts);
                edit.exec();
                edited << timeOnWorker(connection, 1, [](const QSqlDatabase &d) {
                    return int(ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(kMessage, 10, 0, d).size());
                }, &hits);
            }
            print("edited", scripts, QStringLiteral("all, 10"), hits, edited, "");
        }

        // The statement alone: the same rows read as the retrieval read them.
        QStringList keywords;
        ms = timeOnWorker(connection, runs, [&keywords](const QSqlDatabase &d) {
            QSqlQuery q(d);
            q.setForwardOnly(true);
            q.exec(QStringLiteral("SELECT id, sort_order, match_keywords FROM scripts WHERE item_type = 0 AND "
                                  "match_keywords != ''"));
            QStringList read;
            while (q.next())
                read << q.value(2).toString();
            keywords = read;
            return int(read.size());
        }, &hits);
        print("query", scripts, QStringLiteral("rows"), hits, ms, "");

        // The scoring alone, as the retrieval does it: the quick test, then
        // the full score of what passes.
        int passed = 0;
        ms = timeOnWorker(connection, runs, [&keywords, &passed](const QSqlDatabase &) {
            NLPIntentMatcher *matcher = NLPIntentMatcher::instance();
            const NLPIntentMatcher::Prefilter filter = matcher->prefilter(kMessage, 0.714);
            int matches = 0;
            passed = 0;
            for (const QString &k : std::as_const(keywords)) {
                if (!filter.mayReach(k))
                    continue;
                ++passed;
                matches += ScriptRetrievalProcessor::matchPercent(matcher->matchScore(kMessage, k)) > 0;
            }
            return matches;
        }, &hits);
        print("matcher", scripts, QStringLiteral("scores"), hits, ms, "");
        std::printf("         %d of %d keyword texts passed the quick test and were scored in full\n", passed,
                    int(keywords.size()));

        // Of which the quick test alone.
        ms = timeOnWorker(connection, runs, [&keywords](const QSqlDatabase &) {
            const NLPIntentMatcher::Prefilter filter = NLPIntentMatcher::instance()->prefilter(kMessage, 0.714);
            int pass = 0;
            for (const QString &k : std::as_const(keywords))
                pass += filter.mayReach(k);
            return pass;
        }, &hits);
        print("quick", scripts, QStringLiteral("tests"), hits, ms, "");

        // Scoring every keyword text in full, without the quick test
        // (TIVRA_BENCH_NO_FULL leaves it out, for profiling the rest).
        if (qEnvironmentVariableIsSet("TIVRA_BENCH_NO_FULL"))
            continue;
        ms = timeOnWorker(connection, qMin(runs, 3), [&keywords](const QSqlDatabase &) {
            int matches = 0;
            for (const QString &k : std::as_const(keywords))
                matches += ScriptRetrievalProcessor::matchPercent(NLPIntentMatcher::instance()->matchScore(kMessage, k)) > 0;
            return matches;
        }, &hits);
        print("full", scripts, QStringLiteral("scores"), hits, ms, "");
    }
    DatabaseManager::destroyInstance();
    return 0;
}
