#pragma once

// A dock library held in memory, for the search bar tests: scripts searched
// by substring, phrases with their operations, a search history.

#include "dock/DockLibrary.h"

#include <algorithm>

// A library in memory.
class MemoryLibrary : public DockLibrary
{
public:
    QList<Script> scripts;
    QList<FrequentPhrase> phrases;
    QStringList history;
    QStringList searches;
    QList<int> fetched;  // ids whose records the bar asked for
    int nextPhraseId = 100;

    QList<int> searchScriptIds(const QString &keyword) override
    {
        searches << keyword;
        QList<int> hits;
        for (const Script &s : std::as_const(scripts)) {
            if (s.title.contains(keyword) || s.plainContent.contains(keyword))
                hits << s.id;
        }
        return hits;
    }
    QList<Script> searchRecords(const QList<int> &ids) override
    {
        fetched << ids;
        QList<Script> records;
        for (const int id : ids) {
            if (const Script s = getScriptById(id); s.id == id)
                records << s;
        }
        return records;
    }
    Script getScriptById(int id) override
    {
        for (const Script &s : std::as_const(scripts)) {
            if (s.id == id)
                return s;
        }
        return {};
    }
    QList<FrequentPhrase> getFrequentPhrases() override { return phrases; }
    bool addFrequentPhrase(const QString &text) override
    {
        m_error.clear();
        if (text.trimmed().isEmpty()) {
            m_error = QStringLiteral("短语不能为空");
            return false;
        }
        phrases << phrase(nextPhraseId++, text);
        changed();
        return true;
    }
    bool updateFrequentPhrase(int id, const QString &text) override
    {
        for (FrequentPhrase &p : phrases) {
            if (p.id == id)
                p.content = text;
        }
        changed();
        return true;
    }
    bool deleteFrequentPhrase(int id) override
    {
        phrases.erase(std::remove_if(phrases.begin(), phrases.end(), [id](const FrequentPhrase &p) { return p.id == id; }),
                      phrases.end());
        changed();
        return true;
    }
    bool moveFrequentPhraseUp(int id) override { return move(id, -1); }
    bool moveFrequentPhraseDown(int id) override { return move(id, +1); }
    QString lastError() const override { return m_error; }
    bool recordQuery(const QString &query) override
    {
        history.removeAll(query);
        history.prepend(query);
        return true;
    }
    QStringList recentQueries(int limit) override { return history.mid(0, limit); }
    bool removeQuery(const QString &query) override { return history.removeAll(query) > 0; }
    bool clearQueries() override
    {
        history.clear();
        return true;
    }

    static FrequentPhrase phrase(int id, const QString &text)
    {
        FrequentPhrase p;
        p.id = id;
        p.content = text;
        p.sortOrder = id;
        return p;
    }
    void changed() { emit frequentPhrasesChanged(); }

private:
    bool move(int id, int delta)
    {
        for (int i = 0; i < phrases.size(); ++i) {
            const int j = i + delta;
            if (phrases.at(i).id == id && j >= 0 && j < phrases.size()) {
                phrases.swapItemsAt(i, j);
                changed();
                return true;
            }
        }
        return false;
    }
    QString m_error;
};

inline Script script(int id, const QString &title, const QString &text, const QString &images = QString())
{
    Script s;
    s.id = id;
    s.title = title;
    s.plainContent = text;
    s.imageFiles = images;
    return s;
}
