#pragma once

#include <QObject>

// The cloud translation service. For now it only carries the language key
// that the translation features and the language pickers pass around.
class TranslationService : public QObject
{
    Q_OBJECT

public:
    // The language keys of the language catalogue (LanguageUtils); the
    // numbers are fixed, 0 is automatic detection.
    enum Language : qint32 {
        Auto = 0,
        ChineseSimplified = 1,
        ChineseTraditional = 2,
        English = 3,
        Japanese = 4,
        Korean = 5,
        French = 6,
        German = 7,
        Spanish = 8,
        Russian = 9,
        Italian = 10,
        Portuguese = 11,
        Dutch = 12,
        Arabic = 13,
        Thai = 14,
        Vietnamese = 15,
        Malay = 16,
        Indonesian = 17,
        Hindi = 18,
        Burmese = 19,
        Norwegian = 20,
        Swedish = 21,
        Danish = 22,
        Finnish = 23,
        Greek = 24,
        Hungarian = 25,
        Czech = 26,
        Polish = 27,
        Bulgarian = 28,
        Estonian = 29,
        Latvian = 30,
        Lithuanian = 31,
        Slovenian = 32,
        Slovak = 33,
        Romanian = 34,
        Turkish = 35,
        Hebrew = 36,
        Persian = 37,
        Urdu = 38,
        Bengali = 39,
        Tamil = 40,
        Telugu = 41,
        Gujarati = 42,
        Kannada = 43,
        Malayalam = 44,
        Marathi = 45,
        Punjabi = 46,
        Nepali = 47,
        Sinhala = 48,
        Khmer = 49,
        Lao = 50,
        Georgian = 51,
        Armenian = 52,
        Azerbaijani = 53,
        Kazakh = 54,
        Kyrgyz = 55,
        Uzbek = 56,
        Tajik = 57,
        Mongolian = 58,
        Tibetan = 59,
        Uyghur = 60,
        Swahili = 61,
        Yoruba = 62,
        Igbo = 63,
        Hausa = 64,
        Amharic = 65,
        Somali = 66,
        Zulu = 67,
        Afrikaans = 68,
        Xhosa = 69,
        Shona = 70,
        Malagasy = 71,
        Icelandic = 72,
        Irish = 73,
        Welsh = 74,
        ScottishGaelic = 75,
        Basque = 76,
        Catalan = 77,
        Galician = 78,
        Maltese = 79,
        Albanian = 80,
        Macedonian = 81,
        Serbian = 82,
        Croatian = 83,
        Bosnian = 84,
        Montenegrin = 85,
        Ukrainian = 86,
        Belarusian = 87,
        Latin = 88,
        Esperanto = 89
    };
    Q_ENUM(Language)

    explicit TranslationService(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
};
