#include "translation/TranslationLanguages.h"

namespace {

struct Pair
{
    const char *code;
    const char *name;
};

const Pair kPairs[] = {
        {"en", "英语"},
        {"spa", "西班牙语"},
        {"fra", "法语"},
        {"ru", "俄语"},
        {"de", "德语"},
        {"ara", "阿拉伯语"},
        {"ace", "亚齐语"},
        {"aeb", "突尼斯阿拉伯语"},
        {"afr", "南非荷兰语"},
        {"aka", "阿肯语"},
        {"alb", "阿尔巴尼亚语"},
        {"amh", "阿姆哈拉语"},
        {"ang", "古英语"},
        {"arg", "阿拉贡语"},
        {"arm", "亚美尼亚语"},
        {"arq", "阿尔及利亚阿拉伯语"},
        {"asm", "阿萨姆语"},
        {"ast", "阿斯图里亚斯语"},
        {"aym", "艾马拉语"},
        {"aze", "阿塞拜疆语"},
        {"bak", "巴什基尔语"},
        {"bal", "俾路支语"},
        {"bel", "白俄罗斯语"},
        {"bem", "本巴语"},
        {"ben", "孟加拉语"},
        {"ber", "柏柏尔语"},
        {"bho", "博杰普尔语"},
        {"bis", "比斯拉马语"},
        {"bos", "波斯尼亚语"},
        {"bre", "布列塔尼语"},
        {"bul", "保加利亚语"},
        {"bur", "缅甸语"},
        {"byn", "比林语"},
        {"cat", "加泰罗尼亚语"},
        {"ceb", "宿务语"},
        {"chr", "切罗基语"},
        {"cht", "中文(繁体)"},
        {"cnr", "黑山语"},
        {"cor", "科西嘉语"},
        {"crh", "克里米亚鞑靼语"},
        {"cs", "捷克语"},
        {"csb", "卡舒比语"},
        {"ctd", "哈卡钦语"},
        {"cv", "楚瓦什语"},
        {"dan", "丹麦语"},
        {"div", "迪维希语"},
        {"dsb", "下索布语"},
        {"dum", "德顿语"},
        {"el", "希腊语"},
        {"epo", "世界语"},
        {"est", "爱沙尼亚语"},
        {"eus", "巴斯克语"},
        {"fao", "法罗语"},
        {"fil", "菲律宾语"},
        {"fin", "芬兰语"},
        {"fr-ca", "加拿大法语"},
        {"frm", "中古法语"},
        {"ful", "富拉尼语"},
        {"fur", "弗留利语"},
        {"fy", "西弗里斯语"},
        {"geo", "格鲁吉亚语"},
        {"gla", "盖尔语"},
        {"gle", "爱尔兰语"},
        {"glg", "加利西亚语"},
        {"glv", "曼克斯语"},
        {"grc", "古希腊语"},
        {"grn", "瓜拉尼语"},
        {"guj", "古吉拉特语"},
        {"hat", "海地语"},
        {"hau", "豪萨语"},
        {"haw", "夏威夷语"},
        {"hbs", "塞尔维亚-克罗地亚语"},
        {"heb", "希伯来语"},
        {"hi", "印地语"},
        {"hil", "希利盖农语"},
        {"hmn", "苗语"},
        {"hrv", "克罗地亚语"},
        {"hsb", "高地索布语"},
        {"hu", "匈牙利语"},
        {"hup", "胡帕语"},
        {"ia", "因特语"},
        {"ibo", "伊博语"},
        {"ice", "冰岛语"},
        {"id", "印尼语"},
        {"ido", "伊多语"},
        {"inh", "印古什语"},
        {"it", "意大利语"},
        {"iu", "伊努克提图特语"},
        {"jav", "爪哇语"},
        {"jbo", "逻辑语"},
        {"jp", "日语"},
        {"kab", "卡拜尔语"},
        {"kal", "格陵兰语"},
        {"kan", "卡纳达语"},
        {"kas", "克什米尔语"},
        {"khm", "高棉语"},
        {"kin", "卢旺达语"},
        {"kir", "吉尔吉斯语"},
        {"kok", "孔卡尼语"},
        {"kon", "刚果语"},
        {"kor", "韩语"},
        {"kr", "卡努里语"},
        {"kur", "库尔德语"},
        {"lao", "老挝语"},
        {"lat", "拉丁语"},
        {"lav", "拉脱维亚语"},
        {"lim", "林堡语"},
        {"lin", "林加拉语"},
        {"lit", "立陶宛语"},
        {"ltg", "拉特加莱语"},
        {"ltz", "卢森堡语"},
        {"lug", "卢干达语"},
        {"mah", "马绍尔语"},
        {"mai", "迈蒂利语"},
        {"mal", "马拉雅拉姆语"},
        {"mao", "毛利语"},
        {"mar", "马拉地语"},
        {"may", "马来语"},
        {"mfe", "毛里求斯克里奥尔语"},
        {"mkd", "马其顿语"},
        {"mlg", "马拉加斯语"},
        {"mlt", "马耳他语"},
        {"mus", "克里克语"},
        {"nap", "那不勒斯语"},
        {"nbl", "南恩德贝莱语"},
        {"nds", "低地德语"},
        {"nep", "尼泊尔语"},
        {"nl", "荷兰语"},
        {"nno", "新挪威语"},
        {"nob", "书面挪威语"},
        {"nor", "挪威语"},
        {"nqo", "西非书面语"},
        {"nso", "北索托语"},
        {"nya", "齐切瓦语"},
        {"oci", "奥克语"},
        {"oji", "奥杰布瓦语"},
        {"ori", "奥里亚语"},
        {"orm", "奥罗莫语"},
        {"oss", "奥塞梯语"},
        {"pam", "邦板牙语"},
        {"pan", "旁遮普语"},
        {"pap", "帕皮阿门托语"},
        {"per", "波斯语"},
        {"pl", "波兰语"},
        {"pt", "葡萄牙语"},
        {"pt-br", "巴西葡萄牙语"},
        {"pus", "普什图语"},
        {"que", "克丘亚语"},
        {"roh", "罗曼什语"},
        {"rom", "罗马尼亚语"},
        {"rue", "卢森尼亚语"},
        {"san", "梵语"},
        {"sco", "苏格兰语"},
        {"shn", "掸语"},
        {"sin", "僧伽罗语"},
        {"sk", "斯洛伐克语"},
        {"slo", "斯洛文尼亚语"},
        {"sme", "北方萨米语"},
        {"smo", "萨摩亚语"},
        {"sna", "修纳语"},
        {"snd", "信德语"},
        {"som", "索马里语"},
        {"son", "桑海语"},
        {"sot", "南索托语"},
        {"srd", "萨丁尼亚语"},
        {"srp", "塞尔维亚语(拉丁文)"},
        {"srp-cyrl", "塞尔维亚语(西里尔文)"},
        {"sun", "巽他语"},
        {"swa", "斯瓦希里语"},
        {"swe", "瑞典语"},
        {"syr", "叙利亚语"},
        {"szl", "西里西亚语"},
        {"tam", "泰米尔语"},
        {"tat", "鞑靼语"},
        {"tel", "泰卢固语"},
        {"tgk", "塔吉克语"},
        {"tgl", "他加禄语"},
        {"th", "泰语"},
        {"tir", "提格利尼亚语"},
        {"tlh", "克林贡语"},
        {"tr", "土耳其语"},
        {"ts", "聪加语"},
        {"tuk", "土库曼语"},
        {"twi", "契维语"},
        {"ukr", "乌克兰语"},
        {"urd", "乌尔都语"},
        {"ven", "文达语"},
        {"vie", "越南语"},
        {"wel", "威尔士语"},
        {"wln", "瓦隆语"},
        {"wol", "沃洛夫语"},
        {"wyw", "中文(文言文)"},
        {"xho", "科萨语"},
        {"yid", "意第绪语"},
        {"yor", "约鲁巴语"},
        {"yue", "中文(粤语)"},
        {"zh", "中文(简体)"},
        {"zul", "祖鲁语"},
        {"zza", "扎扎其语"},
};

struct Tables
{
    QList<QPair<QString, QString>> list;
    QMap<QString, QString> names;
};

const Tables &tables()
{
    static const Tables built = [] {
        Tables t;
        for (const Pair &pair : kPairs)
            t.list.append({QString::fromUtf8(pair.code), QString::fromUtf8(pair.name)});
        for (const auto &entry : t.list)
            t.names.insert(entry.first, entry.second);
        return t;
    }();
    return built;
}

} // namespace

QList<QPair<QString, QString>> TranslationLanguages::languageList()
{
    return tables().list;
}

QMap<QString, QString> TranslationLanguages::nameMap()
{
    return tables().names;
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
