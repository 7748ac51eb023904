#include "app/widgets/WrappingLabel.h"

#include <QResizeEvent>

WrappingLabel::WrappingLabel(QWidget *parent)
    : QLabel(parent)
{
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingLabel::neededHeight() const
{
    if (width() <= 0 || text().isEmpty())
        return QLabel::minimumSizeHint().height();
    return heightForWidth(width());
}

QSize WrappingLabel::sizeHint() const
{
    return QSize(QLabel::sizeHint().width(), neededHeight());
}

QSize WrappingLabel::minimumSizeHint() const
{
    // No width of its own: the layout gives it what is left, and it takes
    // the height its text needs at that width.
    return QSize(0, neededHeight());
}

void WrappingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    const int needed = neededHeight();
    if (needed != m_lastNeeded) {
        m_lastNeeded = needed;
        updateGeometry();
    }
}
