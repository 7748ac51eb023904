#include "ui/panels/FileBrowserListView.h"

#include "ui/panels/AttachmentFolderModel.h"
#include "ui/panels/FileBrowserWidget.h"
#include "ui/panels/ThumbnailProvider.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextLayout>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kFallbackGridWidth = 78;

int gridWidthFor(const QStyleOptionViewItem &option)
{
    if (const auto *view = qobject_cast<const QListView *>(option.widget))
        if (view->gridSize().width() > 0)
            return view->gridSize().width();
    return kFallbackGridWidth;
}

} // namespace

// ---- list view ----

FileBrowserListView::FileBrowserListView(FileBrowserWidget *owner)
    : QListView(owner)
    , m_owner(owner)
{
}

void FileBrowserListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (FileBrowserWidget::mimeHasFiles(event->mimeData())) {
        event->setDropAction(FileBrowserWidget::dropActionFor(event));
        event->accept();
        return;
    }
    QListView::dragEnterEvent(event);
}

void FileBrowserListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (FileBrowserWidget::mimeHasFiles(event->mimeData())) {
        event->setDropAction(FileBrowserWidget::dropActionFor(event));
        event->accept();
        return;
    }
    QListView::dragMoveEvent(event);
}

void FileBrowserListView::dropEvent(QDropEvent *event)
{
    if (!FileBrowserWidget::mimeHasFiles(event->mimeData())) {
        QListView::dropEvent(event);
        return;
    }
    if (m_owner->handleDrop(event))
        m_owner->ensureListView();
    else
        event->ignore();
}

bool FileBrowserListView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
        dragEnterEvent(static_cast<QDragEnterEvent *>(event));
        return event->isAccepted();
    case QEvent::DragMove:
        dragMoveEvent(static_cast<QDragMoveEvent *>(event));
        return event->isAccepted();
    case QEvent::Drop:
        dropEvent(static_cast<QDropEvent *>(event));
        return event->isAccepted();
    default:
        return QListView::viewportEvent(event);
    }
}

// ---- delegate ----

int FileNameDelegate::nameHeight(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    const int maxTextHeight = 4 * metrics.lineSpacing();
    if (text.isEmpty() || width <= 0)
        return 0;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (y + line.height() > maxTextHeight + 0.5)
            break;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return qMin(int(std::ceil(y)), maxTextHeight);
}

int FileNameDelegate::tallestTile(const QStringList &names, const QFont &font, int gridWidth,
                                  const std::atomic<bool> *cancel)
{
    if (names.isEmpty())
        return 0;
    const QFontMetrics metrics(font);
    const int maxTextHeight = 4 * metrics.lineSpacing();
    int tallest = 0;
    for (const QString &name : names) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        tallest = qMax(tallest, nameHeight(name, font, gridWidth - 4));
        if (tallest >= maxTextHeight)
            break; // no name is taller than four lines
    }
    return qMax(metrics.height(), tallest) + 56;
}

QSize FileNameDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // In the list with a fitted grid a tile fills its cell.
    if (const auto *view = qobject_cast<const QListView *>(option.widget))
        if (view->gridSize().width() > 0 && view->gridSize().height() > 0)
            return view->gridSize();
    const int gridWidth = gridWidthFor(option);
    const QString text = index.model() ? index.data(Qt::DisplayRole).toString() : QString();
    const int textHeight = nameHeight(text, option.font, gridWidth - 4);
    return QSize(gridWidth, qMax(QFontMetrics(option.font).height(), textHeight) + 56);
}

void FileNameDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    if (const auto *files = qobject_cast<const AttachmentFolderModel *>(index.model())) {
        if (const AttachmentFolderModel::File *file = files->file(index)) {
            const ThumbnailProvider::Entry thumbnail =
                ThumbnailProvider::instance()->request(files->filePath(index), file->modified, file->size);
            if (thumbnail.state == ThumbnailProvider::Ready)
                opt.icon = QIcon(thumbnail.pixmap);
        }
    }
    const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);

    const int gridWidth = gridWidthFor(option);
    const QRect r = opt.rect;
    const int centreX = (r.left() + r.right()) / 2;
    const QRect picture(QPoint(centreX - 19, r.top() + 7), QPoint(centreX + 20, r.top() + 46));
    if (!opt.icon.isNull())
        opt.icon.paint(painter, picture, Qt::AlignCenter, QIcon::Normal, QIcon::Off);

    const QRect nameRect(QPoint(r.left() + 2, picture.bottom() + 4), QPoint(r.left() + gridWidth - 3, r.bottom() - 3));
    painter->save();
    const QPalette::ColorGroup group = opt.state.testFlag(QStyle::State_Enabled)
                                           ? (opt.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                                                       : QPalette::Inactive)
                                           : QPalette::Disabled;
    painter->setPen(opt.palette.color(group, QPalette::Text));
    painter->setFont(opt.font);
    painter->setClipRect(nameRect);
    painter->drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

// ---- browser operations that concern the list ----

void FileBrowserWidget::initListView()
{
    if (m_listView)
        return;
    if (m_dropPlaceholder) {
        m_mainLayout->removeWidget(m_dropPlaceholder);
        m_dropPlaceholder->removeEventFilter(this);
        m_dropPlaceholder->hide();
        m_dropPlaceholder->deleteLater();
        m_dropPlaceholder = nullptr;
    } else if (QLayoutItem *item = m_mainLayout->takeAt(1)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }

    m_listView = new FileBrowserListView(this);
    m_listView->setObjectName(QStringLiteral("fileBrowserList"));
    m_listView->setDefaultDropAction(Qt::CopyAction);
    m_listView->setViewMode(QListView::ListMode);
    m_listView->setFlow(QListView::LeftToRight);
    m_listView->setWrapping(true);
    m_listView->setIconSize(QSize(48, 48));
    m_listView->setGridSize(QSize(m_twoColumns ? 78 : 88, -1));
    m_listView->setResizeMode(QListView::Fixed);
    // Every tile is one grid cell (the grid height is fitted to the tallest
    // name), so a layout pass measures no names.
    m_listView->setUniformItemSizes(true);
    m_listView->setWordWrap(true);
    m_listView->setSpacing(1);
    m_listView->setContentsMargins(0, 0, 0, 0);
    m_listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_listView->setStyleSheet(QStringLiteral(
        "QListView { background-color: white; border: 1px solid #E2E5EB; border-radius: 3px; padding: 0px;"
        " margin: 0px; outline: none; }"
        "QListView::item:hover { background-color: #F0F8FF; border-radius: 3px; }"
        "QListView::item:selected { background-color: #E3F2FD; border-radius: 3px; }"
        "QScrollBar:vertical { background: transparent; width: 5px; margin: 3px 0px 3px 0px; }"
        "QScrollBar::handle:vertical { background: #9AA0A8; border-radius: 2px; min-height: 28px; }"
        "QScrollBar::handle:vertical:hover { background: #6F7782; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; background: transparent; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {"
        " background: rgba(138, 143, 152, 0.12); border-radius: 2px; }"
        "QScrollBar:horizontal { height: 0px; }"));
    m_listView->setModel(m_model);
    m_listView->setItemDelegate(new FileNameDelegate(this));
    m_listView->setDragDropMode(QAbstractItemView::DragDrop);
    m_listView->setDragEnabled(true);
    m_listView->setAcceptDrops(true);
    m_listView->viewport()->setAcceptDrops(true);
    m_listView->setDropIndicatorShown(true);
    m_listView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_listView, &QListView::clicked, this, &FileBrowserWidget::onFileClicked);
    connect(m_listView, &QListView::doubleClicked, this, &FileBrowserWidget::onFileDoubleClicked);
    connect(m_listView, &QListView::customContextMenuRequested, this,
            &FileBrowserWidget::onCustomContextMenuRequested);
    // A thumbnail came: repaint (updates of one turn of the event loop are
    // painted together, and only the visible tiles are painted).
    connect(ThumbnailProvider::instance(), &ThumbnailProvider::thumbnailReady, m_listView, [this](const QString &path) {
        if (m_currentPath.isEmpty() || !path.startsWith(m_currentPath + QLatin1Char('/')))
            return;
        m_listView->viewport()->update();
        // A picture rewritten in place gets a new thumbnail.
        m_model->watchFile(path);
    });
    m_mainLayout->addWidget(m_listView, 1);
    if (!m_currentPath.isEmpty())
        applyRootPath();
}

void FileBrowserWidget::adjustGridHeight()
{
    if (m_currentPath.isEmpty() || !m_model || !m_listView || m_listView->gridSize().width() <= 0
        || !m_listView->itemDelegate())
        return;
    // The names are listed and measured on a worker (a folder may hold tens
    // of thousands of files); the newest fit replaces any still running. The
    // width is the tile's fallback in either columns mode, as the names were
    // always measured without the list.
    if (m_gridFit)
        m_gridFit->cancelled = true;
    auto fit = std::make_shared<GridFit>();
    m_gridFit = fit;
    QPointer<FileBrowserWidget> self(this);
    const QString folder = m_currentPath;
    const QDir::Filters filter = AttachmentFolderModel::filter();
    const QFont font = m_listView->font();
    QThreadPool::globalInstance()->start([fit, self, folder, filter, font]() mutable {
        const QStringList names = QDir(folder).entryList(filter, QDir::Unsorted);
        const int height = FileNameDelegate::tallestTile(names, font, kFallbackGridWidth, &fit->cancelled);
        if (fit->cancelled)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [fit, self = std::move(self), folder, height] {
                if (self && self->m_gridFit == fit)
                    self->applyGridHeight(folder, height);
            },
            Qt::QueuedConnection);
    });
}

void FileBrowserWidget::applyGridHeight(const QString &folder, int height)
{
    m_gridFit.reset();
    if (folder != m_currentPath || !m_listView || height < 1)
        return;
    const QSize grid(m_listView->gridSize().width(), height);
    if (grid != m_listView->gridSize())
        m_listView->setGridSize(grid);
}

void FileBrowserWidget::scheduleThumbnailPreload()
{
    if (m_currentPath.isEmpty())
        return;
    if (m_thumbnailPreloadTimer) {
        m_thumbnailPreloadTimer->stop();
        m_thumbnailPreloadTimer->deleteLater();
    }
    m_thumbnailPreloadTimer = new QTimer(this);
    m_thumbnailPreloadTimer->setSingleShot(true);
    connect(m_thumbnailPreloadTimer, &QTimer::timeout, this, [this] {
        if (!m_currentPath.isEmpty())
            QTimer::singleShot(0, this, &FileBrowserWidget::preloadThumbnails);
    });
    m_thumbnailPreloadTimer->start(200);
}

void FileBrowserWidget::preloadThumbnails()
{
    if (!m_currentPath.isEmpty())
        ThumbnailProvider::instance()->prefetchFolder(m_currentPath, 20);
}
