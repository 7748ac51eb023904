// Files arriving in the attachment library: the import dialog, clipboard
// pastes, drops, and the one copy routine they share.

#include "ui/panels/FileBrowserWidget.h"

#include "core/CustomMessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImage>
#include <QMimeData>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

bool isSameOrInside(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

// A local file named by a URL, or empty. URLs with a host (network shares)
// are refused: reading them would reach out to another machine.
QString localPathOf(const QUrl &url)
{
    if (!url.isLocalFile() || !url.host().isEmpty())
        return QString();
    return QDir::toNativeSeparators(url.toLocalFile());
}

// The canonical form of a path that may not exist yet: its existing parent
// resolved, its own name appended.
QString canonicalTarget(const QString &path)
{
    const QFileInfo info(path);
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    return parent.isEmpty() ? QString() : parent + QLatin1Char('/') + info.fileName();
}

// Copies one regular file and checks the copy's size before reporting it.
bool copyCheckedFile(const QString &source, const QString &destination)
{
    if (!QFile::copy(source, destination))
        return false;
    if (QFileInfo(destination).size() != QFileInfo(source).size()) {
        QFile::remove(destination);
        return false;
    }
    return true;
}

} // namespace

QString FileBrowserWidget::uniqueTargetName(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath(name)) && !QFileInfo(dir.filePath(name)).isSymLink())
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
    for (int counter = 1;; ++counter) {
        const QString candidate = suffix.isEmpty()
                                      ? QStringLiteral("%1（%2）").arg(base).arg(counter)
                                      : QStringLiteral("%1（%2）.%3").arg(base).arg(counter).arg(suffix);
        const QFileInfo info(dir.filePath(candidate));
        if (!info.exists() && !info.isSymLink())
            return candidate;
    }
}

// The item a path names, in canonical form, when the copy routine would take
// it into the target folder; empty otherwise.
static QString acceptedSource(const QString &path, const QString &target)
{
    const QFileInfo original(path);
    // Links are not followed: the copy could otherwise pull in anything
    // the link points at.
    if (original.isSymLink())
        return QString();
    const QString source = original.canonicalFilePath();
    if (source.isEmpty())
        return QString();
    const QFileInfo info(source);
    if (!info.exists())
        return QString();
    if (QDir::toNativeSeparators(target) == QDir::toNativeSeparators(info.absolutePath()))
        return QString(); // never onto itself
    const bool isFolder = info.isDir();
    if (!isFolder && !info.isFile())
        return QString(); // devices, pipes, sockets
    if (isFolder && isSameOrInside(target, source))
        return QString(); // a folder that holds the library would copy itself without end
    return source;
}

static QString canonicalFolder(const QString &targetFolder)
{
    const QString target = targetFolder.isEmpty() ? QString() : QFileInfo(targetFolder).canonicalFilePath();
    return target.isEmpty() || !QFileInfo(target).isDir() ? QString() : target;
}

bool FileBrowserWidget::hasItemsToCopy(const QStringList &paths, const QString &targetFolder)
{
    const QString target = canonicalFolder(targetFolder);
    if (target.isEmpty())
        return false;
    for (const QString &path : paths)
        if (!acceptedSource(path, target).isEmpty())
            return true;
    return false;
}

bool FileBrowserWidget::copyOrMoveFilesInto(const QStringList &paths, const QString &targetFolder, int copyMode)
{
    if (paths.isEmpty())
        return false;
    const QString target = canonicalFolder(targetFolder);
    if (target.isEmpty())
        return false;

    bool result = false;
    for (const QString &path : paths) {
        const QString source = acceptedSource(path, target);
        if (source.isEmpty())
            continue;
        const QFileInfo info(source);
        const bool isFolder = info.isDir();
        const QString destination = QDir(target).filePath(uniqueTargetName(target, info.fileName()));
        bool done = false;
        if (!isFolder) {
            if (copyMode == Move) {
                done = QFile::rename(source, destination);
                // Across devices: copy, check, and only then remove the source.
                if (!done && copyCheckedFile(source, destination))
                    done = QFile::remove(source);
            } else {
                done = copyCheckedFile(source, destination);
            }
        } else if (copyMode == Move) {
            done = QDir().rename(source, destination);
        } else {
            done = copyDirectoryRecursively(source, destination);
        }
        result = result || done;
    }
    return result;
}

QThreadPool *FileBrowserWidget::copyPool()
{
    // One copy at a time: two copies into one folder would race for the
    // same free name.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool(qApp);
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

void FileBrowserWidget::copyInBackground(const QStringList &paths, int copyMode, const std::function<void(bool)> &then)
{
    const QString target = m_currentPath;
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, then] {
        const bool copied = watcher->result();
        watcher->deleteLater();
        if (then)
            then(copied);
        emit filesCopied(copied);
    });
    watcher->setFuture(QtConcurrent::run(copyPool(), [paths, target, copyMode] {
        return copyOrMoveFilesInto(paths, target, copyMode);
    }));
}

bool FileBrowserWidget::copyDirectoryRecursively(const QString &source, const QString &target)
{
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isDir() || sourceInfo.isSymLink())
        return false;
    const QString canonicalSource = sourceInfo.canonicalFilePath();
    const QString canonicalDestination = canonicalTarget(target);
    if (canonicalDestination.isEmpty() || isSameOrInside(canonicalDestination, canonicalSource))
        return false;
    if (!QDir().mkpath(target))
        return false;

    const QFileInfoList entries = QDir(source).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue; // neither followed nor copied
        const QString entryTarget = QDir(target).filePath(entry.fileName());
        if (entry.isDir()) {
            if (!copyDirectoryRecursively(entry.filePath(), entryTarget))
                return false;
        } else if (entry.isFile()) {
            if (QFileInfo::exists(entryTarget))
                QFile::remove(entryTarget);
            if (!copyCheckedFile(entry.filePath(), entryTarget))
                return false;
        }
    }
    return true;
}

bool FileBrowserWidget::mimeHasFiles(const QMimeData *data)
{
    if (!data)
        return false;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            return true;
    if (data->hasFormat(QStringLiteral("text/uri-list")))
        return true;
    for (const QString &format : data->formats()) {
        if (format.compare(QStringLiteral("text/uri-list"), Qt::CaseInsensitive) == 0
            || format.startsWith(QStringLiteral("application/x-qt-windows-mime"))
            || format.contains(QStringLiteral("FileName"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QStringList FileBrowserWidget::filesFromMimeData(const QMimeData *data, bool *fromRawList)
{
    if (fromRawList)
        *fromRawList = false;
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl &url : data->urls()) {
        const QString path = localPathOf(url);
        if (!path.isEmpty())
            paths << path;
    }
    if (paths.isEmpty() && data->hasFormat(QStringLiteral("text/uri-list"))) {
        const QList<QByteArray> lines = data->data(QStringLiteral("text/uri-list")).split('\n');
        for (const QByteArray &raw : lines) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty())
                continue;
            const QString path = localPathOf(QUrl::fromEncoded(line, QUrl::TolerantMode));
            if (!path.isEmpty())
                paths << path;
        }
        if (fromRawList)
            *fromRawList = !paths.isEmpty();
    }
    return paths;
}

Qt::DropAction FileBrowserWidget::dropActionFor(const QDropEvent *event)
{
    const Qt::DropAction proposed = event->proposedAction();
    const Qt::DropActions possible = event->possibleActions();
    if (proposed != Qt::IgnoreAction && possible.testFlag(proposed))
        return proposed;
    if (possible.testFlag(Qt::CopyAction))
        return Qt::CopyAction;
    if (possible.testFlag(Qt::MoveAction))
        return Qt::MoveAction;
    return Qt::CopyAction;
}

QStringList FileBrowserWidget::filesOnly(const QStringList &paths)
{
    // The library lists files only (no sub-folders): a folder put in would
    // vanish from view, and a moved one from its old place too. Folders stay
    // where they are, and the user is told.
    QStringList files;
    QStringList folders;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            folders << info.fileName();
        else
            files << path;
    }
    if (!folders.isEmpty())
        tip(tr("附件库只存放文件，以下文件夹未放入：%1").arg(folders.join(QStringLiteral(", "))));
    return files;
}

bool FileBrowserWidget::handleDrop(QDropEvent *event)
{
    if (m_currentPath.isEmpty() || !mimeHasFiles(event->mimeData()))
        return false;
    bool fromRawList = false;
    const QStringList paths = filesOnly(filesFromMimeData(event->mimeData(), &fromRawList));
    if (paths.isEmpty())
        return false;
    // Paths read from the raw list text are never moved.
    const int mode = event->dropAction() == Qt::MoveAction && !fromRawList ? Move : Copy;
    if (!hasItemsToCopy(paths, m_currentPath))
        return false;
    // The copy runs on a worker: a large file or many files do not hold the
    // window. The list shows the files as they arrive.
    copyInBackground(paths, mode, [this](bool copied) {
        if (copied)
            ensureListView();
        else
            tip(tr("导入文件失败"));
    });
    event->setDropAction(mode == Move ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
    return true;
}

bool FileBrowserWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dropPlaceholder && m_dropPlaceholder) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (mimeHasFiles(drag->mimeData())) {
                drag->setDropAction(dropActionFor(drag));
                drag->accept();
                return true;
            }
            break;
        }
        case QEvent::Drop:
            // The list replaces the placeholder when the copy is done.
            if (handleDrop(static_cast<QDropEvent *>(event)))
                return true;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool FileBrowserWidget::importFiles(const QStringList &paths, int copyMode)
{
    const QStringList files = filesOnly(paths);
    if (!hasItemsToCopy(files, m_currentPath))
        return false;
    copyInBackground(files, copyMode == Move ? Move : Copy, [this](bool copied) {
        if (copied)
            ensureListView();
    });
    return true;
}

bool FileBrowserWidget::importFilesToAttachments(const QStringList &paths, bool tellWhenDone)
{
    if (!navigateToStoredPath() || paths.isEmpty())
        return false;
    const QStringList files = filesOnly(paths);
    if (files.isEmpty())
        return false;
    copyInBackground(files, Copy, [this, tellWhenDone](bool copied) {
        if (!copied) {
            tip(tr("导入文件失败"));
            return;
        }
        ensureListView();
        if (tellWhenDone)
            tip(tr("文件已导入"));
    });
    return true;
}

void FileBrowserWidget::pasteFromClipboard()
{
    const QClipboard *clipboard = QApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data) {
        pasteClipboardImage();
        return;
    }
    QStringList paths;
    for (const QUrl &url : data->urls()) {
        const QString path = localPathOf(url);
        if (!path.isEmpty())
            paths << path;
    }
    if (!paths.isEmpty())
        importFilesToAttachments(paths);
    else
        pasteClipboardImage();
}

void FileBrowserWidget::pasteClipboardImage()
{
    if (!navigateToStoredPath())
        return;
    const QClipboard *clipboard = QApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasImage()) {
        tip(tr("剪贴板中没有图片"));
        return;
    }
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) {
        tip(tr("剪贴板图片无效"));
        return;
    }
    const QDir folder(m_currentPath);
    const auto stamp = [] { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz")); };
    QString path = folder.filePath(QStringLiteral("clipboard_image_%1.png").arg(stamp()));
    for (int counter = 1; QFileInfo::exists(path); ++counter)
        path = folder.filePath(QStringLiteral("clipboard_image_%1_%2.png").arg(stamp()).arg(counter));
    if (!image.save(path, "PNG")) {
        tip(tr("粘贴图片失败"));
        return;
    }
    ensureListView();
}
