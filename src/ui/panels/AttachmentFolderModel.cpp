#include "ui/panels/AttachmentFolderModel.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileSystemWatcher>
#include <QMimeData>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>

// ---- icons ----

namespace {

template <typename T, typename Lookup>
T bySuffix(QMutex &lock, QHash<QString, T> &cache, const QFileInfo &info, Lookup lookup)
{
    const QString suffix = info.suffix().toLower();
    {
        QMutexLocker locker(&lock);
        const auto found = cache.constFind(suffix);
        if (found != cache.constEnd())
            return *found;
    }
    const T value = lookup();
    QMutexLocker locker(&lock);
    cache.insert(suffix, value);
    return value;
}

} // namespace

QIcon FileKindIconProvider::icon(const QFileInfo &info) const
{
    if (!info.isFile())
        return QFileIconProvider::icon(info);
    return bySuffix(m_lock, m_icons, info, [&] { return QFileIconProvider::icon(info); });
}

QString FileKindIconProvider::type(const QFileInfo &info) const
{
    if (!info.isFile())
        return QFileIconProvider::type(info);
    return bySuffix(m_lock, m_types, info, [&] { return QFileIconProvider::type(info); });
}

// ---- model ----

namespace {

FileKindIconProvider &icons()
{
    // Kept to the end of the process: icons outlive every model.
    static FileKindIconProvider *const provider = new FileKindIconProvider;
    return *provider;
}

// Orders files as the sort button asks: names naturally ("2" before "10")
// and without regard to case, sizes and times ascending; equal keys by name.
class FileOrder
{
public:
    FileOrder(int column, Qt::SortOrder order)
        : m_column(column)
        , m_descending(order == Qt::DescendingOrder)
    {
        m_collator.setNumericMode(true);
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    }
    bool operator()(const AttachmentFolderModel::File &a, const AttachmentFolderModel::File &b) const
    {
        return m_descending ? ascending(b, a) : ascending(a, b);
    }

private:
    bool ascending(const AttachmentFolderModel::File &a, const AttachmentFolderModel::File &b) const
    {
        if (m_column == AttachmentFolderModel::SizeColumn && a.size != b.size)
            return a.size < b.size;
        if (m_column == AttachmentFolderModel::DateColumn && a.modified != b.modified)
            return a.modified < b.modified;
        const int byName = m_collator.compare(a.name, b.name);
        return byName != 0 ? byName < 0 : a.name < b.name;
    }

    int m_column;
    bool m_descending;
    QCollator m_collator;
};

} // namespace

AttachmentFolderModel::AttachmentFolderModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_watcher(new QFileSystemWatcher(this))
{
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(30);
    connect(&m_refreshTimer, &QTimer::timeout, this, &AttachmentFolderModel::refresh);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_refreshTimer.start(); });
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &path) {
        // Watched again when its new thumbnail is shown (a file replaced by
        // a rename is another file to the watch).
        m_watchedFiles.removeAll(path);
        m_watcher->removePath(path);
        m_refreshTimer.start();
    });
}

AttachmentFolderModel::~AttachmentFolderModel()
{
    if (m_job)
        m_job->cancelled = true;
}

QModelIndex AttachmentFolderModel::setRootPath(const QString &folder)
{
    const QString cleaned = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    if (cleaned == m_folder) {
        refresh();
        return QModelIndex();
    }
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    if (!m_watchedFiles.isEmpty())
        m_watcher->removePaths(m_watchedFiles);
    m_watchedFiles.clear();
    if (m_job) {
        m_job->cancelled = true;
        m_job.reset();
    }
    m_again = false;
    beginResetModel();
    m_folder = cleaned;
    m_files.clear();
    ++m_version;
    endResetModel();
    if (!m_folder.isEmpty()) {
        m_watcher->addPath(m_folder);
        startListing();
    }
    return QModelIndex();
}

void AttachmentFolderModel::refresh()
{
    startListing();
}

void AttachmentFolderModel::watchFile(const QString &path)
{
    if (m_folder.isEmpty() || QFileInfo(path).absolutePath() != m_folder || m_watchedFiles.contains(path))
        return;
    if (!m_watcher->addPath(path))
        return;
    m_watchedFiles.prepend(path);
    if (m_watchedFiles.size() > kMaxWatchedFiles)
        m_watcher->removePath(m_watchedFiles.takeLast());
}

void AttachmentFolderModel::sort(int column, Qt::SortOrder order)
{
    if (column == m_sortColumn && order == m_sortOrder)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    m_sortChanged = true;
    startListing();
}

void AttachmentFolderModel::sortFiles(QList<File> &files, int column, Qt::SortOrder order)
{
    std::sort(files.begin(), files.end(), FileOrder(column, order));
}

void AttachmentFolderModel::startListing()
{
    if (m_folder.isEmpty())
        return;
    if (m_job) {
        m_again = true; // once the running listing is in
        return;
    }
    auto job = std::make_shared<Job>();
    m_job = job;
    const bool sameOrder = !m_sortChanged;
    m_sortChanged = false;
    QThreadPool::globalInstance()->start([job, self = QPointer<AttachmentFolderModel>(this), folder = m_folder,
                                          old = m_files, version = m_version, column = m_sortColumn,
                                          order = m_sortOrder, sameOrder]() mutable {
        Listing listing = list(folder, old, sameOrder, column, order);
        listing.version = version;
        if (job->cancelled)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [job, self = std::move(self), listing = std::move(listing)] {
                if (!self || self->m_job != job)
                    return;
                self->m_job.reset();
                self->apply(listing);
                if (self->m_again) {
                    self->m_again = false;
                    self->startListing();
                }
            },
            Qt::QueuedConnection);
    });
}

AttachmentFolderModel::Listing AttachmentFolderModel::list(const QString &folder, const QList<File> &old,
                                                           bool sameOrder, int column, Qt::SortOrder order)
{
    Listing listing;
    listing.folder = folder;
    QDirIterator it(folder, filter());
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        listing.files.append({info.fileName(), info.size(), info.lastModified().toMSecsSinceEpoch()});
    }
    const FileOrder less(column, order);
    std::sort(listing.files.begin(), listing.files.end(), less);

    if (old.size() == listing.files.size()) {
        QSet<QString> names;
        names.reserve(old.size());
        for (const File &file : old)
            names.insert(file.name);
        listing.sameNames = std::all_of(listing.files.cbegin(), listing.files.cend(),
                                        [&](const File &file) { return names.contains(file.name); });
    }
    if (!sameOrder)
        return listing;

    // The steps from the old rows to the new ones: a walk over both lists in
    // sort order. Every step ends at the next new file, so the steps give
    // exactly the new list whatever order the old one had.
    const QList<File> &now = listing.files;
    QList<Step> &steps = listing.steps;
    const auto add = [&](Step::Kind kind, int row, const File *file) {
        Step *last = steps.isEmpty() ? nullptr : &steps.last();
        if (last && last->kind == kind && kind == Step::Remove && last->row == row) {
            last->files.append(File());
        } else if (last && last->kind == kind && kind != Step::Remove && last->row + last->files.size() == row) {
            last->files.append(*file);
        } else {
            steps.append({kind, row, {file ? *file : File()}});
        }
    };
    int row = 0;
    qsizetype i = 0, j = 0;
    while (i < old.size() || j < now.size()) {
        if (steps.size() > kMaxSteps)
            return listing;
        if (i < old.size() && j < now.size() && old.at(i).name == now.at(j).name && !less(old.at(i), now.at(j))
            && !less(now.at(j), old.at(i))) {
            if (!(old.at(i) == now.at(j)))
                add(Step::Change, row, &now.at(j));
            ++i, ++j, ++row;
        } else if (j == now.size() || (i < old.size() && less(old.at(i), now.at(j)))) {
            add(Step::Remove, row, nullptr);
            ++i;
        } else {
            add(Step::Insert, row, &now.at(j));
            ++j, ++row;
        }
    }
    listing.stepwise = steps.size() <= kMaxSteps;
    return listing;
}

void AttachmentFolderModel::apply(const Listing &listing)
{
    if (listing.folder != m_folder)
        return;
    if (listing.version != m_version) {
        // A rename changed the rows meanwhile: list again.
        m_again = true;
        return;
    }
    if (listing.stepwise) {
        for (const Step &step : listing.steps) {
            const int last = step.row + int(step.files.size()) - 1;
            switch (step.kind) {
            case Step::Remove:
                beginRemoveRows(QModelIndex(), step.row, last);
                m_files.remove(step.row, step.files.size());
                endRemoveRows();
                break;
            case Step::Insert:
                beginInsertRows(QModelIndex(), step.row, last);
                for (qsizetype k = 0; k < step.files.size(); ++k)
                    m_files.insert(step.row + k, step.files.at(k));
                endInsertRows();
                break;
            case Step::Change:
                for (qsizetype k = 0; k < step.files.size(); ++k)
                    m_files[step.row + k] = step.files.at(k);
                emit dataChanged(index(step.row), index(last));
                break;
            }
        }
    } else if (listing.sameNames) {
        applyOrder(listing.files);
    } else {
        beginResetModel();
        m_files = listing.files;
        endResetModel();
    }
    ++m_version;
    emit directoryLoaded(m_folder);
}

void AttachmentFolderModel::applyOrder(const QList<File> &files)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QStringList names;
    for (const QModelIndex &index : before)
        names << (index.isValid() && index.row() < m_files.size() ? m_files.at(index.row()).name : QString());
    m_files = files;
    if (!before.isEmpty()) {
        QHash<QString, int> rowOf;
        rowOf.reserve(m_files.size());
        for (int row = 0; row < m_files.size(); ++row)
            rowOf.insert(m_files.at(row).name, row);
        QModelIndexList after;
        for (const QString &name : std::as_const(names)) {
            const int row = rowOf.value(name, -1);
            after << (row < 0 ? QModelIndex() : index(row));
        }
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QModelIndex AttachmentFolderModel::index(const QString &path) const
{
    const QFileInfo info(path);
    if (m_folder.isEmpty() || QDir::cleanPath(info.absolutePath()) != m_folder)
        return QModelIndex();
    const QString name = info.fileName();
    for (int row = 0; row < m_files.size(); ++row)
        if (m_files.at(row).name == name)
            return index(row);
    return QModelIndex();
}

const AttachmentFolderModel::File *AttachmentFolderModel::file(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_files.size())
        return nullptr;
    return &m_files.at(index.row());
}

QString AttachmentFolderModel::filePath(const QModelIndex &index) const
{
    const File *found = file(index);
    return found ? m_folder + QLatin1Char('/') + found->name : QString();
}

qint64 AttachmentFolderModel::size(const QModelIndex &index) const
{
    const File *found = file(index);
    return found ? found->size : 0;
}

QDateTime AttachmentFolderModel::lastModified(const QModelIndex &index) const
{
    const File *found = file(index);
    return found ? QDateTime::fromMSecsSinceEpoch(found->modified) : QDateTime();
}

int AttachmentFolderModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant AttachmentFolderModel::data(const QModelIndex &index, int role) const
{
    const File *found = file(index);
    if (!found)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return found->name;
    case Qt::DecorationRole:
        return icons().icon(QFileInfo(filePath(index)));
    default:
        return QVariant();
    }
}

bool AttachmentFolderModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const File *found = file(index);
    if (!found || role != Qt::EditRole)
        return false;
    const QString name = value.toString();
    if (name == found->name)
        return true;
    // A name, not a path: it stays in this folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return false;
    if (!QFile::rename(m_folder + QLatin1Char('/') + found->name, m_folder + QLatin1Char('/') + name))
        return false;
    m_files[index.row()].name = name;
    ++m_version;
    emit dataChanged(index, index);
    refresh(); // to its place in the order
    return true;
}

Qt::ItemFlags AttachmentFolderModel::flags(const QModelIndex &index) const
{
    if (!file(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEditable
           | Qt::ItemNeverHasChildren;
}

QStringList AttachmentFolderModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData *AttachmentFolderModel::mimeData(const QModelIndexList &indexes) const
{
    QList<QUrl> urls;
    for (const QModelIndex &index : indexes)
        if (file(index))
            urls << QUrl::fromLocalFile(filePath(index));
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

Qt::DropActions AttachmentFolderModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}
