#pragma once

#include "core/FrequentPhrase.h"
#include "ui/common/ChipWrapLayout.h"

#include <QLayout>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

// A small rounded chip that shows one frequent phrase or one clipboard-history
// entry. A left press hands the entry to the owner at once; a right click
// opens a short menu (deferred until the right button is up) whose entries
// are handed to the owner through the callbacks below. Empty callbacks are
// not called.
class FrequentPhraseChip : public QWidget
{
public:
    enum Mode { PhraseMode = 0, ClipMode = 1 };
    static constexpr int kMenuRetries = 50;
    static constexpr int kMenuRetryMs = 10;

    FrequentPhraseChip(const FrequentPhrase &phrase, QWidget *parent = nullptr);

    std::function<void(const FrequentPhrase &)> onClicked;
    std::function<void(const FrequentPhrase &)> onEdit;
    std::function<void(const FrequentPhrase &)> onDelete;
    std::function<void(const FrequentPhrase &)> onMoveUp;
    std::function<void(const FrequentPhrase &)> onMoveDown;
    std::function<QList<FrequentPhrase>()> phrasesProvider;
    std::function<void()> onRecopy;
    std::function<void()> onSaveAsPhrase;
    std::function<void()> onClearHistory;

    void setMode(int mode) { m_mode = mode; refreshText(); }
    int mode() const { return m_mode; }
    void setPhrase(const FrequentPhrase &phrase);
    FrequentPhrase phrase() const { return m_phrase; }
    void setDisplayText(const QString &text);
    void setIconPixmap(const QPixmap &pixmap);
    void setSaveAsPhraseEnabled(bool enabled) { m_saveAsPhraseEnabled = enabled; }
    QString labelText() const;
    bool isHovered() const { return m_hovered; }
    bool isMenuOpen() const { return m_menuOpen; }

    void showContextMenuAt(const QPoint &globalPos);
    void openContextMenuAt(const QPoint &globalPos) { showContextMenuAt(globalPos); }

    static FrequentPhraseChip *chipAtGlobalPos(const QPoint &globalPos);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct MenuEntries
    {
        QAction *edit = nullptr, *remove = nullptr, *up = nullptr, *down = nullptr, *recopy = nullptr,
                *save = nullptr, *clear = nullptr;
    };
    void refreshText();
    void setHovered(bool hovered);

    FrequentPhrase m_phrase;
    bool m_clickPending = false;  // a left press waits out the double-click time
    QPointer<QLabel> m_iconLabel;
    QPointer<QPushButton> m_textButton;
    int m_mode = PhraseMode;
    QString m_displayText;
    bool m_hasIcon = false;
    bool m_saveAsPhraseEnabled = false;
    bool m_hovered = false;
    bool m_menuOpen = false;
};

// Consumes right-button presses on a menu, so a right press inside an open
// chip menu does nothing.
class MenuRightPressSwallower : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Chips flowing into rows, 6 pixels apart both ways; height for width.
class FrequentPhraseWrapLayout : public ChipWrapLayout
{
public:
    static constexpr int kGap = 6;

    explicit FrequentPhraseWrapLayout(QWidget *parent = nullptr)
        : ChipWrapLayout(kGap, parent)
    {
    }
};

// The text of a chip: more than 20 code points are cut to 20 plus "...".
QString elideChipText(const QString &text);
// A file name shortened in the middle to maxChars code points, keeping its
// extension where it fits.
QString elideFileNameMiddle(const QString &text, int maxChars);
// A text that changes whenever a phrase list changes in id, order or content.
QString frequentPhrasesSignature(const QList<FrequentPhrase> &phrases);
FrequentPhraseChip *chipAtLayoutIndex(QLayout *layout, int first, int index);
bool updateFrequentPhraseChipAt(QLayout *layout, int first, int index, const FrequentPhrase &phrase);
void prepareContextMenu(QMenu *menu);
// Opens menu for owner at globalPos once the right button is up (checked every
// FrequentPhraseChip::kMenuRetryMs, at most kMenuRetries times), with right
// presses inside it swallowed. The chosen action goes to chosen while owner
// lives; then finished runs while owner lives, and the menu is deleted later.
void execMenuWhenRightButtonUp(QWidget *owner, QMenu *menu, const QPoint &globalPos,
                               std::function<void(QAction *)> chosen, std::function<void()> finished);
inline QPoint contextMenuExecPos(const QPoint &globalPos) { return globalPos + QPoint(2, 2); }
