#pragma once

#include "translation/TranslationService.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// The language codes of the cloud translation service: 199 codes with their
// names (English, Spanish, French, Russian, German and Arabic first, the rest
// by code; the names in the interface language), and the code a language key
// is sent as. The table is fixed; any thread may read it.
class TranslationLanguages
{
public:
    static QList<QPair<QString, QString>> languageList();
    static QMap<QString, QString> nameMap();
    static QString codeFor(TranslationService::Language language);
};
