#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QTimer>

#include <atomic>
#include <memory>

class QFileSystemWatcher;

// File icons and type names looked up once per file-name suffix (the
// standard lookup asks the MIME database about each file). Pictures are not
// shown through these icons: the tile delegate draws their thumbnails. Safe
// from any thread.
class FileKindIconProvider : public QFileIconProvider
{
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo &info) const override;
    QString type(const QFileInfo &info) const override;

private:
    mutable QMutex m_lock;
    mutable QHash<QString, QIcon> m_icons;
    mutable QHash<QString, QString> m_types;
};

// The files of one folder (no subfolders, no hidden files) as a flat list
// for the attachment library. The folder is listed, its files' sizes and
// times read and the list sorted on a worker; the GUI thread only applies the
// result: a few rows inserted, removed or changed, the order changed, or all
// rows at once when most of them changed. A watch on the folder refreshes the
// list when files come, go or are renamed; a watch on the files whose
// thumbnails were shown last refreshes it when one of them is rewritten.
// Names are renamed in place (EditRole); dragged rows carry their files as
// URLs.
class AttachmentFolderModel : public QAbstractListModel
{
    Q_OBJECT

public:
    struct File
    {
        QString name;
        qint64 size = 0;
        qint64 modified = 0; // ms since the epoch
        bool operator==(const File &other) const
        {
            return name == other.name && size == other.size && modified == other.modified;
        }
    };
    // Sort columns, as the file browser's sort button numbers them.
    enum Column { NameColumn = 0, SizeColumn = 1, DateColumn = 3 };
    // More single changes than this are applied as one reset.
    static constexpr int kMaxSteps = 64;
    // Files watched for changes of their content, the latest first.
    static constexpr int kMaxWatchedFiles = 200;

    explicit AttachmentFolderModel(QObject *parent = nullptr);
    ~AttachmentFolderModel() override;

    // Shows `folder` (nothing when empty) and returns the list's root index
    // (the rows are top-level). The same folder again is listed afresh.
    QModelIndex setRootPath(const QString &folder);
    QString rootPath() const { return m_folder; }
    void refresh();
    // Watches the file at `path` (in the folder) for changes of its content.
    void watchFile(const QString &path);

    using QAbstractListModel::index;
    // The row of the file at `path`; invalid for anything else (the folder
    // itself is the invalid root).
    QModelIndex index(const QString &path) const;
    QString filePath(const QModelIndex &index) const;
    QFileInfo fileInfo(const QModelIndex &index) const { return QFileInfo(filePath(index)); }
    qint64 size(const QModelIndex &index) const;
    QDateTime lastModified(const QModelIndex &index) const;
    const File *file(const QModelIndex &index) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    // The entries of a folder that are listed.
    static QDir::Filters filter() { return QDir::Files | QDir::NoDotAndDotDot; }
    // Any thread: `files` in the order of `column` and `order`.
    static void sortFiles(QList<File> &files, int column, Qt::SortOrder order);

signals:
    // A listing of `path` was applied.
    void directoryLoaded(const QString &path);

private:
    struct Step
    {
        enum Kind { Remove, Insert, Change } kind;
        int row;
        QList<File> files; // inserted or changed files; Remove: files.size() rows
    };
    struct Listing
    {
        QString folder;
        quint64 version = 0;
        QList<File> files;
        QList<Step> steps;
        bool stepwise = false;  // steps turn the old rows into the new ones
        bool sameNames = false; // the same files, maybe in another order
    };
    struct Job
    {
        std::atomic<bool> cancelled{false};
    };

    void startListing();
    void apply(const Listing &listing);
    void applyOrder(const QList<File> &files);
    static Listing list(const QString &folder, const QList<File> &old, bool sameOrder, int column,
                        Qt::SortOrder order);

    QString m_folder;
    QList<File> m_files;
    quint64 m_version = 0; // bumped by every change of m_files
    int m_sortColumn = NameColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_sortChanged = false;
    std::shared_ptr<Job> m_job;
    bool m_again = false;
    QFileSystemWatcher *m_watcher = nullptr;
    QStringList m_watchedFiles;
    QTimer m_refreshTimer;
};
