#include "translation/TranslationLanguages.h"

#include <QCoreApplication>

#include <iterator>

namespace {

struct Pair
{
    const char *code;
    const char *name;
};

const Pair kPairs[] = {
        {"en", QT_TRANSLATE_NOOP("TranslationLanguages", "英语")},
        {"spa", QT_TRANSLATE_NOOP("TranslationLanguages", "西班牙语")},
        {"fra", QT_TRANSLATE_NOOP("TranslationLanguages", "法语")},
        {"ru", QT_TRANSLATE_NOOP("TranslationLanguages", "俄语")},
        {"de", QT_TRANSLATE_NOOP("TranslationLanguages", "德语")},
        {"ara", QT_TRANSLATE_NOOP("TranslationLanguages", "阿拉伯语")},
        {"ace", QT_TRANSLATE_NOOP("TranslationLanguages", "亚齐语")},
        {"aeb", QT_TRANSLATE_NOOP("TranslationLanguages", "突尼斯阿拉伯语")},
        {"afr", QT_TRANSLATE_NOOP("TranslationLanguages", "南非荷兰语")},
        {"aka", QT_TRANSLATE_NOOP("TranslationLanguages", "阿肯语")},
        {"alb", QT_TRANSLATE_NOOP("TranslationLanguages", "阿尔巴尼亚语")},
        {"amh", QT_TRANSLATE_NOOP("TranslationLanguages", "阿姆哈拉语")},
        {"ang", QT_TRANSLATE_NOOP("TranslationLanguages", "古英语")},
        {"arg", QT_TRANSLATE_NOOP("TranslationLanguages", "阿拉贡语")},
        {"arm", QT_TRANSLATE_NOOP("TranslationLanguages", "亚美尼亚语")},
        {"arq", QT_TRANSLATE_NOOP("TranslationLanguages", "阿尔及利亚阿拉伯语")},
        {"asm", QT_TRANSLATE_NOOP("TranslationLanguages", "阿萨姆语")},
        {"ast", QT_TRANSLATE_NOOP("TranslationLanguages", "阿斯图里亚斯语")},
        {"aym", QT_TRANSLATE_NOOP("TranslationLanguages", "艾马拉语")},
        {"aze", QT_TRANSLATE_NOOP("TranslationLanguages", "阿塞拜疆语")},
        {"bak", QT_TRANSLATE_NOOP("TranslationLanguages", "巴什基尔语")},
        {"bal", QT_TRANSLATE_NOOP("TranslationLanguages", "俾路支语")},
        {"bel", QT_TRANSLATE_NOOP("TranslationLanguages", "白俄罗斯语")},
        {"bem", QT_TRANSLATE_NOOP("TranslationLanguages", "本巴语")},
        {"ben", QT_TRANSLATE_NOOP("TranslationLanguages", "孟加拉语")},
        {"ber", QT_TRANSLATE_NOOP("TranslationLanguages", "柏柏尔语")},
        {"bho", QT_TRANSLATE_NOOP("TranslationLanguages", "博杰普尔语")},
        {"bis", QT_TRANSLATE_NOOP("TranslationLanguages", "比斯拉马语")},
        {"bos", QT_TRANSLATE_NOOP("TranslationLanguages", "波斯尼亚语")},
        {"bre", QT_TRANSLATE_NOOP("TranslationLanguages", "布列塔尼语")},
        {"bul", QT_TRANSLATE_NOOP("TranslationLanguages", "保加利亚语")},
        {"bur", QT_TRANSLATE_NOOP("TranslationLanguages", "缅甸语")},
        {"byn", QT_TRANSLATE_NOOP("TranslationLanguages", "比林语")},
        {"cat", QT_TRANSLATE_NOOP("TranslationLanguages", "加泰罗尼亚语")},
        {"ceb", QT_TRANSLATE_NOOP("TranslationLanguages", "宿务语")},
        {"chr", QT_TRANSLATE_NOOP("TranslationLanguages", "切罗基语")},
        {"cht", QT_TRANSLATE_NOOP("TranslationLanguages", "中文(繁体)")},
        {"cnr", QT_TRANSLATE_NOOP("TranslationLanguages", "黑山语")},
        {"cor", QT_TRANSLATE_NOOP("TranslationLanguages", "科西嘉语")},
        {"crh", QT_TRANSLATE_NOOP("TranslationLanguages", "克里米亚鞑靼语")},
        {"cs", QT_TRANSLATE_NOOP("TranslationLanguages", "捷克语")},
        {"csb", QT_TRANSLATE_NOOP("TranslationLanguages", "卡舒比语")},
        {"ctd", QT_TRANSLATE_NOOP("TranslationLanguages", "哈卡钦语")},
        {"cv", QT_TRANSLATE_NOOP("TranslationLanguages", "楚瓦什语")},
        {"dan", QT_TRANSLATE_NOOP("TranslationLanguages", "丹麦语")},
        {"div", QT_TRANSLATE_NOOP("TranslationLanguages", "迪维希语")},
        {"dsb", QT_TRANSLATE_NOOP("TranslationLanguages", "下索布语")},
        {"dum", QT_TRANSLATE_NOOP("TranslationLanguages", "德顿语")},
        {"el", QT_TRANSLATE_NOOP("TranslationLanguages", "希腊语")},
        {"epo", QT_TRANSLATE_NOOP("TranslationLanguages", "世界语")},
        {"est", QT_TRANSLATE_NOOP("TranslationLanguages", "爱沙尼亚语")},
        {"eus", QT_TRANSLATE_NOOP("TranslationLanguages", "巴斯克语")},
        {"fao", QT_TRANSLATE_NOOP("TranslationLanguages", "法罗语")},
        {"fil", QT_TRANSLATE_NOOP("TranslationLanguages", "菲律宾语")},
        {"fin", QT_TRANSLATE_NOOP("TranslationLanguages", "芬兰语")},
        {"fr-ca", QT_TRANSLATE_NOOP("TranslationLanguages", "加拿大法语")},
        {"frm", QT_TRANSLATE_NOOP("TranslationLanguages", "中古法语")},
        {"ful", QT_TRANSLATE_NOOP("TranslationLanguages", "富拉尼语")},
        {"fur", QT_TRANSLATE_NOOP("TranslationLanguages", "弗留利语")},
        {"fy", QT_TRANSLATE_NOOP("TranslationLanguages", "西弗里斯语")},
        {"geo", QT_TRANSLATE_NOOP("TranslationLanguages", "格鲁吉亚语")},
        {"gla", QT_TRANSLATE_NOOP("TranslationLanguages", "盖尔语")},
        {"gle", QT_TRANSLATE_NOOP("TranslationLanguages", "爱尔兰语")},
        {"glg", QT_TRANSLATE_NOOP("TranslationLanguages", "加利西亚语")},
        {"glv", QT_TRANSLATE_NOOP("TranslationLanguages", "曼克斯语")},
        {"grc", QT_TRANSLATE_NOOP("TranslationLanguages", "古希腊语")},
        {"grn", QT_TRANSLATE_NOOP("TranslationLanguages", "瓜拉尼语")},
        {"guj", QT_TRANSLATE_NOOP("TranslationLanguages", "古吉拉特语")},
        {"hat", QT_TRANSLATE_NOOP("TranslationLanguages", "海地语")},
        {"hau", QT_TRANSLATE_NOOP("TranslationLanguages", "豪萨语")},
        {"haw", QT_TRANSLATE_NOOP("TranslationLanguages", "夏威夷语")},
        {"hbs", QT_TRANSLATE_NOOP("TranslationLanguages", "塞尔维亚-克罗地亚语")},
        {"heb", QT_TRANSLATE_NOOP("TranslationLanguages", "希伯来语")},
        {"hi", QT_TRANSLATE_NOOP("TranslationLanguages", "印地语")},
        {"hil", QT_TRANSLATE_NOOP("TranslationLanguages", "希利盖农语")},
        {"hmn", QT_TRANSLATE_NOOP("TranslationLanguages", "苗语")},
        {"hrv", QT_TRANSLATE_NOOP("TranslationLanguages", "克罗地亚语")},
        {"hsb", QT_TRANSLATE_NOOP("TranslationLanguages", "高地索布语")},
        {"hu", QT_TRANSLATE_NOOP("TranslationLanguages", "匈牙利语")},
        {"hup", QT_TRANSLATE_NOOP("TranslationLanguages", "胡帕语")},
        {"ia", QT_TRANSLATE_NOOP("TranslationLanguages", "因特语")},
        {"ibo", QT_TRANSLATE_NOOP("TranslationLanguages", "伊博语")},
        {"ice", QT_TRANSLATE_NOOP("TranslationLanguages", "冰岛语")},
        {"id", QT_TRANSLATE_NOOP("TranslationLanguages", "印尼语")},
        {"ido", QT_TRANSLATE_NOOP("TranslationLanguages", "伊多语")},
        {"inh", QT_TRANSLATE_NOOP("TranslationLanguages", "印古什语")},
        {"it", QT_TRANSLATE_NOOP("TranslationLanguages", "意大利语")},
        {"iu", QT_TRANSLATE_NOOP("TranslationLanguages", "伊努克提图特语")},
        {"jav", QT_TRANSLATE_NOOP("TranslationLanguages", "爪哇语")},
        {"jbo", QT_TRANSLATE_NOOP("TranslationLanguages", "逻辑语")},
        {"jp", QT_TRANSLATE_NOOP("TranslationLanguages", "日语")},
        {"kab", QT_TRANSLATE_NOOP("TranslationLanguages", "卡拜尔语")},
        {"kal", QT_TRANSLATE_NOOP("TranslationLanguages", "格陵兰语")},
        {"kan", QT_TRANSLATE_NOOP("TranslationLanguages", "卡纳达语")},
        {"kas", QT_TRANSLATE_NOOP("TranslationLanguages", "克什米尔语")},
        {"khm", QT_TRANSLATE_NOOP("TranslationLanguages", "高棉语")},
        {"kin", QT_TRANSLATE_NOOP("TranslationLanguages", "卢旺达语")},
        {"kir", QT_TRANSLATE_NOOP("TranslationLanguages", "吉尔吉斯语")},
        {"kok", QT_TRANSLATE_NOOP("TranslationLanguages", "孔卡尼语")},
        {"kon", QT_TRANSLATE_NOOP("TranslationLanguages", "刚果语")},
        {"kor", QT_TRANSLATE_NOOP("TranslationLanguages", "韩语")},
        {"kr", QT_TRANSLATE_NOOP("TranslationLanguages", "卡努里语")},
        {"kur", QT_TRANSLATE_NOOP("TranslationLanguages", "库尔德语")},
        {"lao", QT_TRANSLATE_NOOP("TranslationLanguages", "老挝语")},
        {"lat", QT_TRANSLATE_NOOP("TranslationLanguages", "拉丁语")},
        {"lav", QT_TRANSLATE_NOOP("TranslationLanguages", "拉脱维亚语")},
        {"lim", QT_TRANSLATE_NOOP("TranslationLanguages", "林堡语")},
        {"lin", QT_TRANSLATE_NOOP("TranslationLanguages", "林加拉语")},
        {"lit", QT_TRANSLATE_NOOP("TranslationLanguages", "立陶宛语")},
        {"ltg", QT_TRANSLATE_NOOP("TranslationLanguages", "拉特加莱语")},
        {"ltz", QT_TRANSLATE_NOOP("TranslationLanguages", "卢森堡语")},
        {"lug", QT_TRANSLATE_NOOP("TranslationLanguages", "卢干达语")},
        {"mah", QT_TRANSLATE_NOOP("TranslationLanguages", "马绍尔语")},
        {"mai", QT_TRANSLATE_NOOP("TranslationLanguages", "迈蒂利语")},
        {"mal", QT_TRANSLATE_NOOP("TranslationLanguages", "马拉雅拉姆语")},
        {"mao", QT_TRANSLATE_NOOP("TranslationLanguages", "毛利语")},
        {"mar", QT_TRANSLATE_NOOP("TranslationLanguages", "马拉地语")},
        {"may", QT_TRANSLATE_NOOP("TranslationLanguages", "马来语")},
        {"mfe", QT_TRANSLATE_NOOP("TranslationLanguages", "毛里求斯克里奥尔语")},
        {"mkd", QT_TRANSLATE_NOOP("TranslationLanguages", "马其顿语")},
        {"mlg", QT_TRANSLATE_NOOP("TranslationLanguages", "马拉加斯语")},
        {"mlt", QT_TRANSLATE_NOOP("TranslationLanguages", "马耳他语")},
        {"mus", QT_TRANSLATE_NOOP("TranslationLanguages", "克里克语")},
        {"nap", QT_TRANSLATE_NOOP("TranslationLanguages", "那不勒斯语")},
        {"nbl", QT_TRANSLATE_NOOP("TranslationLanguages", "南恩德贝莱语")},
        {"nds", QT_TRANSLATE_NOOP("TranslationLanguages", "低地德语")},
        {"nep", QT_TRANSLATE_NOOP("TranslationLanguages", "尼泊尔语")},
        {"nl", QT_TRANSLATE_NOOP("TranslationLanguages", "荷兰语")},
        {"nno", QT_TRANSLATE_NOOP("TranslationLanguages", "新挪威语")},
        {"nob", QT_TRANSLATE_NOOP("TranslationLanguages", "书面挪威语")},
        {"nor", QT_TRANSLATE_NOOP("TranslationLanguages", "挪威语")},
        {"nqo", QT_TRANSLATE_NOOP("TranslationLanguages", "西非书面语")},
        {"nso", QT_TRANSLATE_NOOP("TranslationLanguages", "北索托语")},
        {"nya", QT_TRANSLATE_NOOP("TranslationLanguages", "齐切瓦语")},
        {"oci", QT_TRANSLATE_NOOP("TranslationLanguages", "奥克语")},
        {"oji", QT_TRANSLATE_NOOP("TranslationLanguages", "奥杰布瓦语")},
        {"ori", QT_TRANSLATE_NOOP("TranslationLanguages", "奥里亚语")},
        {"orm", QT_TRANSLATE_NOOP("TranslationLanguages", "奥罗莫语")},
        {"oss", QT_TRANSLATE_NOOP("TranslationLanguages", "奥塞梯语")},
        {"pam", QT_TRANSLATE_NOOP("TranslationLanguages", "邦板牙语")},
        {"pan", QT_TRANSLATE_NOOP("TranslationLanguages", "旁遮普语")},
        {"pap", QT_TRANSLATE_NOOP("TranslationLanguages", "帕皮阿门托语")},
        {"per", QT_TRANSLATE_NOOP("TranslationLanguages", "波斯语")},
        {"pl", QT_TRANSLATE_NOOP("TranslationLanguages", "波兰语")},
        {"pt", QT_TRANSLATE_NOOP("TranslationLanguages", "葡萄牙语")},
        {"pt-br", QT_TRANSLATE_NOOP("TranslationLanguages", "巴西葡萄牙语")},
        {"pus", QT_TRANSLATE_NOOP("TranslationLanguages", "普什图语")},
        {"que", QT_TRANSLATE_NOOP("TranslationLanguages", "克丘亚语")},
        {"roh", QT_TRANSLATE_NOOP("TranslationLanguages", "罗曼什语")},
        {"rom", QT_TRANSLATE_NOOP("TranslationLanguages", "罗马尼亚语")},
        {"rue", QT_TRANSLATE_NOOP("TranslationLanguages", "卢森尼亚语")},
        {"san", QT_TRANSLATE_NOOP("TranslationLanguages", "梵语")},
        {"sco", QT_TRANSLATE_NOOP("TranslationLanguages", "苏格兰语")},
        {"shn", QT_TRANSLATE_NOOP("TranslationLanguages", "掸语")},
        {"sin", QT_TRANSLATE_NOOP("TranslationLanguages", "僧伽罗语")},
        {"sk", QT_TRANSLATE_NOOP("TranslationLanguages", "斯洛伐克语")},
        {"slo", QT_TRANSLATE_NOOP("TranslationLanguages", "斯洛文尼亚语")},
        {"sme", QT_TRANSLATE_NOOP("TranslationLanguages", "北方萨米语")},
        {"smo", QT_TRANSLATE_NOOP("TranslationLanguages", "萨摩亚语")},
        {"sna", QT_TRANSLATE_NOOP("TranslationLanguages", "修纳语")},
        {"snd", QT_TRANSLATE_NOOP("TranslationLanguages", "信德语")},
        {"som", QT_TRANSLATE_NOOP("TranslationLanguages", "索马里语")},
        {"son", QT_TRANSLATE_NOOP("TranslationLanguages", "桑海语")},
        {"sot", QT_TRANSLATE_NOOP("TranslationLanguages", "南索托语")},
        {"srd", QT_TRANSLATE_NOOP("TranslationLanguages", "萨丁尼亚语")},
        {"srp", QT_TRANSLATE_NOOP("TranslationLanguages", "塞尔维亚语(拉丁文)")},
        {"srp-cyrl", QT_TRANSLATE_NOOP("TranslationLanguages", "塞尔维亚语(西里尔文)")},
        {"sun", QT_TRANSLATE_NOOP("TranslationLanguages", "巽他语")},
        {"swa", QT_TRANSLATE_NOOP("TranslationLanguages", "斯瓦希里语")},
        {"swe", QT_TRANSLATE_NOOP("TranslationLanguages", "瑞典语")},
        {"syr", QT_TRANSLATE_NOOP("TranslationLanguages", "叙利亚语")},
        {"szl", QT_TRANSLATE_NOOP("TranslationLanguages", "西里西亚语")},
        {"tam", QT_TRANSLATE_NOOP("TranslationLanguages", "泰米尔语")},
        {"tat", QT_TRANSLATE_NOOP("TranslationLanguages", "鞑靼语")},
        {"tel", QT_TRANSLATE_NOOP("TranslationLanguages", "泰卢固语")},
        {"tgk", QT_TRANSLATE_NOOP("TranslationLanguages", "塔吉克语")},
        {"tgl", QT_TRANSLATE_NOOP("TranslationLanguages", "他加禄语")},
        {"th", QT_TRANSLATE_NOOP("TranslationLanguages", "泰语")},
        {"tir", QT_TRANSLATE_NOOP("TranslationLanguages", "提格利尼亚语")},
        {"tlh", QT_TRANSLATE_NOOP("TranslationLanguages", "克林贡语")},
        {"tr", QT_TRANSLATE_NOOP("TranslationLanguages", "土耳其语")},
        {"ts", QT_TRANSLATE_NOOP("TranslationLanguages", "聪加语")},
        {"tuk", QT_TRANSLATE_NOOP("TranslationLanguages", "土库曼语")},
        {"twi", QT_TRANSLATE_NOOP("TranslationLanguages", "契维语")},
        {"ukr", QT_TRANSLATE_NOOP("TranslationLanguages", "乌克兰语")},
        {"urd", QT_TRANSLATE_NOOP("TranslationLanguages", "乌尔都语")},
        {"ven", QT_TRANSLATE_NOOP("TranslationLanguages", "文达语")},
        {"vie", QT_TRANSLATE_NOOP("TranslationLanguages", "越南语")},
        {"wel", QT_TRANSLATE_NOOP("TranslationLanguages", "威尔士语")},
        {"wln", QT_TRANSLATE_NOOP("TranslationLanguages", "瓦隆语")},
        {"wol", QT_TRANSLATE_NOOP("TranslationLanguages", "沃洛夫语")},
        {"wyw", QT_TRANSLATE_NOOP("TranslationLanguages", "中文(文言文)")},
        {"xho", QT_TRANSLATE_NOOP("TranslationLanguages", "科萨语")},
        {"yid", QT_TRANSLATE_NOOP("TranslationLanguages", "意第绪语")},
        {"yor", QT_TRANSLATE_NOOP("TranslationLanguages", "约鲁巴语")},
        {"yue", QT_TRANSLATE_NOOP("TranslationLanguages", "中文(粤语)")},
        {"zh", QT_TRANSLATE_NOOP("TranslationLanguages", "中文(简体)")},
        {"zul", QT_TRANSLATE_NOOP("TranslationLanguages", "祖鲁语")},
        {"zza", QT_TRANSLATE_NOOP("TranslationLanguages", "扎扎其语")},
};

} // namespace

// The names are looked up on every call, so a change of the interface
// language shows at once.
QList<QPair<QString, QString>> TranslationLanguages::languageList()
{
    QList<QPair<QString, QString>> list;
    list.reserve(int(std::size(kPairs)));
    for (const Pair &pair : kPairs)
        list.append({QString::fromUtf8(pair.code), QCoreApplication::translate("TranslationLanguages", pair.name)});
    return list;
}

QMap<QString, QString> TranslationLanguages::nameMap()
{
    QMap<QString, QString> names;
    for (const Pair &pair : kPairs)
        names.insert(QString::fromUtf8(pair.code), QCoreApplication::translate("TranslationLanguages", pair.name));
    return names;
}

QString TranslationLanguages::codeFor(TranslationService::Language language)
{
    switch (language) {
    case TranslationService::Auto: return QStringLiteral("auto");
    case TranslationService::ChineseSimplified: return QStringLiteral("zh");
    case TranslationService::ChineseTraditional: return QStringLiteral("cht");
    case TranslationService::Japanese: return QStringLiteral("jp");
    case TranslationService::Korean: return QStringLiteral("kor");
    case TranslationService::French: return QStringLiteral("fra");
    case TranslationService::German: return QStringLiteral("de");
    case TranslationService::Spanish: return QStringLiteral("spa");
    case TranslationService::Russian: return QStringLiteral("ru");
    case TranslationService::Italian: return QStringLiteral("it");
    case TranslationService::Portuguese: return QStringLiteral("pt");
    case TranslationService::Dutch: return QStringLiteral("nl");
    case TranslationService::Arabic: return QStringLiteral("ara");
    case TranslationService::Thai: return QStringLiteral("th");
    case TranslationService::Vietnamese: return QStringLiteral("vie");
    case TranslationService::Malay: return QStringLiteral("may");
    case TranslationService::Indonesian: return QStringLiteral("id");
    case TranslationService::Hindi: return QStringLiteral("hi");
    case TranslationService::Burmese: return QStringLiteral("bur");
    default: return QStringLiteral("en");
    }
}
