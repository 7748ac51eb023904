#include "library/categories/CategoryUnifiedChromeWidget.h"

#include "library/categories/CategoryGroupToolbarWidget.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// One paint layer of the chrome, covering it exactly. The under layer sits
// beneath the toolbar: panel, band, separators and the selected tab's
// shape. The over layer lies above everything: the panel's outline around
// the selected tab and the edge fades of the scrolling group strip.
class CategoryChromePaintWidget : public QWidget
{
public:
    enum Kind { Under = 0, Over = 1 };

    CategoryChromePaintWidget(Kind kind, QWidget *parent)
        : QWidget(parent)
        , m_kind(kind)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }

    void setWidgets(QWidget *chrome, CategoryGroupToolbarWidget *toolbar)
    {
        m_chrome = chrome;
        m_toolbar = toolbar;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_chrome || !m_toolbar)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_kind == Under)
            paintUnder(painter);
        else
            paintOver(painter);
    }

private:
    // The first checked tab of the toolbar, or null.
    QWidget *selectedTab() const
    {
        for (CategoryGroupButton *button : m_toolbar->buttons()) {
            if (button->isChecked())
                return button;
        }
        return nullptr;
    }

    QRectF clipRect() const { return QRectF(0, 0, m_toolbar->width() - 24, height() - 1); }

    void paintUnder(QPainter &painter)
    {
        const qreal w = width();
        const qreal h = height();
        const int th = m_toolbar->height();

        QPainterPath panel;
        panel.moveTo(0.5, h - 0.5);
        panel.lineTo(0.5, 8.5);
        panel.arcTo(QRectF(0.5, 0.5, 16, 16), 180, -90);
        panel.lineTo(w - 8.5, 0.5);
        panel.arcTo(QRectF(w - 16.5, 0.5, 16, 16), 90, -90);
        panel.lineTo(w - 0.5, h - 0.5);
        panel.closeSubpath();
        painter.fillPath(panel, QColor(QStringLiteral("#FFFFFF")));
        painter.fillRect(QRectF(0.5, 0.5, w - 1, th), QColor(QStringLiteral("#F1F2F6")));

        painter.setPen(QPen(QColor(226, 230, 238), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        for (CategoryGroupButton *button : m_toolbar->buttons()) {
            if (!button->isVisible())
                continue;
            const int x = button->mapTo(m_chrome, QPoint(button->width(), 0)).x();
            painter.drawLine(QPointF(x, 5.5), QPointF(x, th - 4.5));
        }

        QWidget *selected = selectedTab();
        if (!selected)
            return;
        const QPoint topLeft = selected->mapTo(m_chrome, QPoint(0, 0));
        const qreal bx = topLeft.x();
        const qreal by = topLeft.y();
        const qreal r = bx + selected->width();
        const qreal b = th + 1.5;
        painter.save();
        painter.setClipRect(clipRect());
        QPainterPath tab;
        tab.moveTo(bx + 8, by);
        tab.lineTo(r - 8, by);
        tab.arcTo(QRectF(r - 16, by, 16, 16), 90, -90);
        tab.lineTo(r, b - 8);
        tab.quadTo(r + 6, b - 4, r + 8, b);
        tab.lineTo(bx - 8, b);
        tab.quadTo(bx - 6, b - 4, bx, b - 8);
        tab.lineTo(bx, by + 8);
        tab.arcTo(QRectF(bx, by, 16, 16), 180, -90);
        tab.closeSubpath();
        painter.fillPath(tab, QColor(QStringLiteral("#FFFFFF")));
        painter.restore();
    }

    void paintOver(QPainter &painter)
    {
        const qreal w = width();
        const qreal h = height();
        const qreal th = m_toolbar->height();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(QStringLiteral("#FFFFFF")), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));

        QWidget *selected = selectedTab();
        if (!selected) {
            QPainterPath outline;
            outline.moveTo(0.5, h - 0.5);
            outline.lineTo(0.5, th + 0.5);
            outline.lineTo(w - 0.5, th + 0.5);
            outline.lineTo(w - 0.5, h - 0.5);
            painter.drawPath(outline);
        } else {
            const QPoint topLeft = selected->mapTo(m_chrome, QPoint(0, 0));
            const qreal bx = topLeft.x();
            const qreal by = topLeft.y();
            const qreal r = bx + selected->width();
            const qreal l = qMax(0.5, bx - 6);
            const qreal q = qMin(w - 0.5, r + 6);
            painter.save();
            painter.setClipRect(clipRect());
            QPainterPath outline;
            outline.moveTo(0.5, h - 0.5);
            outline.lineTo(0.5, th + 0.5);
            outline.lineTo(l, th + 0.5);
            outline.quadTo(l, th - 3.5, bx, th - 7.5);
            outline.lineTo(bx, by + 8);
            outline.arcTo(QRectF(bx, by, 16, 16), 180, -90);
            outline.lineTo(r - 8, by);
            outline.arcTo(QRectF(r - 16, by, 16, 16), 90, -90);
            outline.lineTo(r, th - 7.5);
            outline.quadTo(q, th - 3.5, r + 8, th + 0.5);
            outline.lineTo(w - 0.5, th + 0.5);
            outline.lineTo(w - 0.5, h - 0.5);
            painter.drawPath(outline);
            painter.restore();
        }

        const QScrollBar *bar = m_toolbar->horizontalScrollBar();
        if (!bar || bar->maximum() <= 0)
            return;
        const QColor tint(77, 107, 254, 70);
        const QColor clear(77, 107, 254, 0);
        painter.setPen(Qt::NoPen);
        if (bar->value() > 0) {
            QLinearGradient fade(0.5, 0, 40.5, 0);
            fade.setColorAt(0, tint);
            fade.setColorAt(1, clear);
            painter.fillRect(QRectF(0.5, 0.5, 40, th), fade);
        }
        if (bar->value() < bar->maximum()) {
            const qreal e = m_toolbar->width() - 23.5;
            QLinearGradient fade(e, 0, e - 40, 0);
            fade.setColorAt(0, tint);
            fade.setColorAt(1, clear);
            painter.fillRect(QRectF(e - 40, 0.5, 40, th), fade);
        }
    }

    Kind m_kind;
    QWidget *m_chrome = nullptr;
    CategoryGroupToolbarWidget *m_toolbar = nullptr;
};

CategoryChromePaintWidget *layer(QWidget *w)
{
    return static_cast<CategoryChromePaintWidget *>(w);
}

} // namespace

CategoryUnifiedChromeWidget::CategoryUnifiedChromeWidget(QWidget *parent)
    : QWidget(parent)
{
    m_underLayer = new CategoryChromePaintWidget(CategoryChromePaintWidget::Under, this);
    m_overLayer = new CategoryChromePaintWidget(CategoryChromePaintWidget::Over, this);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void CategoryUnifiedChromeWidget::setChromeWidgets(CategoryGroupToolbarWidget *groupToolbar, QWidget *tabArea)
{
    m_groupToolbar = groupToolbar;
    m_tabArea = tabArea;
    if (!groupToolbar || !tabArea)
        return;
    layer(m_underLayer)->setWidgets(this, groupToolbar);
    layer(m_overLayer)->setWidgets(this, groupToolbar);
    while (QLayoutItem *item = m_layout->takeAt(0))
        delete item;
    m_layout->addWidget(groupToolbar);
    m_layout->addWidget(tabArea);
    groupToolbar->installEventFilter(this);
    tabArea->installEventFilter(this);
    connect(groupToolbar, &CategoryGroupToolbarWidget::primaryTabVisualChanged, this,
            &CategoryUnifiedChromeWidget::repaintLayers, Qt::UniqueConnection);
    connect(groupToolbar->horizontalScrollBar(), &QScrollBar::valueChanged, m_overLayer,
            qOverload<>(&QWidget::update), Qt::UniqueConnection);
    relayLayers();
}

void CategoryUnifiedChromeWidget::repaintLayers()
{
    m_underLayer->update();
    m_overLayer->update();
}

void CategoryUnifiedChromeWidget::relayLayers()
{
    m_underLayer->setGeometry(rect());
    if (m_groupToolbar)
        m_underLayer->stackUnder(m_groupToolbar);
    else
        m_underLayer->lower();
    m_overLayer->setGeometry(rect());
    m_overLayer->raise();
}

void CategoryUnifiedChromeWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayLayers();
}

bool CategoryUnifiedChromeWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_groupToolbar || watched == m_tabArea) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
        case QEvent::LayoutRequest:
            if (updatesEnabled())
                repaintLayers();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
