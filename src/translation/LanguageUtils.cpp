#include "translation/LanguageUtils.h"

#include <QCoreApplication>
#include <QMap>

namespace {

struct Row
{
    TranslationService::Language key;
    const char *name;
    const char *nativeName;
    const char *code;
};

const Row kRows[] = {
        {TranslationService::Auto, QT_TRANSLATE_NOOP("LanguageUtils", "自动检测"), "自动检测", "auto"},
        {TranslationService::ChineseSimplified, QT_TRANSLATE_NOOP("LanguageUtils", "中文(简体)"), "中文", "zh"},
        {TranslationService::ChineseTraditional, QT_TRANSLATE_NOOP("LanguageUtils", "中文(繁体)"), "繁體中文", "cht"},
        {TranslationService::English, QT_TRANSLATE_NOOP("LanguageUtils", "英语"), "English", "en"},
        {TranslationService::Japanese, QT_TRANSLATE_NOOP("LanguageUtils", "日语"), "日本語", "jp"},
        {TranslationService::Korean, QT_TRANSLATE_NOOP("LanguageUtils", "韩语"), "한국어", "kor"},
        {TranslationService::French, QT_TRANSLATE_NOOP("LanguageUtils", "法语"), "Français", "fra"},
        {TranslationService::German, QT_TRANSLATE_NOOP("LanguageUtils", "德语"), "Deutsch", "de"},
        {TranslationService::Spanish, QT_TRANSLATE_NOOP("LanguageUtils", "西班牙语"), "Español", "spa"},
        {TranslationService::Russian, QT_TRANSLATE_NOOP("LanguageUtils", "俄语"), "Русский", "ru"},
        {TranslationService::Italian, QT_TRANSLATE_NOOP("LanguageUtils", "意大利语"), "Italiano", "it"},
        {TranslationService::Portuguese, QT_TRANSLATE_NOOP("LanguageUtils", "葡萄牙语"), "Português", "pt"},
        {TranslationService::Dutch, QT_TRANSLATE_NOOP("LanguageUtils", "荷兰语"), "Nederlands", "nl"},
        {TranslationService::Arabic, QT_TRANSLATE_NOOP("LanguageUtils", "阿拉伯语"), "العربية", "ara"},
        {TranslationService::Thai, QT_TRANSLATE_NOOP("LanguageUtils", "泰语"), "ไทย", "th"},
        {TranslationService::Vietnamese, QT_TRANSLATE_NOOP("LanguageUtils", "越南语"), "Tiếng Việt", "vie"},
        {TranslationService::Malay, QT_TRANSLATE_NOOP("LanguageUtils", "马来语"), "Bahasa Melayu", "may"},
        {TranslationService::Indonesian, QT_TRANSLATE_NOOP("LanguageUtils", "印尼语"), "Bahasa Indonesia", "id"},
        {TranslationService::Hindi, QT_TRANSLATE_NOOP("LanguageUtils", "印地语"), "हिन्दी", "hi"},
        {TranslationService::Burmese, QT_TRANSLATE_NOOP("LanguageUtils", "缅甸语"), "မြန်မာ", "bur"},
        {TranslationService::Norwegian, QT_TRANSLATE_NOOP("LanguageUtils", "挪威语"), "Norsk", "nor"},
        {TranslationService::Swedish, QT_TRANSLATE_NOOP("LanguageUtils", "瑞典语"), "Svenska", "swe"},
        {TranslationService::Danish, QT_TRANSLATE_NOOP("LanguageUtils", "丹麦语"), "Dansk", "dan"},
        {TranslationService::Finnish, QT_TRANSLATE_NOOP("LanguageUtils", "芬兰语"), "Suomi", "fin"},
        {TranslationService::Greek, QT_TRANSLATE_NOOP("LanguageUtils", "希腊语"), "Ελληνικά", "el"},
        {TranslationService::Hungarian, QT_TRANSLATE_NOOP("LanguageUtils", "匈牙利语"), "Magyar", "hu"},
        {TranslationService::Czech, QT_TRANSLATE_NOOP("LanguageUtils", "捷克语"), "Čeština", "cs"},
        {TranslationService::Polish, QT_TRANSLATE_NOOP("LanguageUtils", "波兰语"), "Polski", "pl"},
        {TranslationService::Bulgarian, QT_TRANSLATE_NOOP("LanguageUtils", "保加利亚语"), "Български", "bul"},
        {TranslationService::Estonian, QT_TRANSLATE_NOOP("LanguageUtils", "爱沙尼亚语"), "Eesti", "est"},
        {TranslationService::Latvian, QT_TRANSLATE_NOOP("LanguageUtils", "拉脱维亚语"), "Latviešu", "lav"},
        {TranslationService::Lithuanian, QT_TRANSLATE_NOOP("LanguageUtils", "立陶宛语"), "Lietuvių", "lit"},
        {TranslationService::Slovenian, QT_TRANSLATE_NOOP("LanguageUtils", "斯洛文尼亚语"), "Slovenščina", "slo"},
        {TranslationService::Slovak, QT_TRANSLATE_NOOP("LanguageUtils", "斯洛伐克语"), "Slovenčina", "sk"},
        {TranslationService::Romanian, QT_TRANSLATE_NOOP("LanguageUtils", "罗马尼亚语"), "Română", "rom"},
        {TranslationService::Turkish, QT_TRANSLATE_NOOP("LanguageUtils", "土耳其语"), "Türkçe", "tr"},
        {TranslationService::Hebrew, QT_TRANSLATE_NOOP("LanguageUtils", "希伯来语"), "עברית", "heb"},
        {TranslationService::Persian, QT_TRANSLATE_NOOP("LanguageUtils", "波斯语"), "فارسی", "per"},
        {TranslationService::Urdu, QT_TRANSLATE_NOOP("LanguageUtils", "乌尔都语"), "اردو", "urd"},
        {TranslationService::Bengali, QT_TRANSLATE_NOOP("LanguageUtils", "孟加拉语"), "বাংলা", "ben"},
        {TranslationService::Tamil, QT_TRANSLATE_NOOP("LanguageUtils", "泰米尔语"), "தமிழ்", "tam"},
        {TranslationService::Telugu, QT_TRANSLATE_NOOP("LanguageUtils", "泰卢固语"), "తెలుగు", "tel"},
        {TranslationService::Gujarati, QT_TRANSLATE_NOOP("LanguageUtils", "古吉拉特语"), "ગુજરાતી", "guj"},
        {TranslationService::Kannada, QT_TRANSLATE_NOOP("LanguageUtils", "卡纳达语"), "ಕನ್ನಡ", "kan"},
        {TranslationService::Malayalam, QT_TRANSLATE_NOOP("LanguageUtils", "马拉雅拉姆语"), "മലയാളം", "mal"},
        {TranslationService::Marathi, QT_TRANSLATE_NOOP("LanguageUtils", "马拉地语"), "मराठी", "mar"},
        {TranslationService::Punjabi, QT_TRANSLATE_NOOP("LanguageUtils", "旁遮普语"), "ਪੰਜਾਬੀ", "pan"},
        {TranslationService::Nepali, QT_TRANSLATE_NOOP("LanguageUtils", "尼泊尔语"), "नेपाली", "nep"},
        {TranslationService::Sinhala, QT_TRANSLATE_NOOP("LanguageUtils", "僧伽罗语"), "සිංහල", "sin"},
        {TranslationService::Khmer, QT_TRANSLATE_NOOP("LanguageUtils", "高棉语"), "ខ្មែរ", "hkm"},
        {TranslationService::Lao, QT_TRANSLATE_NOOP("LanguageUtils", "老挝语"), "ລາວ", "lao"},
        {TranslationService::Georgian, QT_TRANSLATE_NOOP("LanguageUtils", "格鲁吉亚语"), "ქართული", "geo"},
        {TranslationService::Armenian, QT_TRANSLATE_NOOP("LanguageUtils", "亚美尼亚语"), "Հայերեն", "arm"},
        {TranslationService::Azerbaijani, QT_TRANSLATE_NOOP("LanguageUtils", "阿塞拜疆语"), "Azərbaycan", "aze"},
        {TranslationService::Kazakh, QT_TRANSLATE_NOOP("LanguageUtils", "哈萨克语"), "Қазақша", "kaz"},
        {TranslationService::Kyrgyz, QT_TRANSLATE_NOOP("LanguageUtils", "吉尔吉斯语"), "Кыргызча", "kir"},
        {TranslationService::Uzbek, QT_TRANSLATE_NOOP("LanguageUtils", "乌兹别克语"), "O'zbek", "uzb"},
        {TranslationService::Tajik, QT_TRANSLATE_NOOP("LanguageUtils", "塔吉克语"), "Тоҷикӣ", "tgk"},
        {TranslationService::Mongolian, QT_TRANSLATE_NOOP("LanguageUtils", "蒙古语"), "Монгол", "mon"},
        {TranslationService::Tibetan, QT_TRANSLATE_NOOP("LanguageUtils", "藏语"), "བོད་ཡིག", "tib"},
        {TranslationService::Uyghur, QT_TRANSLATE_NOOP("LanguageUtils", "维吾尔语"), "ئۇيغۇرچە", "uig"},
        {TranslationService::Swahili, QT_TRANSLATE_NOOP("LanguageUtils", "斯瓦希里语"), "Kiswahili", "swa"},
        {TranslationService::Yoruba, QT_TRANSLATE_NOOP("LanguageUtils", "约鲁巴语"), "Yorùbá", "yor"},
        {TranslationService::Igbo, QT_TRANSLATE_NOOP("LanguageUtils", "伊博语"), "Igbo", "ibo"},
        {TranslationService::Hausa, QT_TRANSLATE_NOOP("LanguageUtils", "豪萨语"), "Hausa", "hau"},
        {TranslationService::Amharic, QT_TRANSLATE_NOOP("LanguageUtils", "阿姆哈拉语"), "አማርኛ", "amh"},
        {TranslationService::Somali, QT_TRANSLATE_NOOP("LanguageUtils", "索马里语"), "Soomaali", "som"},
        {TranslationService::Zulu, QT_TRANSLATE_NOOP("LanguageUtils", "祖鲁语"), "isiZulu", "zul"},
        {TranslationService::Afrikaans, QT_TRANSLATE_NOOP("LanguageUtils", "南非荷兰语"), "Afrikaans", "afr"},
        {TranslationService::Xhosa, QT_TRANSLATE_NOOP("LanguageUtils", "科萨语"), "isiXhosa", "xho"},
        {TranslationService::Shona, QT_TRANSLATE_NOOP("LanguageUtils", "修纳语"), "chiShona", "sna"},
        {TranslationService::Malagasy, QT_TRANSLATE_NOOP("LanguageUtils", "马拉加斯语"), "Malagasy", "mg"},
        {TranslationService::Icelandic, QT_TRANSLATE_NOOP("LanguageUtils", "冰岛语"), "Íslenska", "ice"},
        {TranslationService::Irish, QT_TRANSLATE_NOOP("LanguageUtils", "爱尔兰语"), "Gaeilge", "gle"},
        {TranslationService::Welsh, QT_TRANSLATE_NOOP("LanguageUtils", "威尔士语"), "Cymraeg", "wel"},
        {TranslationService::ScottishGaelic, QT_TRANSLATE_NOOP("LanguageUtils", "苏格兰语"), "Gàidhlig", "gla"},
        {TranslationService::Basque, QT_TRANSLATE_NOOP("LanguageUtils", "巴斯克语"), "Euskera", "baq"},
        {TranslationService::Catalan, QT_TRANSLATE_NOOP("LanguageUtils", "加泰罗尼亚语"), "Català", "cat"},
        {TranslationService::Galician, QT_TRANSLATE_NOOP("LanguageUtils", "加利西亚语"), "Galego", "glg"},
        {TranslationService::Maltese, QT_TRANSLATE_NOOP("LanguageUtils", "马耳他语"), "Malti", "mlt"},
        {TranslationService::Albanian, QT_TRANSLATE_NOOP("LanguageUtils", "阿尔巴尼亚语"), "Shqip", "alb"},
        {TranslationService::Macedonian, QT_TRANSLATE_NOOP("LanguageUtils", "马其顿语"), "Македонски", "mac"},
        {TranslationService::Serbian, QT_TRANSLATE_NOOP("LanguageUtils", "塞尔维亚语"), "Српски", "srp"},
        {TranslationService::Croatian, QT_TRANSLATE_NOOP("LanguageUtils", "克罗地亚语"), "Hrvatski", "hrv"},
        {TranslationService::Bosnian, QT_TRANSLATE_NOOP("LanguageUtils", "波斯尼亚语"), "Bosanski", "bos"},
        {TranslationService::Montenegrin, QT_TRANSLATE_NOOP("LanguageUtils", "黑山语"), "Crnogorski", "mot"},
        {TranslationService::Ukrainian, QT_TRANSLATE_NOOP("LanguageUtils", "乌克兰语"), "Українська", "ukr"},
        {TranslationService::Belarusian, QT_TRANSLATE_NOOP("LanguageUtils", "白俄罗斯语"), "Беларуская", "bel"},
        {TranslationService::Latin, QT_TRANSLATE_NOOP("LanguageUtils", "拉丁语"), "Latina", "lat"},
        {TranslationService::Esperanto, QT_TRANSLATE_NOOP("LanguageUtils", "世界语"), "Esperanto", "epo"},
};

// The fixed part of the catalogue: built once (a function-local static, so
// concurrent first callers wait). Names are translated on every lookup, so a
// change of the interface language shows at once.
struct Entry
{
    const char *name;
    LanguageInfo info;   // name left empty here
};

const QMap<int, Entry> &languageTable()
{
    static const QMap<int, Entry> table = [] {
        QMap<int, Entry> map;
        for (const Row &row : kRows) {
            Entry entry;
            entry.name = row.name;
            entry.info.nativeName = QString::fromUtf8(row.nativeName);
            entry.info.code = QString::fromUtf8(row.code);
            entry.info.isCommon = row.key >= 0 && row.key <= 9;
            map.insert(row.key, entry);
        }
        return map;
    }();
    return table;
}

LanguageInfo infoOf(const Entry &entry)
{
    LanguageInfo info = entry.info;
    info.name = QCoreApplication::translate("LanguageUtils", entry.name);
    return info;
}

LanguageInfo entryOf(TranslationService::Language language)
{
    const auto found = languageTable().constFind(int(language));
    if (found != languageTable().cend())
        return infoOf(found.value());
    return LanguageInfo{QCoreApplication::translate("LanguageUtils", "未知语言"), QStringLiteral("Unknown"),
                        QStringLiteral("unknown"), false};
}

} // namespace

QString LanguageUtils::languageName(TranslationService::Language language)
{
    return entryOf(language).name;
}

QString LanguageUtils::languageCode(TranslationService::Language language)
{
    return entryOf(language).code;
}

QString LanguageUtils::nativeName(TranslationService::Language language)
{
    return entryOf(language).nativeName;
}

QList<int> LanguageUtils::searchLanguages(const QString &query)
{
    const QString needle = query.toLower();
    QList<int> keys;
    const QMap<int, Entry> &table = languageTable();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const LanguageInfo info = infoOf(it.value());
        if (info.name.toLower().contains(needle) || info.nativeName.toLower().contains(needle))
            keys << it.key();
    }
    return keys;
}

QList<int> LanguageUtils::allLanguages()
{
    return languageTable().keys();
}

QList<int> LanguageUtils::commonLanguages()
{
    QList<int> keys;
    const QMap<int, Entry> &table = languageTable();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it->info.isCommon)
            keys << it.key();
    }
    return keys;
}

int LanguageUtils::languageForCode(const QString &code)
{
    const QMap<int, Entry> &table = languageTable();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it->info.code == code)
            return it.key();
    }
    return -1;
}
