#pragma once

// The rows of a script result list (the main window's search results and
// the dock bar's popup). A keyword search hands it only the ranked ids of its
// hits; the record of a row, and the display data made from it, are fetched
// the first time a view asks for the row, a page of rows at a time, so a
// search with tens of thousands of hits costs what the shown rows cost.
// Rows can also be given whole (AI results).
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
    static constexpr int kPageSize = 64;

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

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The id of a row without fetching it; 0 out of range.
    int idAt(int row) const;
    // The record of a row (fetched if need be); a default Script out of range.
    Script scriptAt(int row) const;
    // The first row of the id; -1 when none.
    int rowOf(int id) const;
    // Drops every row of the id.
    void removeId(int id);
    // Gives the rows of the script's id this record.
    void updateScript(const Script &script);
    // Rows whose record is held (fetched or given).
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
    Fetcher m_fetch;
    TextOf m_displayText;
    FlagsOf m_matchFlags;
    int m_pageSize = kPageSize;
};
