#pragma once

#include <QLabel>

// A one-line plain-text label that never cuts its text: when the text is
// wider than the label, it is painted elided at the right ("…") and the
// whole text becomes the tooltip. text() keeps the whole text. The label's
// style sheet (colour, padding) applies as for a QLabel.
class ElidingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidingLabel(QWidget *parent = nullptr);

    // The text as painted at the current width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect textRect() const;
    void syncToolTip();
};
