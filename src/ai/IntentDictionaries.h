#pragma once

// The intent matcher's dictionaries (core words, strict short phrases,
// synonyms) read from the JSON files compiled into the program, and the
// one-time background warm-up that initialises the matcher and hands them over.

#include <QJsonDocument>
#include <QMap>
#include <QSet>
#include <QString>

class NLPIntentMatcher;

struct IntentDictionaries
{
    QMap<QString, QString> synonyms;
    QSet<QString> coreWords;
    QSet<QString> strictShortPhrases;
};

// Adds one parsed dictionary file: "core_words" and "strict_short_phrases"
// (arrays of strings) and "synonyms" (object of strings); entries trimmed,
// empty or non-string ones dropped, a later synonym key replacing an earlier.
// Does nothing when the document is not an object.
void mergeNlpDictionary(const QJsonDocument &document, IntentDictionaries &into);

// Every "*.json" file of folder in file-name order, merged; when none of
// them could be used, the fallback file alone. False (with a warning) when
// the fallback was needed and could not be used.
bool loadNlpDictionaries(const QString &folder, const QString &fallbackFile, IntentDictionaries &out);

// The warm-up task: initialises the matcher, loads the built-in dictionaries
// (":/nlp/*.json", else ":/nlp_dict.json") and hands them to it. Runs on a
// pool thread.
void warmUpNlpMatcher(NLPIntentMatcher *matcher);

// Queues warmUpNlpMatcher for the process-wide matcher once per process: 2 s
// later, on the global pool below its default priority. GUI thread.
void queueNlpMatcherWarmUp();
