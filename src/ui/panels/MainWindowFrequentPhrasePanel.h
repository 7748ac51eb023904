#pragma once

#include "core/FrequentPhrase.h"
#include "core/Script.h"
#include "storage/ClipHistoryStore.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class FrequentPhraseChip;
class FrequentPhraseWrapLayout;
class QPushButton;
class QScrollArea;
class ScriptController;

// The strip below the main views: a tab of frequent phrases as chips (a left
// press sends the phrase into the target chat window) and a tab of the most
// recent clipboard-history entries (a left press pastes the entry there).
// The phrase row is rebuilt incrementally: an append, a removal, a swap of
// neighbours and a single edit touch one or two chips and keep the others.
// The panel fixes its own height from the height the chips need.
//
// Sends, phrase commands and clipboard copies go through the controller; the
// main window only shows the preview popup the panel asks for.
// GUI thread only.
class MainWindowFrequentPhrasePanel : public QWidget
{
    Q_OBJECT

public:
    enum Tab { PhrasesTab = 0, ClipboardTab = 1 };

    static constexpr int kHeaderHeight = 40;
    static constexpr int kMinAreaHeight = 40;
    static constexpr int kTipMs = 2500;
    static constexpr int kClipEntries = 10;
    static constexpr int kPhraseMaxChars = 40;

    // Asks for a line of text; returns false when cancelled. Tests replace it;
    // the default is the program's own input box.
    using TextPrompt = std::function<bool(QWidget *parent, const QString &title, const QString &label,
                                          const QString &initial, int maxLength, QString *result)>;
    static void setTextPrompt(TextPrompt prompt);

    MainWindowFrequentPhrasePanel(ScriptController *controller, QWidget *parent = nullptr);

    // Empties the shown signature and rebuilds the current tab in full.
    void reload();
    bool isEnabledInSettings() const;
    // The status bar's eye toggle: stores the setting on change, then shows or
    // hides the panel.
    void setEnabledInSettings(bool enabled);
    // False while a main view is shown that has no room for the strip.
    void setViewVisible(bool visible);
    void updateVisibility();

    int currentTab() const { return m_currentTab; }
    void setCurrentTab(int tab);
    void reloadPhrases();
    void reloadClips();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The label of a file list: the first name middle-elided, with " 等 n 个"
    // when there are more; the fallback without files.
    static QString fileListLabel(const QStringList &files, const QString &fallback);
    // The mixed entry as a script: its text, then one image item per image.
    static Script buildScriptFromMixedClip(const ClipHistoryItem &entry);
    // The HTML the preview of an entry shows.
    static QString clipPreviewHtml(const ClipHistoryItem &entry);

signals:
    void previewRequested(const QString &html, const QPoint &globalPos, int scriptId, QWidget *anchor);
    void previewCloseRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static TextPrompt &textPromptFn();
    void updateTabButtons();
    void applyTabState();
    void retranslateHeader();
    void updateHelpToolTip();
    void showHelp();
    void updatePanelHeight();
    void scheduleDeferredRelayout();
    void clearChips();
    void removeChipAt(int index);
    int availableWidth() const;
    int contentHeightForWidth(int width) const;
    int cachedPanelHeight(int width) const;
    bool chipMatchesPhrase(int chipIndex, const QList<FrequentPhrase> &phrases, int phraseIndex) const;
    void appendChip(FrequentPhraseChip *chip);
    void runWithSectionUpdatesOff(const std::function<void()> &change);
    void showTip(const QString &text);
    void showFailure(const QString &fallback);

    FrequentPhraseChip *createPhraseChipWidget(const FrequentPhrase &phrase);
    void addPhrase();
    void editPhrase(int id, const QString &content);
    void deletePhrase(int id);
    void movePhraseUp(int id);
    void movePhraseDown(int id);

    FrequentPhraseChip *createClipChipWidget(const ClipHistoryItem &entry);
    void sendClip(const ClipHistoryItem &entry);
    void recopyClip(const ClipHistoryItem &entry);
    void saveClipAsPhrase(const ClipHistoryItem &entry);
    void deleteClip(int id);
    void clearClipHistory();
    void requestClipPreview(const ClipHistoryItem &entry, const QPoint &globalPos, QWidget *anchor);
    int autoSendMode() const;

    QPointer<ScriptController> m_controller;
    QPointer<QWidget> m_header;
    QPointer<QScrollArea> m_scrollArea;
    QPointer<QWidget> m_section;
    QPointer<FrequentPhraseWrapLayout> m_wrapLayout;
    QPointer<QPushButton> m_phraseTabButton;
    QPointer<QPushButton> m_clipTabButton;
    QPointer<QPushButton> m_helpButton;
    QPointer<QPushButton> m_addButton;
    QPointer<QPushButton> m_clearButton;
    QString m_shownSignature;
    bool m_viewVisible = true;
    bool m_relayoutBusy = false;
    bool m_rebuilding = false;
    bool m_relayoutPending = false;
    int m_phraseTabHeight = 0;
    int m_clipTabHeight = 0;
    int m_heightCacheWidth = 0;
    int m_currentTab = PhrasesTab;
};
