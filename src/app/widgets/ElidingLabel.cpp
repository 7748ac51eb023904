#include "app/widgets/ElidingLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

ElidingLabel::ElidingLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void ElidingLabel::setLineCount(int lines)
{
    m_lines = qMax(1, lines);
    setWordWrap(m_lines > 1);
    updateGeometry();
    update();
}

QRect ElidingLabel::textRect() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

QString ElidingLabel::layOut(bool *elided) const
{
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int width = qMax(0, textRect().width());
    QStringList rows;
    int taken = 0;
    if (m_lines > 1) {
        QTextLayout layout(line, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (rows.size() < m_lines - 1 && taken < line.size()) {
            QTextLine row = layout.createLine();
            if (!row.isValid())
                break;
            row.setLineWidth(width);
            rows << line.mid(row.textStart(), row.textLength()).trimmed();
            taken = row.textStart() + row.textLength();
        }
        layout.endLayout();
    }
    const QString rest = line.mid(taken);
    const QString last = fontMetrics().elidedText(rest, Qt::ElideRight, width);
    *elided = last != rest;
    if (!rest.isEmpty() || rows.isEmpty())
        rows << last;
    return rows.join(QLatin1Char('\n'));
}

QString ElidingLabel::shownText() const
{
    bool elided = false;
    const QString shown = layOut(&elided);
    return m_lines == 1 && !elided ? text() : shown;
}

bool ElidingLabel::isElided() const
{
    bool elided = false;
    layOut(&elided);
    return elided;
}

int ElidingLabel::linesHeight() const
{
    const QMargins m = contentsMargins();
    return m_lines * fontMetrics().lineSpacing() + m.top() + m.bottom() + 2 * margin();
}

QSize ElidingLabel::sizeHint() const
{
    const QSize hint = QLabel::sizeHint();
    return m_lines > 1 ? QSize(hint.width(), linesHeight()) : hint;
}

QSize ElidingLabel::minimumSizeHint() const
{
    return m_lines > 1 ? QSize(0, linesHeight()) : QLabel::minimumSizeHint();
}

bool ElidingLabel::hasHeightForWidth() const
{
    return m_lines > 1 ? false : QLabel::hasHeightForWidth();
}

int ElidingLabel::heightForWidth(int width) const
{
    return m_lines > 1 ? linesHeight() : QLabel::heightForWidth(width);
}

void ElidingLabel::syncToolTip()
{
    const QString tip = isElided() ? text() : QString();
    if (toolTip() != tip)
        setToolTip(tip);
}

void ElidingLabel::paintEvent(QPaintEvent *event)
{
    // The text may have changed through QLabel::setText since the last paint.
    syncToolTip();
    if (m_lines == 1 && !isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, textRect(), int(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(), isEnabled(), shownText(), foregroundRole());
}

void ElidingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    syncToolTip();
}
