#pragma once

#include <QLabel>

// The status label that the reorder dialogs lay over their middle: a
// rounded box whose style says progress, success or failure. Showing sets
// the style and text, sizes the label to its text, centres it in its parent
// and raises it above the content.
class FloatingStatusLabel : public QLabel
{
    Q_OBJECT

public:
    enum Style { Normal, Success, Error };

    explicit FloatingStatusLabel(QWidget *parent);

    void showStatus(Style style, const QString &text);
    // Hides the label and returns it to the normal style.
    void hideStatus();
    // Moves the label to the centre of its parent.
    void recentre();
    Style statusStyle() const { return m_style; }

private:
    void applyStyle(Style style);

    Style m_style = Normal;
};
