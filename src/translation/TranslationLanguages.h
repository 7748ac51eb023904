#pragma once

#include "translation/TranslationService.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// The language codes of the cloud translation service: 199 codes with their
// Chinese names (English, Spanish, French, Russian, German and Arabic first,
// the rest by code), and the code a language key is sent as.
// The list and the map are built on first use; GUI thread only. codeFor keeps
// no state and serves any thread.
class TranslationLanguages
{
public:
    static QList<QPair<QString, QString>> languageList();
    static QMap<QString, QString> nameMap();
    static QString codeFor(TranslationService::Language language);
};
