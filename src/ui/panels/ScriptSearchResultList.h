#pragma once

#include "core/Script.h"

#include "ui/panels/ScriptResultModel.h"

#include <QList>
#include <QListView>
#include <QPoint>
#include <QString>

class QPushButton;
class ScriptSearchItemDelegate;

namespace tivra::platform {
class Timer;
}

// The flat list of scripts that replaces the script list while a search is
// shown. Its rows are a ScriptResultModel: a keyword search gives the ids
// of its hits and only the rows a view asks for are fetched (setHits); AI
// results come whole (setItems). Rows are painted by
// ScriptSearchItemDelegate from the model's item roles. On its own it adds a send button over the icon slot of
// the hovered row, a hover preview requested after the pointer rested 300 ms
// on a row, and reports double-clicks and context-menu requests. It never
// sends, edits or shows anything itself: the owner acts on its signals.
// Bookmark rows never get the send button or a preview.
class ScriptSearchResultList : public QListView
{
    Q_OBJECT

public:
    static constexpr int kPreviewDelayMs = 300;
    // The id of the unsaved AI-written reply that a semantic search appends.
    static constexpr int kAiGeneratedScriptId = -10001;

    explicit ScriptSearchResultList(QWidget *parent = nullptr);
    ~ScriptSearchResultList() override;

    void setItems(const QList<Script> &scripts, const QString &keyword, int highlightedScriptId);
    // The ranked ids of a keyword search; fetch gives the records of the
    // rows as they are first shown.
    void setHits(const QList<int> &ids, const QString &keyword, ScriptResultModel::Fetcher fetch);
    void clearResults();
    // The rows (hits) of the list, also those the view has not been handed
    // yet (see ScriptResultModel).
    int count() const { return m_model->hitCount(); }
    ScriptResultModel *resultModel() const { return m_model; }
    // The id of a row (nothing fetched), shown or not; 0 out of range.
    int idAt(int row) const { return m_model->idAt(row); }
    // A copy of the row's record; a default Script for a row out of range.
    Script scriptAt(int row) const;
    void removeScript(int scriptId);
    void updateScript(const Script &script);

    void setHoverPreviewEnabled(bool enabled);
    void suppressPreview();
    void resumePreview();
    // Recognises the row under a resting pointer on the next turn.
    void scheduleHoverRefresh();
    // Lays the rows out again on the next turn (widths changed).
    void scheduleRelayout();

    QString keyword() const { return m_keyword; }
    int highlightedScriptId() const { return m_highlightedScriptId; }
    // Every row's record (fetching all of them).
    QList<Script> scripts() const;
    int hoveredRow() const { return m_hoveredRow; }
    int pendingPreviewRow() const { return m_pendingPreviewRow; }
    bool isPreviewSuppressed() const { return m_previewSuppressed; }
    bool isHoverPreviewEnabled() const { return m_previewEnabled; }
    QPushButton *sendButton() const { return m_sendButton; }
    ScriptSearchItemDelegate *itemDelegateForResults() const { return m_delegate; }
    // The match flags a script gets for this list's keyword and highlight.
    int matchFlagsFor(const Script &script) const;
    // The size the scroll bars and frame need, kept until the style or font
    // changes: the search view's layout asks for it on every search that
    // brings the view up.
    QSize minimumSizeHint() const override;

signals:
    void scriptDoubleClicked(int scriptId);
    void hoverSendRequested(int scriptId);
    void scriptContextMenuRequested(int row, const QPoint &globalPos);
    void previewRequested(const QString &html, const QPoint &globalPos, int scriptId, int row);
    void previewCloseRequested();
    void previewSuppressRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyListStyle();
    void setHoveredRow(int row);
    void updateHoverAt(const QPoint &viewportPos);
    void refreshHoverFromCursor();
    void updateSendButton();
    QRect sendButtonRect(int row) const;
    bool isCursorOverViewport() const;
    QPoint cursorInViewport() const;
    void requestPreview(int row);
    void cancelPendingPreview();
    // Cancels the preview, hides the button and forgets the hovered row.
    void resetHover();
    bool isSendableRow(int row) const;
    void onScrolled();

    int rowAt(const QPoint &viewportPos) const;
    void setRowsLook(bool singleLine);
    void resetRows(const QString &keyword, int highlightedScriptId);

    ScriptSearchItemDelegate *m_delegate = nullptr;
    ScriptResultModel *m_model = nullptr;
    QString m_keyword;
    QStringList m_terms;   // the keyword's terms, cut once for all rows
    int m_highlightedScriptId = 0;
    tivra::platform::Timer *m_hoverTimer = nullptr;
    int m_hoveredRow = -1;
    int m_pendingPreviewRow = -1;
    bool m_previewEnabled = true;
    bool m_previewSuppressed = false;
    QPushButton *m_sendButton = nullptr;
    mutable QSize m_minimumSize;
};
