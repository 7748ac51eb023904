#include "app/widgets/GradientLabel.h"

#include "core/Global.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

GradientLabel::GradientLabel(QWidget *parent)
    : QLabel(parent)
{
    setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumWidth(10);
}

const QColor &GradientLabel::highlightColor()
{
    static const QColor colour(QStringLiteral("#4D6BFE"));
    return colour;
}

void GradientLabel::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void GradientLabel::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void GradientLabel::setGradientColors(const QColor &start, const QColor &end)
{
    m_gradientStart = start;
    m_gradientEnd = end;
    update();
}

void GradientLabel::setGradientEnabled(bool enabled)
{
    m_gradientEnabled = enabled;
    update();
}

void GradientLabel::setHighlightKeywords(const QStringList &keywords)
{
    m_highlightKeywords = keywords;
    update();
}

void GradientLabel::clearHighlightKeywords()
{
    if (m_highlightKeywords.isEmpty())
        return;
    m_highlightKeywords.clear();
    update();
}

QSize GradientLabel::sizeHint() const
{
    const QString current = text();
    if (!m_hint.isValid() || m_hintText != current || m_hintFont != font()) {
        const QSize measured = fontMetrics().size(0, current);
        m_hint = QSize(measured.width() + 15, measured.height() + 6);
        m_hintText = current;
        m_hintFont = font();
    }
    return m_hint;
}

QSize GradientLabel::minimumSizeHint() const
{
    return sizeHint();
}

void GradientLabel::changeEvent(QEvent *event)
{
    // Metrics can change with no change of the font value (a font added to
    // or removed from the application, a new style): measure again.
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
    case QEvent::StyleChange:
        m_hint = QSize();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

void GradientLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, width(), height()), 3, 3, Qt::AbsoluteSize);
    if (m_gradientEnabled) {
        QLinearGradient gradient(QPointF(0, 0), QPointF(width() - 1, height() - 1));
        gradient.setColorAt(0, m_gradientStart);
        gradient.setColorAt(1, m_gradientEnd);
        painter.fillPath(outline, gradient);
    } else if (m_backgroundColor != QColor(Qt::transparent)) {
        painter.fillPath(outline, QBrush(m_backgroundColor));
    }

    const QRect textRect = rect().adjusted(5, 2, -5, -2);
    const QFontMetrics metrics(painter.font());
    const QString visible = metrics.elidedText(text(), Qt::ElideRight, textRect.width());
    const QList<Global::MatchRange> ranges = Global::findMatchRanges(visible, m_highlightKeywords);

    if (ranges.isEmpty()) {
        painter.setPen(m_textColor);
        painter.drawText(textRect, int(alignment()), visible);
        return;
    }

    const QFont baseFont = painter.font();
    QFont boldFont = baseFont;
    boldFont.setWeight(QFont::Bold);
    const QFontMetrics boldMetrics(boldFont);
    const int baseline = textRect.top() + (textRect.height() + metrics.ascent() - metrics.descent()) / 2;
    int x = textRect.left();
    int position = 0;
    auto drawPlain = [&](const QString &piece) {
        painter.setFont(baseFont);
        painter.setPen(m_textColor);
        painter.drawText(QPoint(x, baseline), piece);
        x += metrics.horizontalAdvance(piece);
    };
    for (const Global::MatchRange &range : ranges) {
        if (range.first > position)
            drawPlain(visible.mid(position, range.first - position));
        const QString hit = visible.mid(range.first, range.second);
        painter.setFont(boldFont);
        painter.setPen(highlightColor());
        painter.drawText(QPoint(x, baseline), hit);
        x += boldMetrics.horizontalAdvance(hit);
        position = range.first + range.second;
    }
    if (position < visible.size())
        drawPlain(visible.mid(position));
}
