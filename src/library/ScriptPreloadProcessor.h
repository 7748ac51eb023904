#pragma once

#include "core/Category.h"

#include <QObject>
#include <QPair>
#include <QString>

class ScriptController;
class ScriptManager;

// Reads the scripts of every category into the script list's data cache
// after the library changed (a sync ended, or new scripts arrived), so that
// switching categories afterwards does not wait for the store. Runs on the
// GUI thread one category at a time and lets the event loop run between
// categories; a run started while one is in progress does nothing. A
// category whose kept scripts are current (the store has not changed it
// since) is counted without reading it again. The AI
// temporary category is skipped, and a category that fails costs only
// itself.
class ScriptPreloadProcessor : public QObject
{
    Q_OBJECT

public:
    ScriptPreloadProcessor(ScriptController *controller, ScriptManager *scriptManager, QObject *parent = nullptr);
    void setController(ScriptController *controller) { m_controller = controller; }

    void preloadAllCategories();
    // The number of scripts handed to the list (0 for an empty category).
    int preloadCategory(const Category &category);
    bool isPreloading() const { return m_preloading; }
    // Categories that delivered scripts and scripts delivered, of the
    // current or last run.
    QPair<int, int> preloadStats() const { return {m_preloadedCategories, m_preloadedScripts}; }

public slots:
    // A sync that ended schedules a run 100 ms later.
    void onSyncStateChanged(bool syncing);

signals:
    void preloadStarted();
    void preloadProgress(int current, int total, const QString &categoryName);
    void preloadCompleted(int categoryCount, int scriptCount);
    void preloadFailed(const QString &message);

private:
    ScriptController *m_controller = nullptr;
    ScriptManager *m_scriptManager = nullptr;
    bool m_preloading = false;
    int m_preloadedCategories = 0;
    int m_preloadedScripts = 0;
};
