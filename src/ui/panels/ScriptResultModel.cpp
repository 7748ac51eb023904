#include "ui/panels/ScriptResultModel.h"

#include "storage/ScriptModel.h"

#include <QHash>

ScriptResultModel::ScriptResultModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

ScriptResultModel::~ScriptResultModel() = default;

std::unique_ptr<ScriptResultModel::Held> ScriptResultModel::makeHeld(const Script &script, int fixedFlags) const
{
    auto h = std::make_unique<Held>();
    h->script = script;
    h->display = m_displayText ? m_displayText(script) : script.title;
    h->plain = ScriptModel::cleanPlainText(script);
    h->flags = fixedFlags >= 0 ? fixedFlags : (m_matchFlags ? m_matchFlags(script) : 0);
    return h;
}

ScriptResultModel::Extra ScriptResultModel::extraAt(int row) const
{
    return m_extras.empty() ? Extra() : m_extras[size_t(row)];
}

void ScriptResultModel::keepExtras()
{
    if (m_extras.empty())
        m_extras.resize(size_t(m_ids.size()));
}

void ScriptResultModel::setHits(const QList<int> &ids, Fetcher fetch)
{
    beginResetModel();
    m_fetch = std::move(fetch);
    m_ids = ids;
    m_shown = qMin(int(m_ids.size()), m_firstRows);
    m_extras.clear();
    m_held.clear();
    endResetModel();
}

void ScriptResultModel::setScripts(const QList<Script> &scripts)
{
    beginResetModel();
    m_fetch = nullptr;
    m_ids.clear();
    m_extras.clear();
    m_held.clear();
    m_ids.reserve(scripts.size());
    m_held.reserve(size_t(scripts.size()));
    for (const Script &script : scripts) {
        m_ids.append(script.id);
        m_held.push_back(makeHeld(script, -1));
    }
    m_shown = int(m_ids.size());
    endResetModel();
}

void ScriptResultModel::appendScript(const Script &script, int badge, int matchFlags)
{
    const int row = int(m_ids.size());
    // Behind hits not handed to the view yet, the row waits its turn.
    const bool shown = m_shown == row;
    if (shown)
        beginInsertRows(QModelIndex(), row, row);
    keepExtras();
    m_ids.append(script.id);
    m_extras.push_back(Extra{badge, matchFlags});
    m_held.resize(size_t(row));
    m_held.push_back(makeHeld(script, matchFlags));
    if (shown) {
        ++m_shown;
        endInsertRows();
    }
}

void ScriptResultModel::clear()
{
    beginResetModel();
    m_fetch = nullptr;
    m_ids.clear();
    m_shown = 0;
    m_extras.clear();
    m_held.clear();
    endResetModel();
}

int ScriptResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

bool ScriptResultModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_shown < int(m_ids.size());
}

void ScriptResultModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid())
        showRowsThrough(m_shown + (m_sliceStep > 0 ? m_sliceStep : qMax(m_shown, m_firstRows)) - 1);
}

void ScriptResultModel::showRowsThrough(int row)
{
    const int last = qMin(row, int(m_ids.size()) - 1);
    if (last < m_shown)
        return;
    beginInsertRows(QModelIndex(), m_shown, last);
    m_shown = last + 1;
    endInsertRows();
}

void ScriptResultModel::fetchPageOf(int row) const
{
    const int first = row - row % m_pageSize;
    const int last = qMin(int(m_ids.size()), first + m_pageSize);
    if (m_held.size() < size_t(last))
        m_held.resize(size_t(last));
    QList<int> ids;
    for (int r = first; r < last; ++r) {
        if (!m_held[size_t(r)])
            ids.append(m_ids[r]);
    }
    QHash<int, Script> byId;
    if (m_fetch && !ids.isEmpty()) {
        const QList<Script> records = m_fetch(ids);
        byId.reserve(records.size());
        for (const Script &s : records)
            byId.insert(s.id, s);
    }
    for (int r = first; r < last; ++r) {
        if (m_held[size_t(r)])
            continue;
        const int id = m_ids[r];
        // A row whose script is gone keeps its id and shows nothing.
        Script script = byId.value(id);
        script.id = id;
        m_held[size_t(r)] = makeHeld(script, extraAt(r).fixedFlags);
    }
}

const ScriptResultModel::Held *ScriptResultModel::held(int row) const
{
    if (row < 0 || row >= int(m_ids.size()))
        return nullptr;
    if (!isHeld(row))
        fetchPageOf(row);
    return m_held[size_t(row)].get();
}

QVariant ScriptResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown)
        return {};
    if (role == ScriptIdRole)
        return m_ids[index.row()];
    if (role == BadgeRole)
        return extraAt(index.row()).badge;
    if (role != Qt::DisplayRole && (role < PlainTextRole || role > HotkeyRole))
        return {};
    const Held *h = held(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return h->display;
    case PlainTextRole:
        return h->plain;
    case TitleColorRole:
        return h->script.color;
    case TitleRole:
        return h->script.title;
    case ImageFilesRole:
        return h->script.imageFiles;
    case MatchFlagsRole:
        return h->flags;
    case TitleTextColorRole:
        return h->script.textColor;
    case AttachmentRole:
        return h->script.attachmentFile;
    case HotkeyRole:
        return h->script.hotkey;
    default:
        return {};
    }
}

Qt::ItemFlags ScriptResultModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

int ScriptResultModel::idAt(int row) const
{
    return row >= 0 && row < int(m_ids.size()) ? m_ids[row] : 0;
}

Script ScriptResultModel::scriptAt(int row) const
{
    const Held *h = held(row);
    return h ? h->script : Script();
}

int ScriptResultModel::rowOf(int id) const
{
    const qsizetype at = m_ids.indexOf(id);
    return at < 0 ? -1 : int(at);
}

void ScriptResultModel::removeId(int id)
{
    for (int r = int(m_ids.size()) - 1; r >= 0; --r) {
        if (m_ids[r] != id)
            continue;
        const bool shown = r < m_shown;
        if (shown)
            beginRemoveRows(QModelIndex(), r, r);
        m_ids.removeAt(r);
        if (!m_extras.empty())
            m_extras.erase(m_extras.begin() + r);
        if (size_t(r) < m_held.size())
            m_held.erase(m_held.begin() + r);
        if (shown) {
            --m_shown;
            endRemoveRows();
        }
    }
}

void ScriptResultModel::updateScript(const Script &script)
{
    for (int r = 0; r < int(m_ids.size()); ++r) {
        if (m_ids[r] != script.id)
            continue;
        if (m_held.size() <= size_t(r))
            m_held.resize(size_t(r) + 1);
        m_held[size_t(r)] = makeHeld(script, extraAt(r).fixedFlags);
        if (r < m_shown) {
            const QModelIndex at = index(r);
            emit dataChanged(at, at);
        }
    }
}

int ScriptResultModel::heldCount() const
{
    int n = 0;
    for (const auto &h : m_held)
        n += h ? 1 : 0;
    return n;
}
