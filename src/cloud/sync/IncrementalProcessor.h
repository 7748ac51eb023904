#pragma once

#include "cloud/sync/CloudDownloaderRecords.h"
#include "core/JsonListReader.h"
#include "storage/LocalEditWatch.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>

class DatabaseManager;
class ImageDownloadService;
class QSqlQuery;

// One script of a change set as the apply writes it: read once from the
// reply (text or parsed array), on whatever thread reads it.
struct ChangedScript {
    int cloudId = 0;
    int cloudCategoryId = 0;
    CloudRecords::ScriptValues values;
    bool hasTextColor = false;   // the change names "text_color"
    QVariant textColor;
};

// Reads the scripts of a change set in parts: from the reply text where the
// reply left the array unparsed (a valid span), else from the parsed array.
// It owns what it reads (the text is shared, not copied), so it can be handed
// to a worker thread as a whole; one thread at a time uses it.
class ChangedScriptReader {
public:
    ChangedScriptReader(const QJsonArray &parsed, const QByteArray &text, JsonListReader::Span span);
    ChangedScriptReader(const ChangedScriptReader &) = delete;
    ChangedScriptReader &operator=(const ChangedScriptReader &) = delete;

    bool isEmpty() const { return m_fromText ? m_span.count == 0 : m_parsed.isEmpty(); }
    bool atEnd() const { return m_atEnd; }
    // Appends up to max scripts to *out, in list order (an element that is
    // not an object comes as an empty object), and for every object what the
    // image download reads of it to *images. Stops early when cancelled is
    // set.
    void read(int max, QList<ChangedScript> *out, QList<QJsonObject> *images,
              const std::atomic<bool> *cancelled = nullptr);

private:
    QJsonArray m_parsed;
    qsizetype m_index = 0;   // elements read
    QByteArray m_text;
    JsonListReader::Span m_span;
    bool m_fromText = false;
    JsonListReader m_reader;
    bool m_atEnd = false;
};

// Applies one incremental change set of the cloud to the local tables:
// deletions first, then category groups, categories, scripts and frequent
// phrases, each matched to its local row by cloud id (found: updated; not
// found: inserted; a group first takes over the local default group).
//
// It writes inside a transaction that its caller opened on the main
// connection and neither begins nor ends one. A row that the store refuses is
// logged and skipped, and counted in skippedRowCount(): the caller then knows
// that the local library does not hold the whole change set.
//
// The change set can be applied at once (processIncrementalData) or in parts
// (start, then applyPart until it is done), each part in a transaction of
// its own, with the scripts handed in as they are read (addScripts): every
// look-up of a part is made in the part's own transaction, so a part never
// acts on what an earlier one or a write in between changed. A row written
// here after the cloud made the change set (noteLocalEdits) is newer than the
// change set's copy of it: it is not written over, nor deleted, and counted in
// deferredRowCount().
class IncrementalProcessor : public QObject {
    Q_OBJECT
public:
    explicit IncrementalProcessor(DatabaseManager *databaseManager, QObject *parent = nullptr);

    void setImageDownloadService(ImageDownloadService *service) { m_imageDownloadService = service; }

    // True when the change set was processed (also when it held nothing and
    // when single rows were skipped); false without a database manager or
    // when an exception stopped the processing.
    bool processIncrementalData(const QJsonObject &data);
    // The same with the change set's "scripts" array as text, where the reply
    // left it unparsed (data holds null in its place): the span of that array
    // in scriptText. The scripts are then read from the text one at a time,
    // so that a large change set is not held as one document.
    bool processIncrementalData(const QJsonObject &data, QByteArrayView scriptText, JsonListReader::Span scriptSpan);

    // In parts. start() takes the change set without its scripts; whether it
    // has scripts says hasScripts (the caller reads and adds them).
    void start(const QJsonObject &data, bool hasScripts);
    enum class Part { More, NeedScripts, Done, Failed };
    // Applies the change set on from where the last part ended, inside the
    // caller's transaction, until rowLimit rows are written or the deadline
    // has passed (at least one row). NeedScripts: the scripts handed in are
    // applied and more are to come (addScripts, or noMoreScripts). Failed:
    // an exception stopped it; the caller rolls the part back.
    Part applyPart(QDeadlineTimer deadline, int rowLimit);
    void addScripts(const QList<ChangedScript> &scripts);
    void noMoreScripts() { m_scriptsEnded = true; }
    // Scripts handed in and not applied yet.
    qsizetype bufferedScripts() const { return m_scripts.size() - (m_phase == Phase::Scripts ? m_next : 0); }

    // Rows of the change set that could not be written: refused statements
    // and scripts whose category has no local row.
    int skippedRowCount() const { return m_skippedRows; }

    // Rows written here since the cloud made the change set, by their cloud
    // ids; the parts after the call leave them as they are.
    void noteLocalEdits(const LocalEditWatch::Edits &edits) { m_localEdits.unite(edits); }
    // Rows of the change set left out because the local row is newer.
    int deferredRowCount() const { return m_deferredRows; }

signals:
    void processingProgress(const QString &message);
    void categoriesChanged();
    void scriptsChanged();
    void frequentPhrasesChanged();

private:
    enum class Phase { Deletions, Groups, Categories, Scripts, Phrases, Done };
    // Enters the next phase that has rows, with its progress text.
    void enterPhase(Phase phase);
    void leavePhase();
    bool applyRows(QDeadlineTimer deadline, int rowLimit);

    void processDeletion(const QJsonObject &record);
    void processCategoryGroup(const QJsonObject &group);
    void processCategory(const QJsonObject &category);
    // Scripts [from, to) of the handed-in list.
    void processScripts(qsizetype from, qsizetype to);
    void processFrequentPhrase(const QJsonObject &phrase);

    void deleteCategoryByCloudId(int cloudId);
    void deleteScriptByCloudId(int cloudId);
    void deleteCategoryGroupByCloudId(int cloudId);
    void deleteFrequentPhraseByCloudId(int cloudId);

    void insertCategory(const QJsonObject &category);
    void updateCategory(const QJsonObject &category, int localId);
    // A local script row as the change set's apply knows it; id -1 when none.
    struct LocalScript {
        int id = -1;
        QVariant textColor;
    };
    // Both return what they wrote: the new row, and the text colour the row
    // now has (invalid when the write failed).
    LocalScript insertScript(const ChangedScript &script, int categoryId);
    QVariant updateScript(const ChangedScript &script, const LocalScript &local, int categoryId);
    int ensureDefaultGroupId();
    QVariant resolveCategoryGroupId(const QJsonObject &category, int categoryCloudId, const QString &categoryName);

    void skipRow() { ++m_skippedRows; }
    // True (and counted) when the local row of this cloud id is newer than
    // the change set's copy.
    bool deferred(const QSet<int> &edited, int cloudId);
    QSqlQuery &stmt(const QString &sql);
    // Runs a prepared write; a refused one is logged with failedLine and
    // counted as skipped.
    bool execOrSkip(QSqlQuery &query, const char *failedLine);

    DatabaseManager *m_databaseManager = nullptr;
    ImageDownloadService *m_imageDownloadService = nullptr;
    CloudRecords::StatementCache *m_statements = nullptr;
    int m_skippedRows = 0;
    int m_deferredRows = 0;
    LocalEditWatch::Edits m_localEdits;

    QJsonArray m_deletions;
    QJsonArray m_groups;
    QJsonArray m_categories;
    QJsonArray m_phrases;
    bool m_hasScripts = false;
    QList<ChangedScript> m_scripts;   // handed in, not yet applied from m_next on
    bool m_scriptsEnded = false;
    Phase m_phase = Phase::Done;
    qsizetype m_next = 0;   // the next row of the phase
    // The local category of every cloud category, read once per part.
    bool m_categoryMapRead = false;
    QHash<int, int> m_categoryByCloudId;
};
