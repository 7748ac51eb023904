#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QScreen;

// The small floating box that shows a script's content while the pointer
// rests on a row. It takes the content as HTML (built from the script's own
// stored content), cleans it up (broken font sizes, id markers, document
// wrappers, full-size images), picks one short line or wrapped text, and
// fixes its size within limits taken from the screen. It never takes the
// focus and lets every mouse event through. Whoever owns it moves and shows
// it; hiding always empties it.
class ScriptPreviewPopup : public QWidget
{
    Q_OBJECT

public:
    explicit ScriptPreviewPopup(QWidget *parent = nullptr);

    // Prepares the HTML and fixes the popup's size; does not move or show.
    // screen may be null (then the primary screen's limits apply).
    void setPreviewContent(const QString &html, QScreen *screen);
    // The empty state: no text, 80 x 14 px.
    void clearPreview();

    // What the label shows now (the wrapped text), and whether it wraps.
    QString shownHtml() const;
    bool isWrapped() const;

    // The clean-up steps of setPreviewContent before the layout choice:
    // font sizes, id markers, document body, image thumbnails, trimmed.
    static QString normalizeHtml(const QString &html);

    // Limits for a screen's available size; an invalid size means no screen.
    static int widthLimitFor(const QSize &available);
    static int heightLimitFor(const QSize &available);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void resetSizeConstraints();
    void applyPreviewContent(const QString &text, bool wrapped, int width, int height);

    QFrame *m_frame = nullptr;
    QLabel *m_label = nullptr;
};
