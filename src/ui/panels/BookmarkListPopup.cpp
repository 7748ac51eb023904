#include "ui/panels/BookmarkListPopup.h"

#include "core/Translations.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

// ---- button ----

BookmarkButton::BookmarkButton(QWidget *parent)
    : QPushButton(parent)
{
    setFixedSize(8, 20);
    keepTranslated(this, [this] { setToolTip(tr("点击查看书签列表")); });
    setFlat(true);
    setStyleSheet(QStringLiteral("BookmarkButton {    background-color: #67C23A;    border: none;    border-radius: 2px;}"
                                 "BookmarkButton:hover {    background-color: #5DAE34;}"
                                 "BookmarkButton:pressed {    background-color: #529B2E;}"));
    connect(this, &QPushButton::clicked, this, &BookmarkButton::showBookmarkListRequested);
}

// ---- row ----

BookmarkItem::BookmarkItem(const Script &bookmark, QWidget *parent)
    : QWidget(parent)
    , m_bookmark(bookmark)
{
    setFixedHeight(24);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_MouseTracking);
    setAttribute(Qt::WA_Hover);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 5, 0);
    layout->setSpacing(4);
    m_layout = layout;
    m_colorBar = new QLabel(this);
    m_colorBar->setFixedSize(2, 16);
    m_colorBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_colorBar, 0);
    // Titles come from the library (and the cloud): shown as text only.
    m_titleLabel = new QLabel(this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setText(bookmark.title);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_titleLabel, 1);
    applyStyles();
}

void BookmarkItem::applyStyles()
{
    if (m_hovered) {
        setStyleSheet(QStringLiteral("BookmarkItem { background-color: #B3D1FF; }"));
        m_colorBar->setStyleSheet(QStringLiteral("background-color: #00C853; border-radius: 0px; min-height: 18px;"));
        m_titleLabel->setStyleSheet(QStringLiteral("QLabel { color: #1A73E8; font-size: 12px; font-weight: bold; }"));
    } else {
        setStyleSheet(QStringLiteral("BookmarkItem { background-color: transparent; }"));
        m_colorBar->setStyleSheet(QStringLiteral("background-color: #67C23A; border-radius: 0px;"));
        m_titleLabel->setStyleSheet(QStringLiteral("QLabel { color: #2B3140; font-size: 12px; }"));
    }
}

void BookmarkItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked(m_bookmark.id);
    QWidget::mousePressEvent(event);
}

void BookmarkItem::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    applyStyles();
    QWidget::enterEvent(event);
}

void BookmarkItem::leaveEvent(QEvent *event)
{
    m_hovered = false;
    applyStyles();
    QWidget::leaveEvent(event);
}

void BookmarkItem::paintEvent(QPaintEvent *event)
{
    if (m_hovered) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        painter.fillRect(rect(), QColor("#B3D1FF"));
        painter.fillRect(QRect(0, 0, 2, height()), QColor("#1A73E8"));
        painter.setPen(QColor("#1A73E8"));
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
    QWidget::paintEvent(event);
}

// ---- popup ----

BookmarkListPopup::BookmarkListPopup(QWidget *parent)
    : QWidget(parent)
{
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(4, 4, 4, 4);
    m_mainLayout->setSpacing(0);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setFrameShape(QFrame::NoFrame);

    m_content = new QWidget;
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    m_contentLayout->setAlignment(Qt::AlignTop);

    m_emptyLabel = new QLabel(m_content);
    keepTranslated(m_emptyLabel, [this] { m_emptyLabel->setText(tr("暂无书签")); });
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setStyleSheet(QStringLiteral("QLabel {    color: #C0C4CC;    font-size: 12px;    padding: 20px;}"));
    m_contentLayout->addWidget(m_emptyLabel);

    m_scrollArea->setWidget(m_content);
    m_mainLayout->addWidget(m_scrollArea);
    setFixedSize(180, 260);

    setStyleSheet(QStringLiteral(
        "BookmarkListPopup {    background-color: #FAFAFA;    border: 1px solid #E2E5EB;    border-radius: 2px;}"
        "QScrollArea {    background-color: transparent;    border: none;    padding: 0px;    margin: 0px;}"
        "QWidget#scrollContent {    background-color: transparent;    padding: 0px;    margin: 0px;}"
        "QScrollBar:vertical {    border: none;    background: #F2F3F7;    width: 6px;    margin: 0px;}"
        "QScrollBar::handle:vertical {    background: #C0C0C0;    min-height: 20px;    border-radius: 3px;}"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {    height: 0px;}"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {    background: none;}"));
    m_content->setObjectName(QStringLiteral("scrollContent"));

    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
}

void BookmarkListPopup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 10));
    painter.drawRect(rect().translated(1, 1));
    painter.setBrush(QColor("#FAFAFA"));
    painter.setPen(QPen(QColor("#E0E0E0"), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
}

void BookmarkListPopup::setBookmarks(const QList<Script> &bookmarks)
{
    m_bookmarks = bookmarks;
    for (BookmarkItem *item : std::as_const(m_items)) {
        m_contentLayout->removeWidget(item);
        // A row that goes must not report a click any more.
        item->disconnect(this);
        item->hide();
        item->deleteLater();
    }
    m_items.clear();
    if (!m_bookmarks.isEmpty()) {
        m_emptyLabel->hide();
        for (const Script &bookmark : std::as_const(m_bookmarks)) {
            auto *item = new BookmarkItem(bookmark, m_content);
            connect(item, &BookmarkItem::clicked, this, &BookmarkListPopup::onBookmarkItemClicked);
            m_contentLayout->addWidget(item, 0, Qt::AlignTop);
            m_items.append(item);
        }
    } else {
        m_emptyLabel->show();
    }
    m_content->adjustSize();
}

QPoint BookmarkListPopup::placementFor(const QPoint &p, const QSize &size, const QRect &area)
{
    int x = p.x();
    if (x + size.width() > area.right())
        x = area.right() - size.width();
    if (x < area.left())
        x = area.left();
    int y = p.y();
    if (y + size.height() > area.bottom())
        y = p.y() - size.height();
    if (y < area.top())
        y = area.top();
    return QPoint(x, y);
}

void BookmarkListPopup::showAt(const QPoint &globalPos)
{
    QScreen *screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QPoint(1919, 1079));
    move(placementFor(globalPos, size(), area));
    show();
    raise();
    activateWindow();
}

void BookmarkListPopup::onBookmarkItemClicked()
{
    auto *item = qobject_cast<BookmarkItem *>(sender());
    if (!item)
        return;
    emit bookmarkClicked(item->bookmark().id);
    hide();
}

void BookmarkListPopup::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    hide();
}

void BookmarkListPopup::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    QTimer::singleShot(kLeaveHideMs, this, [this] {
        if (!testAttribute(Qt::WA_UnderMouse))
            hide();
    });
}
