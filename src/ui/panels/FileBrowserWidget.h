#pragma once

#include <QModelIndex>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QComboBox;
class QHBoxLayout;
class QMimeData;
class QPushButton;
class QShortcut;
class QTimer;
class QVBoxLayout;
class QDropEvent;
class QDragMoveEvent;
class AttachmentFolderModel;
class FileBrowserListView;

// The attachment library: the current user's attachments folder as a grid of
// thumbnails with names. Files are dragged out to other programs, a
// double-click asks the owner to send the file, and a few commands manage the
// folder (import, paste a clipboard image, open, rename, delete, copy the
// path, show in the file manager). The list itself is built lazily, the first
// time the panel is opened or a file arrives.
//
// Everything that writes stays inside the shown folder: copies refuse a
// folder that contains the target and never follow symbolic links, deletion
// removes single files inside the folder only, and a move removes its source
// only after the copy was checked.
class FileBrowserWidget : public QWidget
{
    Q_OBJECT

public:
    enum CopyMode { Copy = 1, Move = 2 };

    // Seams for the interactive parts (tests replace them; the defaults show
    // the program's question box, the system's file dialog and open URLs with
    // the desktop service).
    using Asker = std::function<bool(QWidget *parent, const QString &title, const QString &text)>;
    using FileChooser = std::function<QStringList(QWidget *parent, const QString &caption, const QString &dir)>;
    using UrlOpener = std::function<bool(const QUrl &url)>;
    static void setAsker(Asker asker);
    static void setFileChooser(FileChooser chooser);
    static void setUrlOpener(UrlOpener opener);

    explicit FileBrowserWidget(QWidget *parent = nullptr);
    ~FileBrowserWidget() override;

    bool navigateToStoredPath();
    QString currentPath() const { return m_currentPath; }
    void setColumnsMode(bool twoColumns);
    bool isTwoColumns() const { return m_twoColumns; }
    void scheduleDeferredInit();
    void ensureListView();
    void applyRootPath();
    FileBrowserListView *listView() const { return m_listView; }
    AttachmentFolderModel *model() const { return m_model; }

    // Commands
    void importFilesViaDialog();
    void pasteClipboardImage();
    void pasteFromClipboard();
    // Both copy on a worker and answer whether a copy started; the list
    // follows when it is done (filesCopied). tellWhenDone: a tip says that
    // the files came in.
    bool importFilesToAttachments(const QStringList &paths, bool tellWhenDone = false);
    bool importFiles(const QStringList &paths, int copyMode);
    // Deletes one file of the folder after the user confirmed it.
    void deleteFile(const QString &path);
    void copyPath(const QString &path);
    void openFile(const QString &path);
    void showInFolder(const QString &path);

    // The shared copy routine: true when at least one item was copied or
    // moved. See the class comment for what is refused.
    static bool copyOrMoveFilesInto(const QStringList &paths, const QString &targetFolder, int copyMode);
    // Whether copyOrMoveFilesInto would take at least one of the items (it
    // may still fail to copy it).
    static bool hasItemsToCopy(const QStringList &paths, const QString &targetFolder);
    static bool copyDirectoryRecursively(const QString &source, const QString &target);
    // The first free name for `name` in `folder`: name, then "stem（1）.ext"...
    static QString uniqueTargetName(const QString &folder, const QString &name);
    static bool mimeHasFiles(const QMimeData *data);
    // Local paths of the data's file URLs (no URLs with a host). When only the
    // raw "text/uri-list" text gave paths, *fromRawList is set: such paths
    // are copied, never moved.
    static QStringList filesFromMimeData(const QMimeData *data, bool *fromRawList = nullptr);
    static Qt::DropAction dropActionFor(const QDropEvent *event);

    // Drop handling shared by the placeholder and the list view.
    bool handleDrop(QDropEvent *event);

    // Fits the grid height to the tallest name of the folder; the names are
    // measured on a worker and the grid follows when they are.
    void adjustGridHeight();

signals:
    // A copy into the folder is done (true: at least one item arrived).
    void filesCopied(bool copied);
    void fileDoubleClicked(const QString &filePath);
    void fileSelected(const QString &filePath);
    void pathChanged(const QString &newPath);
    void columnsModeChanged(bool twoColumns);

public slots:
    void onMoreMenuClicked();
    void onFileClicked(const QModelIndex &index);
    void onFileDoubleClicked(const QModelIndex &index);
    void onSortChanged();
    void onToggleColumnsClicked();
    void onCustomContextMenuRequested(const QPoint &pos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUi();
    void initModel();
    void initListView();
    void updateColumnsButton();
    void scheduleThumbnailPreload();
    void preloadThumbnails();
    void addImportActions(class QMenu *menu);
    void tip(const QString &text);
    // Goes to the signed-in user's attachments folder, or to none.
    void followCurrentUser();
    // The paths without the folders among them; a tip names the folders.
    QStringList filesOnly(const QStringList &paths);
    // Runs copyOrMoveFilesInto into the current folder on the copy worker;
    // `then` runs here with its outcome.
    void copyInBackground(const QStringList &paths, int copyMode, const std::function<void(bool)> &then);
    static class QThreadPool *copyPool();
    void applyGridHeight(const QString &folder, int height);

    QVBoxLayout *m_mainLayout = nullptr;
    QHBoxLayout *m_toolbarLayout = nullptr;
    QPushButton *m_moreButton = nullptr;
    QPushButton *m_sortButton = nullptr;
    QPushButton *m_columnsButton = nullptr;
    QComboBox *m_sortCombo = nullptr;
    FileBrowserListView *m_listView = nullptr;
    QWidget *m_dropPlaceholder = nullptr;
    QShortcut *m_pasteShortcut = nullptr;
    AttachmentFolderModel *m_model = nullptr;
    QString m_currentPath;
    bool m_twoColumns = false;
    QTimer *m_deferredInitTimer = nullptr;
    QTimer *m_thumbnailPreloadTimer = nullptr;
    QMetaObject::Connection m_loadedConnection;
    // The running fit of the grid height (set to cancel it).
    struct GridFit
    {
        std::atomic<bool> cancelled{false};
    };
    std::shared_ptr<GridFit> m_gridFit;
};
