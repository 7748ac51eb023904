#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;
class ScriptListItem;
class ScriptPreviewPopup;

namespace tivra::platform {
class Timer;
}

// The main window's one script preview: whether a preview may open, where it
// goes, and when it closes again. A preview opens next to the pointer (below
// the hovered row when there is one), stays while the pointer is on the row
// or its anchor, and closes on the second 250 ms check with the pointer
// outside, five seconds after it opened, on a close request, or when the
// owner closes it (sync start, window move). Owners push a suppression time
// forward (after a context menu, around syncs and share imports); no preview
// opens before it. Times come from the platform's monotonic clock, so a
// wall-clock step neither blocks previews nor lets them through.
//
// GUI thread only.
class ScriptPreviewManager : public QObject
{
    Q_OBJECT

public:
    // window: the popup's parent (created on the first request).
    explicit ScriptPreviewManager(QWidget *window);
    ~ScriptPreviewManager() override;

    // True while previews must not open (a sync runs, the loading overlay
    // shows). Asked on every request.
    void setBusyCheck(std::function<bool()> check);
    // The preview zone when neither the row nor the anchor exists any more
    // (the search result list rule); false when not set.
    void setFallbackZone(std::function<bool(const QPoint &globalPos)> zone);

    ScriptPreviewPopup *popup() const { return m_popup; }
    bool isOpen() const;
    qint64 suppressedUntilMs() const { return m_suppressedUntilMs; }
    qint64 shownAtMs() const { return m_shownAtMs; }
    int outsideTicks() const { return m_outsideTicks; }
    bool isWatching() const;
    // The row and the anchor of the open preview (null when gone or closed);
    // a right click on the popup opens this row's menu.
    ScriptListItem *previewItem() const { return m_item; }
    QWidget *previewAnchor() const { return m_anchor; }
    // The script of the open preview; 0 when closed.
    int previewScriptId() const { return m_scriptId; }

    // Where the popup goes: pos the pointer, size the popup's, available the
    // screen's available area (null rectangle: no screen), anchor the
    // anchor's global rectangle (null rectangle: none).
    static QPoint placePreview(const QPoint &pos, const QSize &size, const QRect &available, const QRect &anchor);
    // Whether the widget under a global point is, or lies inside, the search
    // result list.
    static bool isOverSearchResultList(const QPoint &globalPos);

    static constexpr int kWatchIntervalMs = 250;
    static constexpr qint64 kMaxShownMs = 5000;

public slots:
    // A row (item) or a chip (anchor) asks for a preview of html at pos.
    void onScriptPreviewRequested(const QString &html, const QPoint &globalPos, int scriptId, ScriptListItem *item,
                                  QWidget *anchorWidget);
    void onScriptPreviewRequested(const QString &html, const QPoint &globalPos, int scriptId, ScriptListItem *item);
    void onScriptPreviewClosed();
    // No preview for the next 1500 ms.
    void suppressPreviewBriefly();
    // No preview before now + ms (the time only moves to the later instant
    // given last, as each event sets it).
    void suppressFor(int ms);
    void closeScriptPreview();

private:
    void onWatchTick();
    bool pointerInPreviewZone() const;
    qint64 nowMs() const;

    QPointer<QWidget> m_window;
    QPointer<ScriptPreviewPopup> m_popup;
    QPointer<ScriptListItem> m_item;
    QPointer<QWidget> m_anchor;
    int m_scriptId = 0;
    tivra::platform::Timer *m_watchTimer = nullptr;
    qint64 m_suppressedUntilMs = 0;
    qint64 m_shownAtMs = 0;
    int m_outsideTicks = 0;
    std::function<bool()> m_busy;
    std::function<bool(const QPoint &)> m_fallbackZone;
};
