#pragma once

#include "core/Script.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>

class QVBoxLayout;
class QWidget;
class ScriptController;

namespace tivra::platform {
class Timer;
}

// Turns what the agent types into the main window's search box into keyword
// searches (500 ms after the last keystroke, never while the text ends in
// white space), and builds the full-page status views of a search: no
// keyword result, AI search running, AI found nothing. It holds no result
// list: it asks its owner by signals to show the ranked ids of a keyword
// search (the owner's list fetches the rows it shows), a list of scripts
// (AI results) or to clear what is shown, and puts its status views into
// the owner's list container.
// GUI thread only.
class ScriptSearchProcessor : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDebounceMs = 500;

    explicit ScriptSearchProcessor(ScriptController *controller, QObject *parent = nullptr);
    ~ScriptSearchProcessor() override;

    void setScriptController(ScriptController *controller) { m_controller = controller; }
    void setDisplayWidgets(QWidget *parent, QVBoxLayout *layout);
    // The current text of the search box (empty when there is none).
    void setSearchTextProvider(std::function<QString()> provider) { m_searchTextProvider = std::move(provider); }

    // The keyword search: the ranked ids of the hits.
    QList<int> searchScriptIds(const QString &text);
    void displaySearchResults(const QList<int> &hits, const QString &text);
    void showNoSearchResultsWidget();
    QWidget *createNoResultsWidget();
    void showSemanticSearchLoading(const QString &query);
    void showSemanticSearchNoResultsWidget();
    void displaySemanticSearchResults(const QList<Script> &results, const QString &query, int highlightedScriptId);

    void cancelPendingSearch();
    bool isSearchPending() const;
    void clearSearchState();
    void clearDisplay();
    static bool hasSearchText(const QString &text);
    QString currentSearchText() const;
    QString lastQuery() const { return m_lastQuery; }
    QString pendingText() const { return m_pendingText; }

signals:
    void searchCompleted(int resultCount, const QString &query);
    void displaySearchListRequested(const QList<Script> &scripts, const QString &keyword, int highlightedScriptId = 0);
    void displaySearchHitsRequested(const QList<int> &hits, const QString &keyword);
    void clearDisplayRequested();

public slots:
    void handleSearchInput(const QString &text);

private:
    void runPendingSearch();
    // texts() gives the title and the subtitle, in the running language.
    QWidget *createSemanticStatusWidget(std::function<QPair<QString, QString>()> texts);
    // Appends a status view and a stretch to the list container.
    void appendStatusView(QWidget *view);
    bool hasDisplayWidgets() const;

    ScriptController *m_controller = nullptr;
    QPointer<QWidget> m_displayParent;
    QPointer<QVBoxLayout> m_displayLayout;
    QString m_lastQuery;
    tivra::platform::Timer *m_debounceTimer = nullptr;
    QString m_pendingText;
    std::function<QString()> m_searchTextProvider;
};
