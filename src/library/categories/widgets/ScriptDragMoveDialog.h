#pragma once

#include "core/Script.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>

class FloatingStatusLabel;
class QDialogButtonBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class RealtimeDraggerHandler;
class ScriptController;
class ScriptListItem;

namespace tivra::platform {
class Timer;
}

// "批量排序": all rows of one category (scripts and bookmark rows) as list
// rows that the agent rearranges by dragging; OK saves the new order in one
// step, as the positions 1, 2, 3 … from the top. While the save runs the
// dialog is locked (it cannot be closed either, so the opener always learns
// the outcome); a floating label reports progress, success and failure.
//
// The save itself is the script batch reorder of the owner: setSaver gives
// the start and cancel calls, and the saver reports back through
// onReorderCompleted / onReorderFailed.
class ScriptDragMoveDialog : public QDialog
{
    Q_OBJECT

public:
    using ScriptsProvider = std::function<QList<Script>(int categoryId)>;
    using StartSave = std::function<void(int categoryId, const QList<int> &orderedIds, const QList<Script> &before)>;
    using CancelSave = std::function<void()>;

    ScriptDragMoveDialog(int categoryId, ScriptController *controller, QWidget *parent = nullptr);
    ~ScriptDragMoveDialog() override;

    // Where the rows come from (by default the category's rows in the
    // store, by sort order and then id); reloads the rows.
    void setScriptsProvider(ScriptsProvider provider);
    void setSaver(StartSave start, CancelSave cancel);

    void loadScripts();
    void updateSortOrderAndRefreshUI();

    void showFloatingStatus(const QString &text);
    void showFloatingStatusSuccess(const QString &text);
    void showFloatingStatusError(const QString &text);
    void hideFloatingStatus();

    int categoryId() const { return m_categoryId; }
    bool isProcessing() const { return m_processing; }
    QList<ScriptListItem *> rows() const { return m_rows; }
    QList<int> orderedIds() const;
    RealtimeDraggerHandler *dragHandler() const { return m_dragHandler; }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    QWidget *listContainer() const { return m_listContainer; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    FloatingStatusLabel *statusLabel() const { return m_floatingStatusLabel; }

public slots:
    void onConfirmReorder();
    void onCancelReorder();
    void onReorderCompleted(bool success, const QList<Script> &updatedScripts);
    void onReorderFailed(const QString &errorMessage);
    void onScriptItemClicked(ScriptListItem *item);
    void onScriptItemHovered(ScriptListItem *item);
    void onScriptItemHoverLeft(ScriptListItem *item);
    void reject() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void endSave();
    void updateButtons();

    int m_categoryId = 0;
    QPointer<ScriptController> m_controller;
    ScriptsProvider m_provider;
    StartSave m_startSave;
    CancelSave m_cancelSave;
    QList<Script> m_scripts;
    QList<ScriptListItem *> m_rows;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_listContainer = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    RealtimeDraggerHandler *m_dragHandler = nullptr;
    bool m_processing = false;
    bool m_closing = false;
    FloatingStatusLabel *m_floatingStatusLabel = nullptr;
    tivra::platform::Timer *m_statusHideTimer = nullptr;
    QPointer<ScriptListItem> m_hoveredRow;
};
