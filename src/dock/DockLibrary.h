#pragma once

// What the dock search bar reads and changes of the library: the keyword
// search and the records of its hits, full script rows, the frequent phrases with their operations and
// the search history. The bar sends through ScriptController; everything it
// reads comes through this interface, so that the bar does not depend on how
// the library is reached.
//
// ControllerDockLibrary serves it from ScriptController's library facade
// and the account's search history store. GUI thread only.

#include "core/FrequentPhrase.h"
#include "core/Script.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class ScriptController;

class DockLibrary : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The keyword search as ranked ids, and the records of the ids the
    // popup shows (the light records of the search; ids gone are left out).
    virtual QList<int> searchScriptIds(const QString &keyword) = 0;
    virtual QList<Script> searchRecords(const QList<int> &ids) = 0;
    virtual Script getScriptById(int id) = 0;

    virtual QList<FrequentPhrase> getFrequentPhrases() = 0;
    virtual bool addFrequentPhrase(const QString &text) = 0;
    virtual bool updateFrequentPhrase(int id, const QString &text) = 0;
    virtual bool deleteFrequentPhrase(int id) = 0;
    virtual bool moveFrequentPhraseUp(int id) = 0;
    virtual bool moveFrequentPhraseDown(int id) = 0;
    // The error text of the last failed phrase operation, empty after a success.
    virtual QString lastError() const = 0;

    virtual bool recordQuery(const QString &query) = 0;
    virtual QStringList recentQueries(int limit) = 0;
    virtual bool removeQuery(const QString &query) = 0;
    virtual bool clearQueries() = 0;

signals:
    void frequentPhrasesChanged();
    void frequentPhraseSyncFailed(const QString &message);
};

class ControllerDockLibrary : public DockLibrary
{
    Q_OBJECT

public:
    explicit ControllerDockLibrary(ScriptController *controller, QObject *parent = nullptr);

    QList<int> searchScriptIds(const QString &keyword) override;
    QList<Script> searchRecords(const QList<int> &ids) override;
    Script getScriptById(int id) override;
    QList<FrequentPhrase> getFrequentPhrases() override;
    bool addFrequentPhrase(const QString &text) override;
    bool updateFrequentPhrase(int id, const QString &text) override;
    bool deleteFrequentPhrase(int id) override;
    bool moveFrequentPhraseUp(int id) override;
    bool moveFrequentPhraseDown(int id) override;
    QString lastError() const override;
    bool recordQuery(const QString &query) override;
    QStringList recentQueries(int limit) override;
    bool removeQuery(const QString &query) override;
    bool clearQueries() override;

private:
    QPointer<ScriptController> m_controller;
};
