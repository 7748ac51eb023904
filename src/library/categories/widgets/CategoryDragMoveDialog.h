#pragma once

#include "core/Category.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QSet>

class CategoryDragMoveProcessor;
class FloatingStatusLabel;
class MultiLineCategoryTabs;
class QLabel;
class QPushButton;

// "分类排序": the categories of the current group as tabs; left click
// selects (Ctrl adds or removes single tabs), a right-button drag moves the
// selection live. OK saves the order shown as 1, 2, 3 … through the dialog's
// own CategoryDragMoveProcessor (cloud first, then locally) and closes the
// dialog; only categories whose stored order differs are sent.
class CategoryDragMoveDialog : public QDialog
{
    Q_OBJECT

public:
    CategoryDragMoveDialog(const QList<Category> &categories, int currentCategoryId, QWidget *parent = nullptr);

    int currentCategoryId() const { return m_currentCategoryId; }
    QList<Category> workingOrder() const { return m_working; }
    QList<int> selectedIndices() const;
    bool hasChanges() const { return m_hasChanges; }
    bool isSaving() const { return m_saving; }
    MultiLineCategoryTabs *tabs() const { return m_tabs; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    FloatingStatusLabel *statusLabel() const { return m_statusLabel; }
    CategoryDragMoveProcessor *processor() const { return m_processor; }

    // The request a confirmation sends: {"categories": [{cloud_id, sort_order}]}
    // for every category whose stored order differs from its position.
    QJsonObject reorderRequest() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void onConfirmReorder();
    void onCancel();
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadTabs();
    bool orderChanged() const;
    int tabPosition(QObject *object) const;
    void updateHighlight();
    void moveSelectionTo(int target);
    void refreshTabTexts(int from, int to);
    void markChanged();
    void showStatus(bool error, const QString &text);

    QList<Category> m_given;
    QList<Category> m_working;
    int m_currentCategoryId = -1;
    MultiLineCategoryTabs *m_tabs = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    FloatingStatusLabel *m_statusLabel = nullptr;
    QLabel *m_hintLabel = nullptr;
    bool m_hasChanges = false;
    bool m_dragging = false;
    bool m_saving = false;
    int m_dragSource = -1;
    QSet<int> m_selected;
    CategoryDragMoveProcessor *m_processor = nullptr;
};
