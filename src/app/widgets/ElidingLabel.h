#pragma once

#include <QLabel>

// A plain-text label that never cuts its text: when the text does not fit,
// it is painted elided at the right ("…") and the whole text becomes the
// tooltip. text() keeps the whole text. The label's style sheet (colour,
// padding) applies as for a QLabel.
//
// One line by default. With setLineCount(n > 1) it wraps over up to n lines
// and always takes the height of n lines, whatever its text: a changing text
// never changes its layout.
class ElidingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidingLabel(QWidget *parent = nullptr);

    void setLineCount(int lines);
    int lineCount() const { return m_lines; }

    // The text as painted at the current width (lines joined by '\n').
    QString shownText() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect textRect() const;
    QString layOut(bool *elided) const;
    int linesHeight() const;
    void syncToolTip();

    int m_lines = 1;
};
