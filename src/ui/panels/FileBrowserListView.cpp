#include "ui/panels/FileBrowserListView.h"

#include "ui/panels/FileBrowserWidget.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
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

QSize FileNameDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int gridWidth = gridWidthFor(option);
    const QString text = index.model() ? index.data(Qt::DisplayRole).toString() : QString();
    const int textHeight = nameHeight(text, option.font, gridWidth - 4);
    return QSize(gridWidth, qMax(QFontMetrics(option.font).height(), textHeight) + 56);
}

void FileNameDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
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

// ---- thumbnails ----

QIcon ThumbnailIconProvider::icon(const QFileInfo &info) const
{
    if (info.isFile()) {
        static const QMimeDatabase database;
        if (database.mimeTypeForFile(info).name().startsWith(QLatin1String("image/")))
            return ThumbnailProvider::thumbnail(info.absoluteFilePath());
    }
    return QFileIconProvider::icon(info);
}

ThumbnailProvider *ThumbnailProvider::instance()
{
    static ThumbnailProvider provider;
    return &provider;
}

QIcon ThumbnailProvider::thumbnail(const QString &path)
{
    instance();
    QImage image;
    if (!image.load(path) || image.isNull())
        return QIcon();
    return QIcon(QPixmap::fromImage(image.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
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
    m_listView->setViewMode(QListView::IconMode);
    m_listView->setFlow(QListView::LeftToRight);
    m_listView->setWrapping(true);
    m_listView->setIconSize(QSize(48, 48));
    m_listView->setGridSize(QSize(m_twoColumns ? 78 : 88, -1));
    m_listView->setResizeMode(QListView::Fixed);
    m_listView->setUniformItemSizes(false);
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
    m_mainLayout->addWidget(m_listView, 1);
    if (!m_currentPath.isEmpty())
        applyRootPath();
}

void FileBrowserWidget::adjustGridHeight()
{
    if (m_currentPath.isEmpty() || !m_model || !m_listView || m_listView->gridSize().width() <= 0
        || !m_listView->itemDelegate())
        return;
    QStyleOptionViewItem option;
    option.initFrom(m_listView);
    option.font = m_listView->font();
    const QModelIndex parent = m_model->index(m_currentPath);
    const int rows = m_model->rowCount(parent);
    int maxHeight = 0;
    for (int row = 0; row < rows; ++row)
        maxHeight = qMax(maxHeight, m_listView->itemDelegate()->sizeHint(option, m_model->index(row, 0, parent)).height());
    if (rows > 0 && maxHeight >= 1) {
        const QSize grid(m_listView->gridSize().width(), maxHeight);
        if (grid != m_listView->gridSize())
            m_listView->setGridSize(grid);
        m_listView->doItemsLayout();
    }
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
    const QDir dir(m_currentPath);
    if (m_currentPath.isEmpty() || !dir.exists())
        return;
    const QStringList images = dir.entryList({"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.gif", "*.tiff", "*.webp"},
                                             QDir::Files, QDir::Unsorted);
    for (int i = 0; i < qMin(20, int(images.size())); ++i)
        ThumbnailProvider::thumbnail(dir.filePath(images.at(i)));
}
