#pragma once

#include <QLabel>

// A label that shows its whole text on as many lines as its width needs and
// asks its layout for that height: a status bar holding it grows a line
// instead of cutting the text.
class WrappingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit WrappingLabel(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The height the text needs at the label's current width (one line
    // before the label has a width).
    int neededHeight() const;

    int m_lastNeeded = -1;
};
