#pragma once

// The rows of a script result list (the main window's search results and
// the dock bar's popup). A keyword search hands it only the ranked ids of its
// hits; the record of a row, and the display data made from it, are fetched
// the first time a view asks for the row, a page of rows at a time, so a
// search with tens of thousands of hits costs what the shown rows cost.
// Rows can also be given whole (AI results).
//
// The view is handed the hits a slice at a time: rowCount() is the rows
// handed so far (kFirstRows after setHits, far more than a viewport holds),
// and the view asks for the next slice (canFetchMore/fetchMore) when its last
// row comes into sight or its scroll bar reaches the end; each slice is as
// long as all before it, so reaching the end costs about what laying out
// every row once costs (setSlices sets shorter slices of a fixed length for
// rows the view measures one by one). Laying out the view thus costs the
// same for a hundred hits as for a hundred thousand.
// Everything else here speaks of hits: hitCount(), idAt(), scriptAt(),
// rowOf(), removeId() and updateScript() reach the hits not handed to the
// view yet too (a hit's row is its place in the ranking).
//
// Item roles, the same numbers as SearchRole and DockSearchBar::Role:
// display text, then from Qt::UserRole the script id, the cleaned plain
// text (what is sent), title colour, title, image names, match flags, the
// row's badge or source, title text colour, attachment name and hotkey.
//
// GUI thread only.

#include "core/Script.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ScriptResultModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        ScriptIdRole = Qt::UserRole,
        PlainTextRole,
        TitleColorRole,
        TitleRole,
        ImageFilesRole,
        MatchFlagsRole,
        BadgeRole,
        TitleTextColorRole,
        AttachmentRole,
        HotkeyRole,
    };
    // Rows fetched at once around the one asked for, unless set otherwise.
    static constexpr int kPageSize = 32;
    // Rows handed to the view with new hits.
    static constexpr int kFirstRows = 256;

    // The records of the given ids (any order; ids without a record left out).
    using Fetcher = std::function<QList<Script>(const QList<int> &ids)>;
    using TextOf = std::function<QString(const Script &)>;
    using FlagsOf = std::function<int(const Script &)>;

    explicit ScriptResultModel(QObject *parent = nullptr);
    ~ScriptResultModel() override;

    // How a record becomes its display text (default: the title) and its
    // match flags (default: none). Set before rows are added.
    void setDisplayText(TextOf text) { m_displayText = std::move(text); }
    void setMatchFlags(FlagsOf flags) { m_matchFlags = std::move(flags); }
    // New hits are handed to the view first rows at a time, then each slice
    // as long as all before it (step 0: rows of one height, whose layout
    // costs next to nothing), or step rows at a time (rows the view measures
    // one by one). Takes effect with the next setHits.
    void setSlices(int first, int step)
    {
        m_firstRows = qMax(1, first);
        m_sliceStep = qMax(0, step);
    }
    // Rows fetched at once: about what the view shows at a time.
    void setPageSize(int rows) { m_pageSize = qMax(1, rows); }
    int pageSize() const { return m_pageSize; }

    // Replaces the rows with these ids, each fetched when first shown.
    void setHits(const QList<int> &ids, Fetcher fetch);
    // Replaces the rows with these records.
    void setScripts(const QList<Script> &scripts);
    // Appends a row with its record, its badge (or source) and, unless
    // negative, fixed match flags.
    void appendScript(const Script &script, int badge, int matchFlags = -1);
    void clear();

    // The rows handed to the view so far.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    // Every hit (row), also those not handed to the view yet.
    int hitCount() const { return int(m_ids.size()); }
    // Hands the view the rows up to this one (at most every hit).
    void showRowsThrough(int row);
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The id of a hit without fetching it; 0 out of range.
    int idAt(int row) const;
    // The record of a hit (fetched if need be); a default Script out of range.
    Script scriptAt(int row) const;
    // The first hit of the id; -1 when none.
    int rowOf(int id) const;
    // Drops every hit of the id.
    void removeId(int id);
    // Gives the hits of the script's id this record.
    void updateScript(const Script &script);
    // Hits whose record is held (fetched or given).
    int heldCount() const;
    bool isHeld(int row) const { return row >= 0 && row < int(m_held.size()) && m_held[size_t(row)]; }

private:
    struct Held
    {
        Script script;
        QString display;
        QString plain;
        int flags = 0;
    };
    // A row's badge and fixed match flags (-1: computed from the record).
    struct Extra
    {
        int badge = 0;
        int fixedFlags = -1;
    };

    const Held *held(int row) const;
    void fetchPageOf(int row) const;
    std::unique_ptr<Held> makeHeld(const Script &script, int fixedFlags) const;
    Extra extraAt(int row) const;
    // Gives every row its own Extra (before a row with a badge is added).
    void keepExtras();

    // The rows' ids: the search's own list for a keyword search (shared,
    // not copied), so taking tens of thousands of hits costs nothing per row.
    QList<int> m_ids;
    // One per row, or empty while every row has badge 0 and no fixed flags.
    std::vector<Extra> m_extras;
    // The rows fetched or given so far; shorter than the rows until a
    // fetch reaches the last ones.
    mutable std::vector<std::unique_ptr<Held>> m_held;
    // The rows handed to the view: the first m_shown of m_ids.
    int m_shown = 0;
    int m_firstRows = kFirstRows;
    int m_sliceStep = 0;
    Fetcher m_fetch;
    TextOf m_displayText;
    FlagsOf m_matchFlags;
    int m_pageSize = kPageSize;
};
