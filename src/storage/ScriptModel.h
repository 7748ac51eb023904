#pragma once

#include "core/Script.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantList>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class DatabaseManager;
class QSqlDatabase;
class QSqlQuery;
class SyncService;

// Data access for the scripts table of the signed-in account's library.
//
// Reads turn rows into Script records; a cached, sorted light copy of all
// scripts serves the keyword search; writes made through the model update it
// in place; four static
// renderings turn a script into plain text or HTML; writes keep the local
// table and (through the SyncService, when one is attached) the cloud in the
// order each operation documents.
//
// Everything except the static helpers runs on the GUI thread, on the main
// connection of the DatabaseManager given to the constructor.
class ScriptModel : public QObject
{
    Q_OBJECT

public:
    explicit ScriptModel(DatabaseManager *databaseManager, QObject *parent = nullptr);
    ~ScriptModel() override;

    // ---- Cloud link ----

    // Attaches (or, with null, detaches) the sync service. A non-null
    // service is told about this model so that its script handler can report
    // cloud deletes back.
    void setSyncService(SyncService *service);
    bool hasSyncService() const { return m_syncService != nullptr; }
    SyncService *syncService() const { return m_syncService; }
    // Team id the cloud gave the last saved script; 0 when none or no handler.
    int currentSyncTeamId() const;
    // Cloud id the cloud gave the last saved script; 0 before any.
    int getLastCloudIdFromSync() const;

    // ---- Row helpers (any thread) ----

    // The 18 columns every full-row query selects, in reader order.
    static QString scriptColumns();
    // Builds a Script from the current row of an executed query, by column
    // name. Keyword text is normalised to one tag per line.
    static Script scriptFromQuery(const QSqlQuery &query);
    // The columns the script list builds rows and pages from (see
    // getListScriptsByCategory), in reader order.
    static QString listColumns();
    // Every remaining row of an executed query (columns looked up once).
    static QList<Script> readScripts(QSqlQuery &query);
    // Sort order ascending, then id ascending.
    static bool lessBySortOrder(const Script &a, const Script &b);
    // The stored version of a category's scripts, raised by the store on
    // every insert, update or delete of one of its rows, whoever writes it
    // (0 before the first write); -1 when it cannot be read. What was read
    // of a category after reading its version is current while the version
    // is unchanged.
    static qint64 categoryVersion(const QSqlDatabase &db, int categoryId);

    // ---- Reads ----

    Script getScriptById(int id);
    QList<Script> getScriptsByCategory(int categoryId);
    // The scripts of a category in list order as the script list keeps them:
    // only listColumns() are read; jsonData and matchKeywords are empty and
    // createdAt is null (sending and editing read the whole script by id).
    QList<Script> getListScriptsByCategory(int categoryId);
    // The bookmark rows (item type 1) of a category in list order.
    QList<Script> getBookmarksByCategory(int categoryId);
    QList<Script> getAllScripts();
    QList<Script> getScriptsByHotkey(const QString &hotkey);
    // Only id, category id, title and hotkey are filled.
    QList<Script> getHotkeyScripts();
    int getLocalIdByCloudId(int cloudId);
    QList<Script> getKeywordScriptsByCategory(int categoryId);
    QList<Script> getScriptsByCategoryPaged(int categoryId, int page, int pageSize);
    int getScriptCountByCategory(int categoryId);

    // Deletes one row in its own transaction; no cloud call, no signal.
    bool deleteScriptLocal(int id);
    // Drops the search cache; the next search reloads the table (for changes
    // made behind the model's back).
    void clearScriptCache();

    // ---- Keyword search ----

    // Replaces the search cache with these scripts, minus temporary scripts
    // and scripts of the AI temporary category, in cache order.
    void rebuildScriptCache(const QList<Script> &scripts);
    // Scripts matching every term of the keyword, ranked: keyword tag, then
    // title, then content matches; then sort order, title, id.
    //
    // The records come from the search cache, which keeps only what a result
    // list shows: id, category, title, plain content, keyword tags, colours,
    // hotkey, sort order, item type and the cloud ids. The content items
    // (jsonData), image and attachment names and the times are left at their
    // defaults; getScriptsByIds reads the full rows of what is shown.
    QList<Script> searchScripts(const QString &keyword);
    // The same search, as the ids of the hits in rank order: the cheap form
    // for a list that fetches rows only for what it shows.
    QList<int> searchScriptIds(const QString &keyword);
    // The records searchScripts gives, of these ids, in the given order;
    // ids the search cache does not hold (gone, or never searchable) are
    // left out. For a list filled from searchScriptIds that fetches the
    // rows it shows: nothing is read from the store.
    QList<Script> searchRecords(const QList<int> &ids) const;
    // Threads a search of a large cache may use at once (set before any
    // search runs); 0, the default, takes the machine's cores, up to six.
    static void setSearchThreadCount(int threads);
    // Full rows of the given ids, in the given order; ids without a row are
    // left out.
    QList<Script> getScriptsByIds(const QList<int> &ids);

    // ---- Renderings (static, GUI thread) ----

    // Plain content without invisible characters, trimmed.
    static QString cleanPlainText(const Script &script);
    // As cleanPlainText; line breaks become blanks when the single-line
    // display setting is on.
    static QString sanitizeText(const Script &script);
    // HTML of the content items; images (when asked for) as local file URLs.
    static QString contentToHtml(const Script &script, bool withImages);
    // HTML of the content items with images embedded as data URIs, at most
    // 240 x 240 pixels.
    static QString contentToHtmlInline(const Script &script);

    // ---- Writes of single scripts ----

    bool addScript(const Script &script);
    bool addScriptLocalOnly(const Script &script, int cloudId);
    bool addScriptLocalOnlyWithServerTime(const Script &script, int cloudId, const QString &createdAt,
                                          const QString &updatedAt);
    // Copies a script into a category at a sort order, moving the rows at and
    // after it up by one when the place is taken. htmlContent is the script's
    // contentToHtml form; its text (entities decoded, line breaks kept)
    // becomes the plain content.
    bool insertScriptAtPosition(int categoryId, const QString &title, const QString &htmlContent,
                                const QString &color, int sortOrder, int itemType);
    // Local row first, then the cloud. False when the local update failed,
    // or when the cloud refused it (the local change then stays and
    // lastError() says it was not synced).
    bool updateScript(const Script &script);
    bool updateScriptLocalOnly(const Script &script, const QString &updatedAt = QString());
    // The script has a local edit that the cloud has not taken yet.
    bool hasEditAwaitingUpload(int scriptId) const;
    // Replaces the plain content and content items of several scripts in one
    // transaction: all of them or none. `scripts` carry the new texts; each
    // row must still hold `expected` (its text when the new one was made, by
    // script id) and have no edit waiting for the cloud, else nothing is
    // written and *changed names the rows that moved on. Update times are
    // stamped with the current time.
    bool replaceScriptTextsLocalOnly(const QList<Script> &scripts, const QHash<int, Script> &expected,
                                     QList<int> *changed = nullptr);
    // Cloud first, then the local row.
    bool updateScriptHotkey(int scriptId, const QString &hotkey);
    // Cloud first and asynchronous for synced rows: the row goes when the
    // sync service confirms (onCloudDeleteSuccess).
    bool deleteScript(int scriptId);
    void onCloudDeleteSuccess(int cloudId);
    void onCloudDeleteFailed(int cloudId, const QString &error);
    bool deleteScriptsByCategoryLocalOnly(int categoryId);
    bool syncScriptToCloud(const Script &script);
    bool isSortOrderOccupied(int categoryId, int sortOrder);
    int getTotalScriptCount();

    // Reason of the last failed write, in words for the user; empty after a
    // write that succeeded.
    QString lastError() const { return m_lastError; }

    // ---- Ordering, bookmark sections, title colours ----

    // Writes the sort orders a cloud reply lists (partial success allowed).
    void updateAffectedScriptsSortOrder(const QJsonArray &affectedScripts);
    bool updateScriptSortOrderByCloudId(int cloudId, int sortOrder, const QString &updatedAt);
    // Numbers the given scripts 1, 2, 3 ... in list order (all or nothing).
    bool batchUpdateScriptOrder(int categoryId, const QList<int> &scriptIds);
    bool reorderScriptsForInsertion(int categoryId, int sortOrder);
    // Makes a category's sort orders strictly increasing, writing only the
    // rows that change. Runs inside the caller's transaction.
    static bool normalizeCategorySortOrders(DatabaseManager *databaseManager, int categoryId);
    // Writes a bookmark-section move the cloud accepted (all or nothing).
    bool applyBookmarkSectionMoveLocal(const QList<Script> &movedScripts, const QJsonArray &sourceAffectedScripts,
                                       const QJsonArray &targetAffectedScripts, int sourceCategoryId,
                                       int targetCategoryId);
    // Title colours the cloud returned; true when every entry was applied.
    bool applyBatchScriptTitleColorsFromCloud(const QJsonArray &scripts);
    // One statement over the chosen categories; field "text_color" selects
    // the text colour, anything else the background colour. itemType < 0
    // means all rows.
    bool batchUpdateScriptTitleColors(const QList<int> &categoryIds, const QString &field, const QString &value,
                                      bool onlyEmpty, int itemType);
    bool batchUpdateScriptTitleColorsForUnsyncedScripts(const QList<int> &categoryIds, const QString &field,
                                                        const QString &value, bool onlyEmpty, int itemType);

signals:
    void scriptDeleted(int scriptId, int categoryId);
    void scriptDeleteFailed(const QString &error);

private:
    // One script of the search cache: its numbers and the lengths of the
    // fields a search does not read. Its texts sit in SearchCache::text,
    // where its CacheSpan says: title, plain content and each keyword tag
    // (the searched fields), then colour, text colour, hotkey and the
    // keyword text as stored; every field is followed by U+0000.
    struct CacheEntry
    {
        int id = 0;
        int categoryId = 0;
        int sortOrder = 0;
        int cloudId = 0;
        int cloudCategoryId = 0;
        int teamId = 0;
        quint32 keywordsLength = 0;
        quint32 tailStart = 0;         // where its other fields sit in the tails
        quint16 colorLength = 0;
        quint16 textColorLength = 0;
        quint16 hotkeyLength = 0;
        quint8 itemType = 0;

        // Length of the fields kept apart from the searched ones (colour, text
        // colour, hotkey, keywords as stored), separators included.
        quint32 tailLength() const { return colorLength + 1u + textColorLength + 1u + hotkeyLength + 1u + keywordsLength + 1u; }
    };
    // Where an entry's searched fields sit in the text, kept apart from the
    // entries so that a scan, which maps every match to its entry, walks a
    // small array: title [start, plainStart - 1), plain content
    // [plainStart, tagsStart - 1), tags [tagsStart, searchedEnd).
    struct CacheSpan
    {
        quint32 start = 0;
        quint32 plainStart = 0;
        quint32 tagsStart = 0;
        quint32 searchedEnd = 0;

        quint32 titleLength() const { return plainStart - 1 - start; }
        quint32 plainLength() const { return tagsStart - 1 - plainStart; }
        quint32 tagsLength() const { return searchedEnd - tagsStart; }
    };
    // The keyword search cache: the searched texts of every cached script in
    // one buffer, in the order the entries were added (so a scan runs through
    // one block of memory holding nothing it does not search), their other
    // fields in another, the cache order as a list of entry indexes, and
    // the folded keyword tags of two or more characters by hash (for terms
    // that contain a whole tag). An edit marks the script's entry dead and
    // appends the new one; the buffers are compacted when a quarter is dead.
    struct SearchCache
    {
        std::vector<char16_t> text;
        std::vector<char16_t> tails;                       // the fields not searched
        std::vector<CacheEntry> entries;
        std::vector<CacheSpan> spans;                      // one per entry
        std::vector<int> ids;                              // each entry's id, by slot
        std::vector<int> order;                            // alive entries, cache order
        std::vector<quint8> live;                          // by slot: 0 once replaced or removed
        std::vector<std::pair<quint32, int>> tagsByHash;   // sorted
        std::vector<std::pair<quint32, int>> tagsAdded;    // sorted: of entries added since
        // Each alive entry's place in the order list (by slot), and the ids
        // of the order list's entries (by place): kept for every place but
        // those in [staleFrom, staleTo), which knowPlaces() fills in.
        std::vector<int> placeOf;
        std::vector<int> idsByPlace;
        size_t staleFrom = 0;
        size_t staleTo = size_t(-1);
        // The entries at places [from, to) of the order list changed.
        void placesChanged(size_t from, size_t to = size_t(-1))
        {
            staleFrom = std::min(staleFrom, from);
            staleTo = std::max(staleTo, to);
        }
        void knowPlaces();
        // The alive entry of each id: by id in a flat table (-1 none) for
        // ids up to a bound that follows the cache's size, hashed above.
        std::vector<int> slotById;
        QHash<int, int> slotByLargeId;

        void setSlot(int id, int slot);
        void clearSlot(int id, int slot);
        int slotOf(int id) const;
        qsizetype longestTag = 0;
        qsizetype deadChars = 0;                           // in text
        qsizetype deadTailChars = 0;                       // in tails
        int alive = 0;
    };
    // Rows written through this model since the cache was built; they are
    // read again before the next search instead of reloading the table.
    struct PendingRefresh
    {
        QSet<int> ids;
        QSet<int> categoryIds;
        QSet<int> cloudIds;
        bool isEmpty() const { return ids.isEmpty() && categoryIds.isEmpty() && cloudIds.isEmpty(); }
    };
    // A cloud delete in flight: the row it will remove, and the account it
    // was started for.
    struct PendingDelete
    {
        int localId = 0;
        int categoryId = 0;
        int userId = 0;
    };

    void ensureScriptCache();
    // Brings a valid cache up to the store: the categories whose version
    // moved and the rows written through the model are read again.
    void refreshScriptCache();
    // Runs that refresh when the event loop next turns, once for all the
    // writes before it, so that the search after an edit finds it done.
    void queueScriptCacheRefresh();
    // Ids of the AI temporary categories.
    QSet<int> aiTempCategoryIds() const;
    bool hidesTombstone(int id) const;
    // condition may hold placeholders for values (a refresh of one row
    // runs a kept statement).
    void loadScriptCache(const QString &condition, PendingRefresh *refresh, const QVariantList &values = {});
    // Runs sql, prepared once and kept, with values bound: the query, its
    // rows still to read (the caller calls finish() when done), or null (a
    // warning logged) when it failed.
    QSqlQuery *runKeptQuery(const QString &sql, const QVariantList &values = {}) const;
    void appendCacheEntry(const CacheEntry &values, QStringView title, QStringView plain, QStringView color,
                          QStringView textColor, QStringView hotkey, QStringView keywords);
    // Marks an entry dead; the caller drops it from the order list.
    void killCacheEntry(int slot);
    void sortCacheOrder();
    void compactScriptCache();
    // After entries were added to a loaded cache: their tags join the tag
    // index, and a cache grown mostly dead is compacted.
    void finishCacheUpdate(size_t oldTags);
    void trimScriptCache();
    void applyPendingRefresh();
    // The stored version of every category that has one.
    QHash<int, qint64> readCategoryVersions() const;
    // Marks for a refresh the categories the store changed since the search
    // cache last looked (writes made through other models or straight to
    // the table included).
    void noteStoreVersionChanges();
    // Marks rows for a refresh of the search cache before the next search.
    void noteScriptsChanged(const QList<int> &ids);
    void noteCategoriesChanged(const QList<int> &categoryIds);
    void noteCloudScriptsChanged(const QList<int> &cloudIds);
    // Runs write, a change of the rows rowIds (and of rows it adds to
    // categoryIds) that the caller then notes by id, as a transaction of its
    // own when none is open: the search cache reads those rows again, so
    // the versions the write itself raised in their categories (the rows'
    // present ones and categoryIds) are taken as seen and those categories
    // are not read whole. A version raised by anyone else before the write
    // still differs from the cache's. Inside a caller's transaction, which
    // may yet roll back, write runs as it is and nothing is taken as seen,
    // unless unit is OwnTransaction: then it does not run at all. False when
    // write failed, did not run, or the commit failed.
    enum class OwnWriteUnit { OwnOrCallers, OwnTransaction };
    bool runOwnWrite(const QList<int> &rowIds, const QList<int> &categoryIds, const std::function<bool()> &write,
                     OwnWriteUnit unit = OwnWriteUnit::OwnOrCallers);
    // The stored versions of these categories (those without a row left
    // out); false when they cannot be read.
    bool readCategoryVersions(const QSet<int> &categoryIds, QHash<int, qint64> *versions) const;
    // The ids as a comma-separated list for an SQL "IN (...)" (numbers only).
    static QString idList(const QSet<int> &ids);
    bool cacheLess(int a, int b) const;
    QStringView cacheText(quint32 start, quint32 length) const;
    // An entry's fields that are not searched.
    struct CacheTail
    {
        QStringView color, textColor, hotkey, keywords;
    };
    static CacheTail cacheTail(const SearchCache &cache, const CacheEntry &entry);
    Script cachedScript(int slot) const;
    // The hits of a keyword in rank order: their entries' slots, or their
    // script ids.
    QList<int> rankedHits(const QString &keyword, bool asIds = false);
    void purgeDeleteTombstones();
    bool applyAffectedSortOrders(const QJsonArray &entries);
    bool batchUpdateTitleColors(const char *operation, const QString &baseCondition,
                                const QList<int> &categoryIds, const QString &field, const QString &value,
                                bool onlyEmpty, int itemType);
    bool insertScriptRow(const char *operation, const Script &script, int cloudId, int cloudCategoryId,
                         const QString &createdAt, const QString &updatedAt);
    int lookupCloudCategoryId(const char *operation, int categoryId, bool positional);
    bool isCurrentUser(int userId) const;
    int currentUserId() const;
    void retryLocalDelete(int localId, int cloudId, int categoryId, int userId, int attempt);

    DatabaseManager *m_databaseManager = nullptr;
    SyncService *m_syncService = nullptr;
    bool m_scriptCacheValid = false;
    SearchCache m_searchCache;
    PendingRefresh m_pendingRefresh;
    bool m_refreshQueued = false;
    // The category versions the search cache reflects.
    QHash<int, qint64> m_searchCacheVersions;
    // Statements every search may run, prepared once on the model's
    // connection (parsing one anew cost more than running it), by text.
    mutable QHash<QString, std::shared_ptr<QSqlQuery>> m_keptQueries;
    // Cloud deletes started by deleteScript, by cloud id.
    QHash<int, PendingDelete> m_pendingDeletes;
    // Rows the cloud deleted whose local delete kept failing: hidden from the
    // search and deleted again at the next opportunity.
    QSet<int> m_deleteTombstones;
    int m_tombstoneUserId = 0;
    QString m_lastError;
};
