#include "ai/ScriptRetrievalProcessor.h"

#include "ai/IntentDictionaries.h"
#include "ai/NLPIntentMatcher.h"
#include "ai/RetrievalCandidates.h"
#include "core/Global.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

// From this many candidate rows on, categories are scored on pool threads.
constexpr int kParallelRows = 4000;

struct Candidate
{
    int score = 0;
    int phraseCount = 0;
    int sortOrder = 0;
    int id = 0;
};

bool ranksBefore(const Candidate &a, const Candidate &b)
{
    if (a.score != b.score)
        return a.score > b.score;
    if (a.phraseCount != b.phraseCount)
        return a.phraseCount < b.phraseCount;
    if (a.sortOrder != b.sortOrder)
        return a.sortOrder < b.sortOrder;
    return a.id < b.id;
}

int scoreKeywords(const QString &keywords, const QString &message)
{
    if (keywords.isEmpty())
        return 0;
    return ScriptRetrievalProcessor::matchPercent(NLPIntentMatcher::instance()->matchScore(message, keywords));
}

} // namespace

ScriptRetrievalProcessor::ScriptRetrievalProcessor(DatabaseManager *databaseManager, QObject *parent)
    : QObject(parent)
    , m_databaseManager(databaseManager)
{
    queueNlpMatcherWarmUp();
}

int ScriptRetrievalProcessor::matchPercent(double score)
{
    const int percent = static_cast<int>(std::round(score * 100.0));
    return percent > kMatchThreshold ? percent : 0;
}

int ScriptRetrievalProcessor::scoreScriptForText(const Script &script, const QString &message)
{
    return scoreKeywords(script.matchKeywords, message);
}

QList<Script> ScriptRetrievalProcessor::retrieveRelevantScripts(const QString &message, int limit, int categoryId,
                                                                QSqlDatabase db) const
{
    if (!db.isValid()) {
        if (!m_databaseManager || m_databaseManager->thread() != QThread::currentThread()) {
            qWarning().noquote()
                << "ScriptRetrievalProcessor: 无有效 QSqlDatabase，且当前线程非 DatabaseManager 线程，跳过检索";
            return {};
        }
        db = m_databaseManager->database();
    }
    return retrieveRelevantScriptsForWorkerThread(message, limit, categoryId, db);
}

QList<Script> ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(const QString &message, int limit,
                                                                               int categoryId,
                                                                               const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen()) {
        qWarning().noquote() << "ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread: db 无效，跳过检索";
        return {};
    }

    // The rows are scored from the kept candidates (id, sort order,
    // phrasings), brought up to date with the store; only the matches that
    // make the cut are read whole afterwards (a large library has few).
    const std::shared_ptr<const retrieval::CandidateSnapshot> snapshot = retrieval::currentCandidates(db);
    if (!snapshot)
        return {};

    NLPIntentMatcher *matcher = NLPIntentMatcher::instance();
    // Rounded above 71 means at least 0.715; the margin keeps rounding out of it.
    const NLPIntentMatcher::Prefilter prefilter = matcher->prefilter(message, 0.714);
    const NLPIntentMatcher::Message tokenised = matcher->message(message);
    // The four-key order below is total, so the order rows are visited in
    // cannot show.
    const auto scoreRows = [&](const retrieval::CategoryRows &rows, QList<Candidate> &matches) {
        // The rows' phrasings were tokenised when they were read; rows read
        // with other dictionaries than the message's are scored from their text.
        const NLPIntentMatcher::Scorer scorer = NLPIntentMatcher::scorer(tokenised, rows.prepared);
        for (std::size_t i = 0; i < rows.rows.size(); ++i) {
            const retrieval::CategoryRows::Row &row = rows.rows[i];
            const QStringView text = rows.keywords(row);
            // A view of the kept text: nothing is copied for the rows the
            // quick test rules out.
            const QString keywords = QString::fromRawData(reinterpret_cast<const QChar *>(text.utf16()), text.size());
            if (!prefilter.mayReach(keywords, rows.prepared, int(i)))
                continue;
            const int score = scorer.isValid() ? matchPercent(scorer.score(int(i))) : scoreKeywords(keywords, message);
            if (score < 1)
                continue;
            Candidate match;
            match.score = score;
            match.phraseCount = scorer.isValid() ? rows.prepared.tagCount(int(i))
                                                 : int(Global::splitTags(keywords).size());
            match.id = row.id;
            match.sortOrder = row.sortOrder;
            matches.append(match);
        }
    };
    int candidates = 0;
    QList<Candidate> matches;
    if (categoryId > 0) {
        if (const std::shared_ptr<const retrieval::CategoryRows> rows = snapshot->categories.value(categoryId)) {
            candidates = int(rows->rows.size());
            scoreRows(*rows, matches);
        }
    } else {
        const QList<std::shared_ptr<const retrieval::CategoryRows>> all = snapshot->categories.values();
        for (const std::shared_ptr<const retrieval::CategoryRows> &rows : all)
            candidates += int(rows->rows.size());
        // A large library is scored a category per pool thread at a time;
        // the categories are independent and the matches merged below.
        if (candidates >= kParallelRows) {
            const QList<QList<Candidate>> perCategory = QtConcurrent::blockingMapped(
                all, [&](const std::shared_ptr<const retrieval::CategoryRows> &rows) {
                    QList<Candidate> found;
                    scoreRows(*rows, found);
                    return found;
                });
            for (const QList<Candidate> &found : perCategory)
                matches += found;
        } else {
            for (const std::shared_ptr<const retrieval::CategoryRows> &rows : all)
                scoreRows(*rows, matches);
        }
    }
    if (candidates == 0) {
        qWarning() << "ScriptRetrievalProcessor: 分类" << categoryId << "内无配置客户问法的话术，无法匹配";
        return {};
    }
    if (limit <= 0)
        return {};
    std::sort(matches.begin(), matches.end(), ranksBefore);
    if (matches.size() > limit)
        matches.resize(limit);

    QSqlQuery row(db);
    row.prepare(QStringLiteral(
        "SELECT id, category_id, title, plain_content, json_data, image_files, color, text_color, sort_order, "
        "item_type, hotkey, match_keywords, attachment_file, cloud_id, cloud_category_id, team_id FROM scripts "
        "WHERE id = :id"));
    QList<Script> result;
    result.reserve(matches.size());
    for (const Candidate &match : std::as_const(matches)) {
        row.bindValue(QStringLiteral(":id"), match.id);
        if (!row.exec()) {
            qWarning().noquote() << "ScriptRetrievalProcessor: 查询失败:" << row.lastError().text();
            return {};
        }
        if (row.next())  // else deleted in between
            result.append(ScriptModel::scriptFromQuery(row));
    }
    return result;
}
