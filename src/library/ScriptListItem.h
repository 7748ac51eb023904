#pragma once

#include "core/Script.h"

#include <QWidget>

class QLabel;

// One row of a script list: the title and a one-line preview of the content
// of a script, or a bookmark row (item type 1) that heads the scripts below
// it. The list that holds the row keeps it up to date and listens to its
// signals; the row itself never changes the store.
//
// Its look comes from the list's style sheet through the dynamic property
// "itemState" ("normal", "hovered" or "selected").
class ScriptListItem : public QWidget
{
    Q_OBJECT

public:
    explicit ScriptListItem(const Script &script, QWidget *parent = nullptr, bool compact = false,
                            bool numberedPopupMode = false);
    ~ScriptListItem() override;

    const Script &script() const { return m_script; }
    int scriptId() const { return m_script.id; }
    int categoryId() const { return m_script.categoryId; }
    int sortOrder() const { return m_script.sortOrder; }
    void setSortOrder(int sortOrder) { m_script.sortOrder = sortOrder; }
    QString title() const { return m_script.title; }
    bool isBookmark() const { return m_script.itemType == 1; }

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

    int displayOrder() const { return m_displayOrder; }
    void setDisplayOrder(int order);
    void setOrderNumberVisible(bool visible);

    void updateScript(const Script &script);
    // Re-applies the content label's single-line sizing to the row's width.
    void refreshContentWidth();

    // The text the content label shows (one line, trimmed).
    QString displayedContentText() const;
    // The content reduced to one line: line feeds and runs of white space
    // become single spaces.
    static QString singleLinePlainText(const QString &plainContent);

signals:
    void clicked(ScriptListItem *item);
    void doubleClicked(int scriptId);
    void hovered(ScriptListItem *item);
    void hoverLeft(ScriptListItem *item);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void buildUi();
    void refreshTexts();
    void updateItemState();

    Script m_script;
    bool m_compact = false;
    bool m_numberedPopupMode = false;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_orderVisible = false;
    int m_displayOrder = 0;
    QLabel *m_orderLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_contentLabel = nullptr;
};
