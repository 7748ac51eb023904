#pragma once

#include "core/Script.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class GradientLabel;
class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
struct AccountContext;

namespace tivra::platform {
class Timer;
}

// One row of a script list: an ordinary script (item type 0) or a bookmark
// row (item type 1) that heads the scripts below it. The same class serves
// the main script list, the batch reorder dialog and the numbered pick-list
// of a shared hotkey. The list that holds the row creates it with a copy of
// the record, keeps it up to date and listens to its signals; the row never
// reads or changes the store itself: every command leaves it as a signal.
//
// Look: the list's style sheet selects rows by the dynamic property
// "itemState" ("hovered", "selected", or empty) and the two buttons by their
// object names "sendButton" and "expandButton". Bookmark rows with a title
// colour paint their own background.
//
// Interaction: resting the pointer on a script row for 300 ms asks for a
// preview (requestPreview); a hovered row shows a send button over its mark
// icon; a double click emits doubleClicked(id); Ctrl+Up/Down ask to move the
// row; clicks fold bookmark sections; the context menu opens deferred until
// the right button is released, once per gesture.
//
// Team rule: a member of a team may not change the team's scripts, and a
// member of a "team_only" team may change nothing. Menus disable the
// modifying entries, and every modifying command (menu entry or key) checks
// the rule again when it runs, so no path lets a forbidden change through.
//
// GUI thread only.
class ScriptListItem : public QWidget
{
    Q_OBJECT

public:
    explicit ScriptListItem(const Script &script, QWidget *parent = nullptr, bool compact = false,
                            bool numberedPopupMode = false);
    ~ScriptListItem() override;

    // ---- Record
    const Script &script() const { return m_script; }
    int scriptId() const { return m_script.id; }
    int categoryId() const { return m_script.categoryId; }
    int sortOrder() const { return m_script.sortOrder; }
    // Changes nothing on screen.
    void setSortOrder(int sortOrder) { m_script.sortOrder = sortOrder; }
    QString title() const { return m_script.title; }
    QString color() const { return m_script.color; }
    bool isBookmark() const { return m_script.itemType == 1; }
    bool isCompact() const { return m_compact; }
    bool isNumberedPopupMode() const { return m_numberedPopupMode; }
    // The content as HTML without images.
    QString contentHtml() const;
    bool hasImages() const;
    // Bookmark rows always; script rows when the trimmed title is not empty.
    bool hasDisplayableTitle() const;
    // Replaces the whole record (runtime fields included) and redraws.
    void updateScript(const Script &script);
    // Title, plain content and title background colour only.
    void setDisplayData(const QString &title, const QString &plainContent, const QString &color);

    // ---- State
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

    // ---- Numbers
    int displayOrder() const { return m_displayOrder; }
    void setDisplayOrder(int order);
    void setOrderNumberVisible(bool visible);
    // Numbered pick-list rows: the badge 1 to 9; anything else clears it.
    void setQuickPickNumber(int number);
    int quickPickNumber() const { return m_quickPickNumber; }
    // The largest number of the list, so that every order label gets the
    // same width; below 1 counts as 1. Ignored on bookmark rows.
    void setOrderWidthReference(int largestOrder);
    int orderWidthReference() const { return m_orderWidthReference; }
    // Gives every script row of a list the width of the list's largest number.
    static void syncOrderLabelWidths(const QList<ScriptListItem *> &rows);

    // ---- Layout and text
    void refreshTitleWidth();
    void refreshContentLabel();
    // Re-applies the content label's sizing and the title width for the
    // current display mode (after a settings change or a resize of the list).
    void refreshContentWidth();
    bool isSingleLineDisplay() const;
    // The text the content label shows, with one leading colon removed,
    // trimmed; the plain content when there is no content label.
    QString displayedContentText() const;
    // The plain content on one line: invisible marks removed, line breaks as
    // single spaces, trimmed.
    static QString singleLinePlainText(const QString &plainContent);
    // Words to highlight in the title and the content (split at white space).
    void setSearchHighlight(const QString &text);
    QString searchHighlight() const { return m_searchHighlight; }
    QString highlightedContentHtml() const;
    // Small icons after the content: 1 title, 2 content, 4 question,
    // 8 semantic best match, 16 generated from candidates.
    void setMatchBadges(int flags);
    int matchBadges() const { return m_matchBadgeFlags; }

    // The fixed title width for a row width W in multi-line display.
    int computeTitleWidth(int width) const;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    // The title width rule over plain numbers: fs the list font size, percent
    // the title share setting, leadingWidth/leadingCount the visible widgets
    // before the title, spacing and horizontalMargins those of the row layout.
    static int titleWidthFor(int width, int fontSize, int percent, int leadingWidth, int leadingCount, int spacing,
                             int horizontalMargins);
    static int minimumTitleWidth(int fontSize);
    // Side of the mark icon (and the send button) for a list font size.
    static int indicatorSide(int fontSize);

    // ---- Batch build of a page of rows
    // Main-list rows in single-line display answer their content label's
    // size hints with an estimate (its place in the row does not depend on
    // them); off, the text is measured. For tests and diagnostics.
    static void setContentHintEstimatesEnabled(bool enabled);
    static void setBatchSingleLineOverride(bool singleLine);
    static void clearBatchSingleLineOverride();
    static void resetCreationStats();
    static QString creationStatsSummary();

    // ---- Interaction
    void setHoverPreviewEnabled(bool enabled);
    // The same switch under the name the dock code uses.
    void stopHoverTimer(bool enabled) { setHoverPreviewEnabled(enabled); }
    bool isHoverPreviewEnabled() const { return m_hoverPreviewEnabled; }
    bool isHoverTimerActive() const;
    void setHoverSendEnabled(bool enabled);
    bool isHoverSendEnabled() const { return m_hoverSendEnabled; }
    void setBookmarkToggleVisible(bool visible);
    bool isBookmarkToggleVisible() const { return m_bookmarkToggleVisible; }
    void setBookmarkExpanded(bool expanded);
    bool isBookmarkExpanded() const { return m_bookmarkExpanded; }
    // The menu of a search result at a global position.
    void showContextMenuAt(const QPoint &globalPos);
    // The row's own menu, as if the right click had landed on the row.
    void openContextMenuFromGlobal(const QPoint &globalPos);
    bool isContextMenuOpen() const { return m_contextMenuOpen; }
    bool isPreviewSuspended() const { return m_previewSuspended; }
    // The row's menu for the current record and account, not shown; owned by
    // the row. Exposed so the menu can be checked without running it.
    QMenu *createContextMenu(bool forSearchResults);

    // The preview text the row sends for a record: its HTML with embedded
    // images, a grey note when empty, or the HTML wrapped in a paragraph.
    static QString previewHtmlFor(const Script &script);

    // Whether a menu request at (nowMs, pos) repeats the one at (lastMs,
    // lastPos): within 400 ms and 12 px (horizontal plus vertical).
    static bool isDuplicateMenuRequest(qint64 lastMs, const QPoint &lastPos, qint64 nowMs, const QPoint &pos);

    // Whether the signed-in account may change this record, and why not.
    struct EditRights
    {
        bool allowed = true;
        QString reason;  // the tooltip of the disabled entries
    };
    static EditRights editRights(const Script &script, const AccountContext &account);
    EditRights currentEditRights() const;

    // Runs the command of an entry of a menu made by createContextMenu (the
    // team rule checked again); false for a disabled or inert entry. The menu
    // runs through categorywidgets::runMenu, which tests replace.
    bool runMenuCommand(QAction *action);

    // Child widgets, for the lists' style and for tests.
    GradientLabel *titleLabel() const { return m_titleLabel; }
    QLabel *contentLabel() const { return m_contentLabel; }
    QLabel *orderLabel() const { return m_orderLabel; }
    QLabel *indicatorLabel() const { return m_indicatorLabel; }
    // Made when the row is first hovered; null before.
    QPushButton *sendButton() const { return m_sendButton; }
    QPushButton *expandButton() const { return m_expandButton; }

signals:
    void doubleClicked(int scriptId);
    void clicked(ScriptListItem *item);
    void editRequested(int scriptId);
    void deleteRequested(int scriptId);
    void copyTextRequested(int scriptId);
    void copyImageRequested(int scriptId);
    void copyTextAndImageRequested(int scriptId);
    void sendContentRequested(int scriptId);
    void hoverSendRequested(int scriptId);
    void setColorRequested(int scriptId, const QString &currentColor);
    void setTextColorRequested(int scriptId, const QString &currentTextColor);
    void moveUpRequested(int scriptId, int currentOrder);
    void moveDownRequested(int scriptId, int currentOrder);
    void moveToCategoryRequested(int scriptId, int sourceCategoryId);
    void moveBookmarkSectionRequested(int bookmarkId, int sourceCategoryId);
    void insertBeforeRequested(int scriptId, int categoryId);
    void insertBookmarkRequested(int scriptId, int categoryId);
    void hovered(ScriptListItem *item);
    void hoverLeft(ScriptListItem *item);
    void requestPreview(const QString &html, const QPoint &globalPos, int scriptId);
    void closePreview();
    void previewSuppressed();
    void contextMenuFinished();
    void requestMaxSortOrder(int categoryId);
    void setHotkeyRequested(int scriptId, const QString &currentHotkey);
    void removeHotkeyRequested(int scriptId);
    void saveTempScriptRequested(const Script &tempScript);
    void dragMoveRequested(int categoryId);
    void bookmarkExpandToggled(int bookmarkId);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum class Command {
        None, CopyText, CopyImage, CopyTextAndImage, SendContent, Edit, Delete, SetColor, SetTextColor, SetHotkey, RemoveHotkey, MoveUp, MoveDown, DragMove,
        MoveToCategory, MoveBookmarkSection, InsertBefore, InsertBookmark, SaveTemp
    };

    void buildUi();
    void refreshOrderAndTitle();
    void applyQuickPickBadge();
    void updateOrderLabelWidth();
    void applyTitleWidth();
    int effectiveWidth() const;
    void applyFontMetrics();
    void refreshIndicatorIcon();
    void applyTitleColors();
    void applyContentLabelRule();
    void refreshContentText();
    void applySearchHighlight();
    void resetRowMargins();
    void updateItemState();
    void refreshBookmarkChevron();
    void toggleBookmarkFold();
    int listFontSize() const;
    int leadingWidgets(int *count) const;

    void showPreview();
    void prepareForContextMenu();
    void openContextMenu(const QPoint &globalPos, bool forSearchResults);
    void execContextMenuDeferred(QMenu *menu, const QPoint &globalPos);
    // One deferred menu opening: the row and menu (guarded), the position,
    // and the re-checks made while the right button was still down.
    struct ExecState;
    static void execStep(const std::shared_ptr<ExecState> &state);
    static void finishExec(const std::shared_ptr<ExecState> &state);
    void placeSendButton();
    QPushButton *ensureSendButton();
    tivra::platform::Timer *hoverTimer();
    void stopHoverTimer();
    void installContextMenuForwarder(QWidget *child);
    bool acceptMenuRequest(const QPoint &globalPos, bool logDuplicate);
    // Emits a modifying command after checking the team rule again.
    void runCommand(Command command);
    bool hasLaterSibling() const;

    Script m_script;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_hoverPreviewEnabled = true;
    bool m_compact = false;
    bool m_numberedPopupMode = false;
    int m_quickPickNumber = 0;
    bool m_hoverSendEnabled = true;

    QLabel *m_indicatorLabel = nullptr;
    QPushButton *m_sendButton = nullptr;
    QLabel *m_orderLabel = nullptr;
    QPushButton *m_expandButton = nullptr;
    QHBoxLayout *m_layout = nullptr;
    GradientLabel *m_titleLabel = nullptr;
    QLabel *m_contentLabel = nullptr;
    QWidget *m_badgeContainer = nullptr;

    int m_matchBadgeFlags = 0;
    QString m_searchHighlight;
    tivra::platform::Timer *m_hoverTimer = nullptr;
    bool m_previewSuspended = false;
    bool m_contextMenuOpen = false;
    qint64 m_lastMenuRequestMs = 0;
    QPoint m_lastMenuRequestPos;
    bool m_bookmarkExpanded = true;
    bool m_bookmarkToggleVisible = false;
    int m_displayOrder = 0;
    int m_orderWidthReference = 0;
};
