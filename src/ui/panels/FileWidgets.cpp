#include "ui/panels/FileWidgets.h"

#include "ui/panels/PanelText.h"

#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

// ---- FileTreeWidget ----

FileTreeWidget::FileTreeWidget(QWidget *parent)
    : QTreeView(parent)
{
    m_model = new QFileSystemModel(this);
    m_model->setRootPath(QDir::rootPath());
    applyFilter();
    setModel(m_model);

    setRootIsDecorated(true);
    setAlternatingRowColors(true);
    setSortingEnabled(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::DragOnly);
    for (int column = 1; column <= 3; ++column)
        header()->hideSection(column);

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &FileTreeWidget::onSelectionChanged);
    connect(this, &QTreeView::doubleClicked, this, &FileTreeWidget::onDoubleClicked);

    setStyleSheet(QStringLiteral(
        "QTreeView { border: 1px solid #D9DCE4; border-radius: 3px; background-color: white; font-size: 11px; }"
        "QTreeView::item { padding: 2px; border-bottom: 1px solid #F2F3F7; }"
        "QTreeView::item:selected { background-color: #E3F2FD; color: #1976D2; }"
        "QTreeView::item:hover { background-color: #F5F5F5; }"
        "QTreeView::branch { background: transparent; }"));
}

void FileTreeWidget::applyFilter()
{
    QDir::Filters filter = QDir::AllDirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot;
    if (!m_hideHidden)
        filter |= QDir::Hidden;
    m_model->setFilter(filter);
}

void FileTreeWidget::setCurrentPath(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return;
    m_currentPath = path;
    setRootIndex(m_model->index(path));
    emit pathChanged(path);
}

void FileTreeWidget::setHideHiddenFiles(bool hide)
{
    m_hideHidden = hide;
    applyFilter();
}

void FileTreeWidget::refresh()
{
    const QString root = m_model->rootPath();
    if (root.isEmpty())
        return;
    m_model->setRootPath(QString());
    m_model->setRootPath(root);
}

QString FileTreeWidget::filePathAt(const QModelIndex &index) const
{
    return index.isValid() ? m_model->filePath(index) : QString();
}

QString FileTreeWidget::selectedFilePath() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QString() : filePathAt(selected.first());
}

QStringList FileTreeWidget::selectedFilePaths() const
{
    QStringList paths;
    for (const QModelIndex &index : selectionModel()->selectedRows(0))
        paths << filePathAt(index);
    return paths;
}

void FileTreeWidget::onSelectionChanged(const QItemSelection &selected, const QItemSelection &)
{
    if (!selected.indexes().isEmpty())
        emit fileSelected(filePathAt(selected.indexes().first()));
}

void FileTreeWidget::onDoubleClicked(const QModelIndex &)
{
    // Handled by mouseDoubleClickEvent.
}

void FileTreeWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    const QString path = filePathAt(index);
    if (QFileInfo(path).isDir())
        setCurrentPath(path);
    else
        emit fileDoubleClicked(path);
}

void FileTreeWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragStartPosition = event->position().toPoint();
    QTreeView::mousePressEvent(event);
}

void FileTreeWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons().testFlag(Qt::LeftButton)
        && (event->position().toPoint() - m_dragStartPosition).manhattanLength() >= QApplication::startDragDistance()
        && indexAt(m_dragStartPosition).isValid())
        startFileDrag();
    QTreeView::mouseMoveEvent(event);
}

void FileTreeWidget::startFileDrag()
{
    const QStringList paths = selectedFilePaths();
    if (paths.isEmpty())
        return;
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    data->setText(paths.join(QLatin1Char('\n')));
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    emit fileDragStarted(paths);
    m_dragInProgress = true;
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    m_dragInProgress = false;
}

void FileTreeWidget::dragEnterEvent(QDragEnterEvent *event) { event->ignore(); }
void FileTreeWidget::dragMoveEvent(QDragMoveEvent *event) { event->ignore(); }
void FileTreeWidget::dropEvent(QDropEvent *event) { event->ignore(); }

// ---- PathNavigationWidget ----

PathNavigationWidget::PathNavigationWidget(QWidget *parent)
    : QWidget(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(2, 2, 2, 2);
    m_layout->setSpacing(2);

    const QString buttonStyle = QStringLiteral(
        "QPushButton { background-color: white; border: 1px solid #D9DCE4; border-radius: 3px;"
        " font-size: 12px; font-weight: bold; }"
        "QPushButton:hover { background-color: #F0F8FF; border-color: #4D6BFE; }"
        "QPushButton:pressed { background-color: #E3F2FD; }"
        "QPushButton:disabled { background-color: #F5F5F5; color: #CCC; }");
    const auto makeButton = [&](const QString &text, const QString &tip, const char *name) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(tip);
        button->setFixedSize(24, 24);
        button->setStyleSheet(buttonStyle);
        m_layout->addWidget(button);
        return button;
    };
    m_backButton = makeButton(QStringLiteral("←"), tr("后退"), "pathBackButton");
    m_forwardButton = makeButton(QStringLiteral("→"), tr("前进"), "pathForwardButton");
    m_upButton = makeButton(QStringLiteral("↑"), tr("上级目录"), "pathUpButton");
    m_homeButton = makeButton(QStringLiteral("🏠"), tr("主目录"), "pathHomeButton");

    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setObjectName(QStringLiteral("pathEdit"));
    m_pathEdit->setStyleSheet(QStringLiteral(
        "QLineEdit { border: 1px solid #D9DCE4; border-radius: 3px; padding: 4px; font-size: 11px; }"
        "QLineEdit:focus { border-color: #4D6BFE; }"));
    m_layout->addWidget(m_pathEdit, 1);

    connect(m_backButton, &QPushButton::clicked, this, &PathNavigationWidget::onBackButtonClicked);
    connect(m_forwardButton, &QPushButton::clicked, this, &PathNavigationWidget::onForwardButtonClicked);
    connect(m_upButton, &QPushButton::clicked, this, &PathNavigationWidget::onUpButtonClicked);
    connect(m_homeButton, &QPushButton::clicked, this, &PathNavigationWidget::onHomeButtonClicked);
    connect(m_pathEdit, &QLineEdit::returnPressed, this, &PathNavigationWidget::onPathEditFinished);
    updateButtons();

    m_completerModel = new QFileSystemModel(this);
    m_completerModel->setRootPath(QString());
    m_completerModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_completer = new QCompleter(m_completerModel, this);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_pathEdit->setCompleter(m_completer);
}

void PathNavigationWidget::setPath(const QString &path)
{
    if (path == m_currentPath)
        return;
    m_currentPath = path;
    m_pathEdit->setText(QDir::toNativeSeparators(path));
    if (!path.isEmpty())
        addToHistory(path);
    updateButtons();
}

void PathNavigationWidget::addToHistory(const QString &path)
{
    if (path.isEmpty())
        return;
    m_pathHistory.removeAll(path);
    m_pathHistory.prepend(path);
    while (m_pathHistory.size() > kMaxHistory)
        m_pathHistory.removeLast();
    m_historyIndex = 0;
    updateButtons();
}

void PathNavigationWidget::clearHistory()
{
    m_pathHistory.clear();
    m_historyIndex = -1;
    updateButtons();
}

void PathNavigationWidget::updateButtons()
{
    m_backButton->setEnabled(m_historyIndex < m_pathHistory.size() - 1);
    m_forwardButton->setEnabled(m_historyIndex >= 1);
    QDir dir(m_currentPath);
    m_upButton->setEnabled(!m_currentPath.isEmpty() && dir.cdUp());
}

void PathNavigationWidget::showHistoryEntry(int index)
{
    m_historyIndex = index;
    m_currentPath = m_pathHistory.at(index);
    m_pathEdit->setText(QDir::toNativeSeparators(m_currentPath));
    updateButtons();
    emit navigationRequested(m_currentPath);
}

void PathNavigationWidget::onBackButtonClicked()
{
    if (m_historyIndex < m_pathHistory.size() - 1)
        showHistoryEntry(m_historyIndex + 1);
}

void PathNavigationWidget::onForwardButtonClicked()
{
    if (m_historyIndex >= 1)
        showHistoryEntry(m_historyIndex - 1);
}

void PathNavigationWidget::onUpButtonClicked()
{
    if (m_currentPath.isEmpty())
        return;
    QDir dir(m_currentPath);
    if (dir.cdUp())
        emit pathChanged(dir.absolutePath());
}

void PathNavigationWidget::onHomeButtonClicked()
{
    emit pathChanged(QDir::homePath());
}

void PathNavigationWidget::onPathEditFinished()
{
    const QString text = m_pathEdit->text();
    if (!text.isEmpty() && QFileInfo(text).isDir())
        emit pathChanged(text);
    else
        m_pathEdit->setText(QDir::toNativeSeparators(m_currentPath));
}

void PathNavigationWidget::onHistorySelected(const QString &path)
{
    emit pathChanged(path);
}

// ---- CommonFoldersWidget ----

CommonFoldersWidget::CommonFoldersWidget(QWidget *parent)
    : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(5, 5, 5, 5);
    m_layout->setSpacing(3);

    const QString labelStyle = QStringLiteral(
        "QLabel {    font-weight: bold;    font-size: 11px;    color: #333;    padding: 3px 0px;}");
    m_commonLabel = new QLabel(tr("常用文件夹"), this);
    m_commonLabel->setStyleSheet(labelStyle);
    m_layout->addWidget(m_commonLabel);

    const QList<QPair<QString, QStandardPaths::StandardLocation>> standard = {
        {tr("桌面"), QStandardPaths::DesktopLocation},
        {tr("文档"), QStandardPaths::DocumentsLocation},
        {tr("下载"), QStandardPaths::DownloadLocation},
        {tr("图片"), QStandardPaths::PicturesLocation},
        {tr("音乐"), QStandardPaths::MusicLocation},
        {tr("视频"), QStandardPaths::MoviesLocation},
    };
    for (const auto &entry : standard) {
        QPushButton *button = createFolderButton(entry.first, QStandardPaths::writableLocation(entry.second));
        m_standardButtons << button;
        m_layout->addWidget(button);
    }

    m_layout->addSpacing(10);
    m_customLabel = new QLabel(tr("自定义文件夹"), this);
    m_customLabel->setStyleSheet(labelStyle);
    m_layout->addWidget(m_customLabel);
    m_customContainer = new QWidget(this);
    m_customLayout = new QVBoxLayout(m_customContainer);
    m_customLayout->setContentsMargins(0, 0, 0, 0);
    m_customLayout->setSpacing(2);
    m_layout->addWidget(m_customContainer);
    m_addButton = new QPushButton(tr("+ 添加文件夹"), this);
    m_addButton->setObjectName(QStringLiteral("addFolderButton"));
    m_addButton->setStyleSheet(QStringLiteral(
        "QPushButton { text-align: left; padding: 6px 8px; border: 1px dashed #CCC; border-radius: 3px;"
        " background: transparent; font-size: 10px; color: #666; }"
        "QPushButton:hover { background-color: #F5F5F5; border-color: #999; }"));
    connect(m_addButton, &QPushButton::clicked, this, &CommonFoldersWidget::onAddCustomFolderClicked);
    m_layout->addWidget(m_addButton);
    m_layout->addStretch();
    applyButtonStyle();
}

QPushButton *CommonFoldersWidget::createFolderButton(const QString &caption, const QString &path)
{
    auto *button = new QPushButton(caption, this);
    button->setProperty("folderPath", path);
    if (QFileInfo(path).isDir()) {
        button->setToolTip(plainToolTip(path));
    } else {
        button->setEnabled(false);
        button->setToolTip(plainToolTip(tr("文件夹不存在: %1").arg(path)));
    }
    connect(button, &QPushButton::clicked, this, &CommonFoldersWidget::onFolderButtonClicked);
    return button;
}

void CommonFoldersWidget::onFolderButtonClicked()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    const QString path = button->property("folderPath").toString();
    if (!path.isEmpty())
        emit folderSelected(path);
}

void CommonFoldersWidget::addCustomFolder(const QString &caption, const QString &path)
{
    QPushButton *button = createFolderButton(caption, path);
    button->setStyleSheet(m_buttonStyle);
    m_customButtons << button;
    m_customLayout->addWidget(button);
}

void CommonFoldersWidget::removeCustomFolder(const QString &caption)
{
    for (QPushButton *button : m_customButtons) {
        if (button->text() == caption) {
            m_customButtons.removeOne(button);
            m_customLayout->removeWidget(button);
            button->hide();
            button->deleteLater();
            return;
        }
    }
}

void CommonFoldersWidget::clearCustomFolders()
{
    for (QPushButton *button : std::as_const(m_customButtons)) {
        m_customLayout->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    m_customButtons.clear();
}

void CommonFoldersWidget::applyButtonStyle()
{
    m_buttonStyle = QStringLiteral(
        "QPushButton { text-align: left; padding: 6px 8px; border: 1px solid transparent; border-radius: 3px;"
        " background: transparent; font-size: 11px; }"
        "QPushButton:hover { background-color: #F0F8FF; border-color: #E2E5EB; }"
        "QPushButton:pressed { background-color: #E3F2FD; }"
        "QPushButton:disabled { color: #CCC; }");
    for (QPushButton *button : std::as_const(m_standardButtons))
        button->setStyleSheet(m_buttonStyle);
    for (QPushButton *button : std::as_const(m_customButtons))
        button->setStyleSheet(m_buttonStyle);
}
