#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QSize>
#include <QStringList>

// The title label of a script row. It paints itself: a rounded background
// (a solid colour, or a diagonal two-colour gradient), the title elided at
// the right, and every occurrence of the highlight keywords in bold in the
// highlight colour. The owner turns colour values into the calls below; the
// label never parses them. Otherwise a plain QLabel (text, font, alignment).
class GradientLabel : public QLabel
{
    Q_OBJECT

public:
    explicit GradientLabel(QWidget *parent = nullptr);

    void setBackgroundColor(const QColor &color);
    void setTextColor(const QColor &color);
    void setGradientColors(const QColor &start, const QColor &end);
    void setGradientEnabled(bool enabled);
    void setHighlightKeywords(const QStringList &keywords);
    // Empties the keywords; no repaint when there were none.
    void clearHighlightKeywords();

    QColor backgroundColor() const { return m_backgroundColor; }
    QColor textColor() const { return m_textColor; }
    QColor gradientStart() const { return m_gradientStart; }
    QColor gradientEnd() const { return m_gradientEnd; }
    bool isGradientEnabled() const { return m_gradientEnabled; }
    QStringList highlightKeywords() const { return m_highlightKeywords; }

    // "#4D6BFE", shared by every label.
    static const QColor &highlightColor();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_backgroundColor = Qt::transparent;
    QColor m_textColor = Qt::black;
    QColor m_gradientStart = Qt::blue;
    QColor m_gradientEnd = Qt::green;
    bool m_gradientEnabled = false;
    QStringList m_highlightKeywords;

    // The last measured hint and what it was measured from. The hint reads
    // only the text and the font (whose metrics carry the screen's DPI), so
    // it stays valid while both compare equal; the check also covers text
    // set through QLabel's non-virtual setter or as a slot.
    mutable QString m_hintText;
    mutable QFont m_hintFont;
    mutable QSize m_hint;
};
