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

void ScriptResultModel::setHits(const QList<int> &ids, Fetcher fetch)
{
    beginResetModel();
    m_fetch = std::move(fetch);
    m_rows.clear();
    m_rows.reserve(size_t(ids.size()));
    for (const int id : ids)
        m_rows.push_back(Row{id, 0, -1});
    m_held.clear();
    m_held.resize(m_rows.size());
    endResetModel();
}

void ScriptResultModel::setScripts(const QList<Script> &scripts)
{
    beginResetModel();
    m_fetch = nullptr;
    m_rows.clear();
    m_held.clear();
    m_rows.reserve(size_t(scripts.size()));
    m_held.reserve(size_t(scripts.size()));
    for (const Script &script : scripts) {
        m_rows.push_back(Row{script.id, 0, -1});
        m_held.push_back(makeHeld(script, -1));
    }
    endResetModel();
}

void ScriptResultModel::appendScript(const Script &script, int badge, int matchFlags)
{
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.push_back(Row{script.id, badge, matchFlags});
    m_held.push_back(makeHeld(script, matchFlags));
    endInsertRows();
}

void ScriptResultModel::clear()
{
    beginResetModel();
    m_fetch = nullptr;
    m_rows.clear();
    m_held.clear();
    endResetModel();
}

int ScriptResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

void ScriptResultModel::fetchPageOf(int row) const
{
    const int first = row - row % kPageSize;
    const int last = qMin(int(m_rows.size()), first + kPageSize);
    QList<int> ids;
    for (int r = first; r < last; ++r) {
        if (!m_held[size_t(r)])
            ids.append(m_rows[size_t(r)].id);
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
        const Row &info = m_rows[size_t(r)];
        // A row whose script is gone keeps its id and shows nothing.
        Script script = byId.value(info.id);
        script.id = info.id;
        m_held[size_t(r)] = makeHeld(script, info.fixedFlags);
    }
}

const ScriptResultModel::Held *ScriptResultModel::held(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return nullptr;
    if (!m_held[size_t(row)])
        fetchPageOf(row);
    return m_held[size_t(row)].get();
}

QVariant ScriptResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &info = m_rows[size_t(index.row())];
    if (role == ScriptIdRole)
        return info.id;
    if (role == BadgeRole)
        return info.badge;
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
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].id : 0;
}

Script ScriptResultModel::scriptAt(int row) const
{
    const Held *h = held(row);
    return h ? h->script : Script();
}

int ScriptResultModel::rowOf(int id) const
{
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r].id == id)
            return int(r);
    }
    return -1;
}

void ScriptResultModel::removeId(int id)
{
    for (int r = int(m_rows.size()) - 1; r >= 0; --r) {
        if (m_rows[size_t(r)].id != id)
            continue;
        beginRemoveRows(QModelIndex(), r, r);
        m_rows.erase(m_rows.begin() + r);
        m_held.erase(m_held.begin() + r);
        endRemoveRows();
    }
}

void ScriptResultModel::updateScript(const Script &script)
{
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r].id != script.id)
            continue;
        m_held[r] = makeHeld(script, m_rows[r].fixedFlags);
        const QModelIndex at = index(int(r));
        emit dataChanged(at, at);
    }
}

int ScriptResultModel::heldCount() const
{
    int n = 0;
    for (const auto &h : m_held)
        n += h ? 1 : 0;
    return n;
}
