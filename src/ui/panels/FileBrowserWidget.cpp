#include "ui/panels/FileBrowserWidget.h"

#include "app/FileBrowserSettings.h"
#include "core/CustomMessageBox.h"
#include "core/Translations.h"
#include "sending/ClipboardManager.h"
#include "storage/ImageFileManager.h"
#include "ui/panels/AttachmentFolderModel.h"
#include "ui/panels/FileBrowserListView.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

FileBrowserWidget::Asker &asker()
{
    static FileBrowserWidget::Asker fn = [](QWidget *parent, const QString &title, const QString &text) {
        return CustomMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes;
    };
    return fn;
}

FileBrowserWidget::FileChooser &fileChooser()
{
    static FileBrowserWidget::FileChooser fn = [](QWidget *parent, const QString &caption, const QString &dir) {
        return QFileDialog::getOpenFileNames(parent, caption, dir);
    };
    return fn;
}

FileBrowserWidget::UrlOpener &urlOpener()
{
    static FileBrowserWidget::UrlOpener fn = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return fn;
}

// True when `path` (canonical) lies inside `folder` (canonical).
bool isInside(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

// Files a double-click or "open" could run rather than show.
bool looksExecutable(const QFileInfo &info)
{
    static const QStringList runnable = {"exe", "bat", "cmd", "com", "msi", "ps1", "vbs", "js", "jar",
                                         "sh", "desktop", "lnk", "scr", "pif", "app"};
    return info.isExecutable() || runnable.contains(info.suffix().toLower());
}

} // namespace

void FileBrowserWidget::setAsker(Asker fn) { asker() = std::move(fn); }
void FileBrowserWidget::setFileChooser(FileChooser fn) { fileChooser() = std::move(fn); }
void FileBrowserWidget::setUrlOpener(UrlOpener fn) { urlOpener() = std::move(fn); }

FileBrowserWidget::FileBrowserWidget(QWidget *parent)
    : QWidget(parent)
{
    setupUi();
    initModel();
    m_twoColumns = FileBrowserSettings::instance()->isTwoColumns();
    connect(FileBrowserSettings::instance(), &FileBrowserSettings::columnsModeChanged, this, [this](bool two) {
        if (two == m_twoColumns)
            return;
        m_twoColumns = two;
        setColumnsMode(two);
        updateColumnsButton();
    });
    // Another account signed in: its own attachments folder, never the
    // last one's (nothing shown, dropped or sent from there meanwhile).
    connect(ImageFileManager::instance(), &ImageFileManager::currentUserChanged, this,
            &FileBrowserWidget::followCurrentUser);
    navigateToStoredPath();
    keepTranslated(this, [this] {
        m_moreButton->setToolTip(tr("导入文件 / 粘贴图片"));
        m_sortCombo->setItemText(0, tr("名称"));
        m_sortCombo->setItemText(1, tr("日期"));
        m_sortCombo->setItemText(2, tr("大小"));
        m_sortButton->setToolTip(tr("当前排序: %1 (点击切换)").arg(m_sortCombo->currentText()));
        updateColumnsButton();
    });
    scheduleThumbnailPreload();
    setAcceptDrops(true);
}

FileBrowserWidget::~FileBrowserWidget()
{
    if (m_gridFit)
        m_gridFit->cancelled = true;
}

void FileBrowserWidget::setupUi()
{
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(1, 1, 1, 1);
    m_mainLayout->setSpacing(2);

    const QString buttonStyle = QStringLiteral(
        "QPushButton {    border: 1px solid #CCC;    border-radius: 3px;    background-color: #F8F8F8;"
        "    font-size: 14px;    font-weight: bold;    color: #666;    min-height: 20px;    max-height: 20px;}"
        "QPushButton:hover {    background-color: #E9EBF1;    border-color: #999;    color: #333;}"
        "QPushButton:pressed {    background-color: #D5D5D5;    color: #000;}");

    m_moreButton = new QPushButton(QStringLiteral("⋯"), this);
    m_moreButton->setObjectName(QStringLiteral("fileBrowserMoreButton"));
    m_moreButton->setStyleSheet(buttonStyle);
    m_sortButton = new QPushButton(QStringLiteral("⇅"), this);
    m_sortButton->setObjectName(QStringLiteral("fileBrowserSortButton"));
    m_sortButton->setStyleSheet(buttonStyle + QStringLiteral("QPushButton { color: #4D6BFE; }"));
    m_columnsButton = new QPushButton(QStringLiteral("▦"), this);
    m_columnsButton->setObjectName(QStringLiteral("fileBrowserColumnsButton"));
    m_columnsButton->setStyleSheet(buttonStyle);

    m_sortCombo = new QComboBox(this);
    m_sortCombo->addItem(QString(), 0);
    m_sortCombo->addItem(QString(), 3);
    m_sortCombo->addItem(QString(), 1);
    m_sortCombo->setCurrentIndex(0);
    m_sortCombo->hide();

    m_toolbarLayout = new QHBoxLayout;
    m_toolbarLayout->addWidget(m_moreButton, 1);
    m_toolbarLayout->addSpacing(2);
    m_toolbarLayout->addWidget(m_sortButton, 1);
    m_toolbarLayout->addSpacing(2);
    m_toolbarLayout->addWidget(m_columnsButton, 1);
    m_mainLayout->addLayout(m_toolbarLayout);

    m_dropPlaceholder = new QWidget(this);
    m_dropPlaceholder->setObjectName(QStringLiteral("fileBrowserDropPlaceholder"));
    m_dropPlaceholder->setAcceptDrops(true);
    m_dropPlaceholder->installEventFilter(this);
    m_dropPlaceholder->setStyleSheet(
        QStringLiteral("QWidget {    background-color: white;    border: 1px solid #E2E5EB;    border-radius: 3px;}"));
    m_mainLayout->addWidget(m_dropPlaceholder, 1);

    m_pasteShortcut = new QShortcut(QKeySequence::Paste, this);
    m_pasteShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_pasteShortcut, &QShortcut::activated, this, [this] {
        // The rename editor keeps its own paste.
        if (qobject_cast<QLineEdit *>(QApplication::focusWidget()))
            return;
        pasteFromClipboard();
    });

    connect(m_moreButton, &QPushButton::clicked, this, &FileBrowserWidget::onMoreMenuClicked);
    connect(m_sortButton, &QPushButton::clicked, this, &FileBrowserWidget::onSortChanged);
    connect(m_columnsButton, &QPushButton::clicked, this, &FileBrowserWidget::onToggleColumnsClicked);
}

void FileBrowserWidget::initModel()
{
    m_model = new AttachmentFolderModel(this);
    m_model->sort(AttachmentFolderModel::NameColumn, Qt::AscendingOrder);
}

bool FileBrowserWidget::navigateToStoredPath()
{
    const QString folder = ImageFileManager::instance()->getAttachmentsDirectory();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    if (folder == m_currentPath)
        return true;
    m_currentPath = folder;
    FileBrowserSettings::instance()->setLastPath(m_currentPath);
    FileBrowserSettings::instance()->sync();
    applyRootPath();
    emit pathChanged(m_currentPath);
    return true;
}

void FileBrowserWidget::followCurrentUser()
{
    if (navigateToStoredPath())
        return;
    // No user (or no folder for it): the browser shows and takes nothing.
    if (m_currentPath.isEmpty())
        return;
    m_currentPath.clear();
    if (m_listView)
        m_listView->hide();
}

void FileBrowserWidget::applyRootPath()
{
    if (m_currentPath.isEmpty() || !m_model || !m_listView)
        return;
    m_listView->show();
    m_listView->setRootIndex(m_model->setRootPath(m_currentPath));
    adjustGridHeight();
    QTimer::singleShot(0, this, &FileBrowserWidget::adjustGridHeight);
    disconnect(m_loadedConnection);
    m_loadedConnection = connect(m_model, &AttachmentFolderModel::directoryLoaded, this, [this](const QString &path) {
        if (path == m_currentPath)
            adjustGridHeight();
    });
}

void FileBrowserWidget::scheduleDeferredInit()
{
    if (m_listView)
        return;
    if (m_deferredInitTimer) {
        m_deferredInitTimer->stop();
        m_deferredInitTimer->deleteLater();
    }
    m_deferredInitTimer = new QTimer(this);
    m_deferredInitTimer->setSingleShot(true);
    connect(m_deferredInitTimer, &QTimer::timeout, this, [this] {
        initListView();
        m_deferredInitTimer = nullptr;
    });
    m_deferredInitTimer->start(isVisible() && window()->isVisible() ? 10 : 50);
}

void FileBrowserWidget::ensureListView()
{
    if (!m_listView)
        initListView();
    else if (!m_currentPath.isEmpty())
        applyRootPath();
}

void FileBrowserWidget::setColumnsMode(bool twoColumns)
{
    if (!m_listView)
        return;
    // The names are measured at one width in either mode: the height stays.
    m_listView->setGridSize(QSize(twoColumns ? 78 : 88, m_listView->gridSize().height()));
    m_listView->viewport()->update();
}

void FileBrowserWidget::updateColumnsButton()
{
    m_columnsButton->setToolTip(m_twoColumns ? tr("当前: 双列 (点击切换到单列)")
                                             : tr("当前: 单列 (点击切换到双列)"));
    m_columnsButton->setText(m_twoColumns ? QStringLiteral("▦▦") : QStringLiteral("▦"));
}

void FileBrowserWidget::onToggleColumnsClicked()
{
    m_twoColumns = !m_twoColumns;
    FileBrowserSettings::instance()->setTwoColumns(m_twoColumns);
    setColumnsMode(m_twoColumns);
    updateColumnsButton();
    emit columnsModeChanged(m_twoColumns);
}

void FileBrowserWidget::onSortChanged()
{
    if (!m_model || !m_sortCombo)
        return;
    m_sortCombo->setCurrentIndex((m_sortCombo->currentIndex() + 1) % m_sortCombo->count());
    const int column = m_sortCombo->currentData().toInt();
    m_model->sort(column, column == 3 ? Qt::DescendingOrder : Qt::AscendingOrder);
    m_sortButton->setToolTip(tr("当前排序: %1 (点击切换)").arg(m_sortCombo->currentText()));
}

void FileBrowserWidget::onFileClicked(const QModelIndex &index)
{
    if (index.isValid())
        emit fileSelected(m_model->filePath(index));
}

void FileBrowserWidget::onFileDoubleClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QString path = m_model->filePath(index);
    if (QFileInfo(path).isFile())
        emit fileDoubleClicked(path);
}

void FileBrowserWidget::addImportActions(QMenu *menu)
{
    menu->addAction(QIcon(QStringLiteral(":/icons/add.svg")), tr("导入文件"), this,
                    &FileBrowserWidget::importFilesViaDialog);
    menu->addAction(QIcon(QStringLiteral(":/icons/copy_image.svg")), tr("粘贴图片到当前目录"), this,
                    &FileBrowserWidget::pasteClipboardImage);
}

void FileBrowserWidget::onMoreMenuClicked()
{
    QMenu menu(this);
    addImportActions(&menu);
    menu.exec(m_moreButton->mapToGlobal(QPoint(0, m_moreButton->height())));
}

void FileBrowserWidget::onCustomContextMenuRequested(const QPoint &pos)
{
    if (!m_listView)
        return;
    const QModelIndex index = m_listView->indexAt(pos);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("fileBrowserContextMenu"));
    addImportActions(&menu);
    if (index.isValid() && m_model) {
        const QString path = m_model->filePath(index);
        menu.addSeparator();
        menu.addAction(QIcon(QStringLiteral(":/icons/folder_open.svg")), tr("打开文件"), this,
                       [this, path] { openFile(path); });
        menu.addSeparator();
        QAction *rename = menu.addAction(QIcon(QStringLiteral(":/icons/edit.svg")), tr("重命名"), this,
                                         [this, index] { m_listView->edit(index); });
        rename->setShortcut(QKeySequence(Qt::Key_F2));
        menu.addSeparator();
        QAction *remove = menu.addAction(QIcon(QStringLiteral(":/icons/delete.svg")), tr("删除"), this,
                                         [this, path] { deleteFile(path); });
        remove->setShortcut(QKeySequence::Delete);
        menu.addSeparator();
        menu.addAction(QIcon(QStringLiteral(":/icons/copy.svg")), tr("复制路径"), this,
                       [this, path] { copyPath(path); });
        menu.addAction(QIcon(QStringLiteral(":/icons/folder_open.svg")), tr("在资源管理器中显示"), this,
                       [this, path] { showInFolder(path); });
    }
    menu.exec(m_listView->mapToGlobal(pos));
}

void FileBrowserWidget::tip(const QString &text)
{
    showFloatingTip(window(), text, 2500);
}

void FileBrowserWidget::deleteFile(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!asker()(window(), tr("确认删除"), tr("确定要删除文件 \"%1\" 吗？").arg(name)))
        return;
    // Only a plain file (not a link, not a folder) that lies inside the
    // shown folder is removed.
    const QString folder = QFileInfo(m_currentPath).canonicalFilePath();
    const QFileInfo fresh(path);
    const bool allowed = fresh.isFile() && !fresh.isSymLink() && isInside(fresh.canonicalFilePath(), folder);
    if (allowed && QFile::remove(path)) {
        applyRootPath();
        return;
    }
    tip(tr("无法删除文件 \"%1\"").arg(name));
}

void FileBrowserWidget::copyPath(const QString &path)
{
    ClipboardManager::beginInternalWrite();
    try {
        ClipboardManager::rememberInternalWrite(path);
        QApplication::clipboard()->setText(path);
    } catch (...) {
        ClipboardManager::endInternalWrite();
        throw;
    }
    ClipboardManager::endInternalWrite();
}

void FileBrowserWidget::openFile(const QString &path)
{
    const QFileInfo info(path);
    // A program or script dropped into the library is not started from here.
    if (looksExecutable(info)) {
        tip(tr("不能直接打开可执行文件"));
        return;
    }
    urlOpener()(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void FileBrowserWidget::showInFolder(const QString &path)
{
    urlOpener()(QUrl::fromLocalFile(QFileInfo(path).absoluteDir().absolutePath()));
}

void FileBrowserWidget::importFilesViaDialog()
{
    if (!navigateToStoredPath())
        return;
    QString start = m_currentPath;
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = FileBrowserSettings::defaultRootPath();
    const QStringList chosen = fileChooser()(this, tr("导入文件"), start);
    if (chosen.isEmpty())
        return;
    importFilesToAttachments(chosen, true);
}
