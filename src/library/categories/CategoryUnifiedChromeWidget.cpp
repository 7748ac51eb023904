#include "library/categories/CategoryUnifiedChromeWidget.h"

#include "library/categories/CategoryGroupToolbarWidget.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The layer beneath the group toolbar: the white panel, the grey band behind
// the group tabs, the separators between them and the white tab shape that
// joins the selected group to the panel below.
class CategoryChromePaintWidget : public QWidget
{
public:
    explicit CategoryChromePaintWidget(QWidget *chrome)
        : QWidget(chrome)
        , m_chrome(chrome)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }

    void setToolbar(CategoryGroupToolbarWidget *toolbar) { m_toolbar = toolbar; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_chrome || !m_toolbar)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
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

        QPen separator(QColor(226, 230, 238), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(separator);
        QWidget *selected = nullptr;
        for (CategoryGroupButton *button : m_toolbar->buttons()) {
            if (!button->isVisible())
                continue;
            const int x = button->mapTo(m_chrome, QPoint(button->width(), 0)).x();
            painter.drawLine(QPointF(x, 5.5), QPointF(x, th - 4.5));
            if (!selected && button->isChecked())
                selected = button;
        }
        if (!selected)
            return;

        const QPoint topLeft = selected->mapTo(m_chrome, QPoint(0, 0));
        const qreal bx = topLeft.x();
        const qreal by = topLeft.y();
        const qreal r = bx + selected->width();
        const qreal b = th + 1.5;
        painter.save();
        painter.setClipRect(QRectF(0, 0, m_toolbar->width() - 24, h - 1));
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

private:
    QWidget *m_chrome = nullptr;
    CategoryGroupToolbarWidget *m_toolbar = nullptr;
};

} // namespace

CategoryUnifiedChromeWidget::CategoryUnifiedChromeWidget(QWidget *parent)
    : QWidget(parent)
{
    m_underLayer = new CategoryChromePaintWidget(this);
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
    static_cast<CategoryChromePaintWidget *>(m_underLayer)->setToolbar(groupToolbar);
    while (QLayoutItem *item = m_layout->takeAt(0))
        delete item;
    m_layout->addWidget(groupToolbar);
    m_layout->addWidget(tabArea);
    groupToolbar->installEventFilter(this);
    tabArea->installEventFilter(this);
    connect(groupToolbar, &CategoryGroupToolbarWidget::primaryTabVisualChanged, m_underLayer,
            qOverload<>(&QWidget::update));
    relayLayers();
}

void CategoryUnifiedChromeWidget::relayLayers()
{
    m_underLayer->setGeometry(rect());
    if (m_groupToolbar)
        m_underLayer->stackUnder(m_groupToolbar);
    else
        m_underLayer->lower();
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
                m_underLayer->update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
