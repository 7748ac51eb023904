#pragma once

// The slim, frameless tool window the dock shows below the docked chat
// window. From top to bottom: the frequent-phrase strip, a result area that
// opens while the agent searches (keyword results or recent-search chips)
// and the search row with the input and the AI button. A double-click or
// Return types the chosen script into the chat window through
// ScriptController; a phrase chip types its phrase. The bar takes the
// foreground only while the agent types into it (clicks elsewhere leave the
// chat window active).

#include "ai/DockAssistPipeline.h"
#include "core/FrequentPhrase.h"
#include "core/Script.h"
#include "platform/Types.h"

#include <QFutureWatcher>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>


#include "dock/DockBarWidgets.h"
class DockLibrary;
class ScriptResultModel;

class ScriptController;

namespace tivra::platform {
class Timer;
}

class DockSearchBar : public QWidget
{
    Q_OBJECT

public:
    using WindowId = tivra::platform::WindowId;

    // Item roles of a result row (ScriptResultModel's).
    enum Role {
        ScriptIdRole = Qt::UserRole,  // 256
        SendTextRole,                 // 257, the cleaned plain text that is sent
        TitleColorRole,
        TitleRole,
        ImagesRole,  // 260
        MatchFlagsRole,
        SourceRole,
        TextColorRole,
        AttachmentRole,
        HotkeyRole,  // 265
    };

    explicit DockSearchBar(ScriptController *controller, QWidget *parent = nullptr);
    ~DockSearchBar() override;

    // Where the bar reads the library from (search, script rows, phrases,
    // search history); without one it searches nothing and shows no phrases.
    void setLibrary(DockLibrary *library);
    // The docked chat window, kept directly above the bar in the Z order.
    void setDockTargetProvider(std::function<WindowId()> provider) { m_dockTarget = std::move(provider); }

    void setBarWidth(int logicalWidth) { m_barWidth = std::max(0, logicalWidth); }
    // The height the agent sees: the phrase strip or the open result area,
    // and the search row.
    int preferredHeight() const { return m_preferredHeight; }
    // The height of the bar's window: where the window system keeps a
    // window's pixels in a buffer of the window's size (X11), the window
    // keeps room for the tallest result area, and the rows below
    // preferredHeight() are masked out (neither drawn nor clickable).
    // Opening and closing the result area then moves no window edge, and
    // the buffer is not made anew for every search. Elsewhere the window is
    // preferredHeight() high.
    int windowHeight() const { return m_windowHeight; }
    void activate();
    void triggerAiRecommend();
    void reloadFrequentPhrases();
    void refreshFrequentPhrases();
    void prepareForShutdown();

    // The input box of the phrase edits; a test answers it instead of the
    // user (nullopt = cancelled). Reset with an empty function.
    using TextPrompt = std::function<std::optional<QString>(const QString &title, const QString &label,
                                                            const QString &preset)>;
    static void setTextPromptForTesting(TextPrompt prompt);

    // What runs an AI recommendation on the worker thread; runAssistPipeline
    // unless a test installs its own. Reset with an empty function.
    using PipelineRunner = std::function<DockAssistPipelineResult(const DockAssistPipelineInput &)>;
    static void setPipelineRunnerForTesting(PipelineRunner runner);

    // For tests and the dock.
    QLineEdit *searchInput() const { return m_searchInput; }
    QListView *resultList() const { return m_resultList; }
    // The rows of the result list: a keyword search's hits are fetched as
    // they are shown.
    ScriptResultModel *resultModel() const { return m_resultModel; }
    DockHistoryPanel *historyPanel() const { return m_historyPanel; }
    QWidget *resultContainer() const { return m_resultContainer; }
    QWidget *frequentPhraseSection() const { return m_phraseSection; }
    QPushButton *aiRecommendButton() const { return m_aiRecommendButton; }
    bool isRecommendBusy() const { return m_recommendBusy; }
    QList<DockPhraseChip *> phraseChips() const;
    bool isHistoryMode() const;

signals:
    void preferredHeightChanged(int height);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private slots:
    void onTextChanged(const QString &text);
    void onReturnPressed();
    void onPopupItemClicked(const QModelIndex &index);
    void onPopupItemDoubleClicked(const QModelIndex &index);
    void onDebounceTimeout();
    void onAiRecommendClicked();
    void onSearchHistoryCloseClicked();
    void onAiAssistFinished();
    void updateAiAssistStatus(const QString &text, quint64 generation);
    void updateAiAssistButtonElapsed();

private:
    void buildUi();
    void updatePlaceholderText();
    void updatePreferredHeight();
    int reservedWindowHeight() const;
    void applyVisibleMask();
    QRect visibleRect() const;
    int frequentPhraseSectionHeight(int width) const;
    int effectiveBarWidth() const;
    int maxResultAreaHeight() const;
    void updateResultAreaHeights(int width);
    void refreshResultAreaHeights();
    void setActivationAllowed(bool allowed);
    void applyNoActivateStyle();
    bool isOverSearchInput(const QPoint &global) const;
    void activateForInput();
    void keepBelowDockTarget();
    WindowId nativeWindow() const;

    void performSearch(const QString &keyword, bool recordHistory);
    void showResultPopup();
    void hideResultPopup();
    void showSearchHistory();
    void applyHistoryQuery(const QString &query);
    void restorePopupForText();
    void toggleSearchHistory();
    void scheduleRestorePopup();
    bool isHistoryPanelShown() const;
    bool handleNavigationKey(int key);
    void setRecommendBusy(bool busy, const QString &statusText);
    void showAiResults(const DockAssistPipelineResult &result);
    void addAiResultItem(const Script &script, int source);
    void abandonRecommendWatcher();
    void addResultItem(const Script &script, int matchFlags, int source);
    int resultCount() const;
    int currentResultRow() const;
    void setCurrentResultRow(int row);
    void clearResults();
    void sendContentToDockTarget(const QString &text);
    void sendScriptToDockTarget(const Script &script);

    void applyFrequentPhraseSectionState();
    void hideFrequentPhraseSection();
    void addFrequentPhrase();
    DockPhraseChip *createFrequentPhraseChipWidget(const FrequentPhrase &phrase);
    bool chipMatches(int chip, const QList<FrequentPhrase> &phrases, int index) const;
    void removeChipAt(int layoutIndex);
    void rewriteChipAt(int chip, const FrequentPhrase &phrase);
    QList<FrequentPhrase> currentPhrases() const;
    std::optional<QString> promptText(const QString &title, const QString &label, const QString &preset);

    QPointer<ScriptController> m_controller;
    QPointer<DockLibrary> m_library;
    std::function<WindowId()> m_dockTarget;

    QPointer<QWidget> m_phraseSection;
    DockFlowLayout *m_phraseLayout = nullptr;
    QPointer<QPushButton> m_addButton;
    int m_fixedPhraseItemCount = 0;
    QString m_phraseStripSignature;

    QPointer<QLineEdit> m_searchInput;
    QPointer<QPushButton> m_aiRecommendButton;
    QPointer<QWidget> m_searchRow;
    QPointer<QWidget> m_resultContainer;
    QPointer<DockHistoryPanel> m_historyPanel;
    QPointer<QListView> m_resultList;
    ScriptResultModel *m_resultModel = nullptr;

    tivra::platform::Timer *m_phraseHeightTimer = nullptr;
    tivra::platform::Timer *m_debounceTimer = nullptr;
    int m_debounceIntervalMs = 500;
    bool m_historyDismissed = false;
    bool m_deferredRestorePending = false;

    // AI recommendation: a result counts only when it carries the current
    // generation and was asked for the window that is still docked.
    bool m_recommendBusy = false;
    quint64 m_recommendGeneration = 0;
    QPointer<QFutureWatcher<DockAssistPipelineResult>> m_recommendWatcher;
    // Moved on with every new request and at shutdown; a running request's
    // cloud calls give up once it no longer holds their generation.
    std::shared_ptr<std::atomic<qint64>> m_recommendCancel = std::make_shared<std::atomic<qint64>>(0);
    tivra::platform::Timer *m_aiElapsedTimer = nullptr;
    qint64 m_aiStartedMs = 0;

    int m_preferredHeight = 0;
    int m_windowHeight = 0;
    bool m_updatingHeight = false;
    bool m_closing = false;
    bool m_activationAllowed = false;
    int m_barWidth = 0;
};
