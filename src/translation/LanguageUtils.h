#pragma once

#include "translation/TranslationService.h"

#include <QList>
#include <QString>

// One language of the catalogue.
struct LanguageInfo
{
    QString name;        // display name, translated in the context "LanguageUtils"
    QString nativeName;  // the language's name in itself
    QString code;
    bool isCommon = false;
};

// The fixed catalogue of the 90 languages the translation features know:
// display names, native names and codes by language key. Built once on first
// use (thread-safe); read-only afterwards, so any thread may look up.
class LanguageUtils
{
public:
    static QString languageName(TranslationService::Language language);
    static QString languageCode(TranslationService::Language language);
    static QString nativeName(TranslationService::Language language);
    // Keys whose display or native name contains the query, case-insensitively;
    // codes are not searched. An empty query matches every language.
    static QList<int> searchLanguages(const QString &query);
    static QList<int> allLanguages();
    static QList<int> commonLanguages();
    static bool isAutoDetect(TranslationService::Language language) { return language == TranslationService::Auto; }
    // The key whose catalogue code is exactly `code`; -1 when there is none.
    static int languageForCode(const QString &code);
};
