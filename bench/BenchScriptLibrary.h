// A generated library of scripts for the search benchmarks, and the figures
// they print. The same seeds give the same library in every benchmark, so
// figures from different programs speak of the same rows.
#pragma once

#include "storage/DatabaseManager.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace benchlib {

// Words a benchmark's queries name, each put at a fixed rank of the
// vocabulary (a low rank is drawn often, a high one seldom).
using FixedWords = QList<std::pair<int, QString>>;

// A vocabulary of two- and three-character words; words are drawn with a
// skew (a few common, most rare) so a query hits a realistic share of the
// library rather than all of it.
inline QStringList makeVocabulary(const FixedWords &fixed)
{
    QRandomGenerator rng(11);
    QStringList words;
    while (words.size() < 6000) {
        QString w;
        const int len = 2 + int(rng.bounded(2));
        for (int i = 0; i < len; ++i)
            w += QChar(0x4E00 + int(rng.bounded(3000)));
        words << w;
    }
    for (const auto &[rank, word] : fixed)
        words[rank] = word;
    return words;
}

inline QString phrase(const QStringList &words, QRandomGenerator &rng, int count)
{
    QString s;
    for (int i = 0; i < count; ++i) {
        const double r = rng.generateDouble();
        s += words.at(int(r * r * r * (words.size() - 1)));
        if (rng.bounded(4) == 0)
            s += QLatin1Char(' ');
    }
    return s;
}

// Replaces the store's scripts and categories with `scripts` generated rows
// in one category per 500 scripts. The last category is named
// lastCategoryName where one is given, like the others ("分类N") otherwise.
inline void fill(DatabaseManager *db, const QStringList &words, int scripts, const QString &lastCategoryName = {})
{
    QRandomGenerator rng(7);
    QSqlQuery q(db->database());
    q.exec(QStringLiteral("DELETE FROM scripts"));
    q.exec(QStringLiteral("DELETE FROM categories"));
    db->beginTransaction();
    const int categories = qMax(1, scripts / 500);
    for (int c = 1; c <= categories; ++c) {
        q.prepare(QStringLiteral("INSERT INTO categories (id, name, sort_order) VALUES (?, ?, ?)"));
        q.addBindValue(c);
        q.addBindValue(c == categories && !lastCategoryName.isEmpty() ? lastCategoryName
                                                                       : QStringLiteral("分类%1").arg(c));
        q.addBindValue(c);
        q.exec();
    }
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, sort_order, "
                             "match_keywords, cloud_id) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < scripts; ++i) {
        const QString plain = phrase(words, rng, 20 + int(rng.bounded(60)));
        QStringList tags;
        const int tagCount = int(rng.bounded(4));
        for (int t = 0; t < tagCount; ++t)
            tags << phrase(words, rng, 1 + int(rng.bounded(2)));
        q.addBindValue(1 + i % categories);
        q.addBindValue(phrase(words, rng, 2 + int(rng.bounded(4))) + QString::number(i));
        q.addBindValue(plain);
        q.addBindValue(QStringLiteral("[{\"type\": 1, \"value\": \"%1\"}]").arg(plain));
        q.addBindValue(i / categories + 1);
        q.addBindValue(tags.join(QLatin1Char('\n')));
        q.addBindValue(100000 + i);
        q.exec();
    }
    db->commitTransaction();
}

// Customer phrasings as an agent's library has them: questions about
// shipping, refunds, invoices, sizes, prices and after-sales, asked with the
// same greetings, subjects and particles over and over, so that most
// phrasings share words with most customer messages. Each category keeps to
// one topic, as an agent files them.
struct CustomerPhrasings
{
    QStringList greetings{"", "", "", "你好", "您好", "亲", "在吗", "老板", "客服", "请问", "你好请问", "亲亲"};
    QStringList subjects{"", "", "我的", "我的快递", "我的订单", "这个订单", "我买的衣服", "这款", "这件", "我买的东西",
                         "刚拍的", "昨天买的", "宝贝", "快递", "包裹", "这个"};
    QStringList products{"连衣裙", "T恤", "手机壳", "耳机", "鞋子", "外套", "裤子", "充电器", "面膜", "口红", "衬衫",
                         "背包", "帽子", "数据线", "保温杯", "XL码", "S码", "M码", "37码", "红色", "黑色", "白色"};
    QList<QStringList> topics{
        {"什么时候发货", "多久发货", "发货了吗", "今天能发货吗", "几天能到", "发什么快递", "快递到哪了", "物流怎么不动",
         "能发顺丰吗", "什么时候到", "怎么还没发货", "能不能今天发", "单号多少", "快递几号到", "可以加急吗"},
        {"怎么退款", "退款多久到账", "退款了吗", "能退吗", "怎么退货", "退货地址", "不想要了", "申请退款", "退钱",
         "钱什么时候退回来", "退款怎么还没到", "七天无理由吗", "退运费吗", "可以换货吗", "怎么换"},
        {"能开发票吗", "怎么开发票", "发票什么时候开", "要专票", "发票抬头", "开电子发票", "发票寄了吗", "能开公司发票吗",
         "发票怎么没收到", "税号怎么填"},
        {"尺码偏大吗", "偏小吗", "多大码合适", "身高170穿什么码", "尺码表", "有没有大码", "码数准吗", "体重120斤穿多大",
         "鞋码正吗", "能换尺码吗", "XL合适吗", "要拍大一码吗"},
        {"能便宜点吗", "有优惠吗", "优惠券怎么用", "包邮吗", "运费多少", "满减吗", "什么时候降价", "能送赠品吗",
         "有没有活动", "价格能少吗", "会员有折扣吗"},
        {"质量有问题", "收到是坏的", "少发了一件", "发错了", "颜色不对", "怎么申请售后", "有保修吗", "坏了怎么办",
         "能维修吗", "破损了", "不能用了", "漏发了"},
        {"在吗", "有人吗", "你好", "客服在吗", "人工客服", "谢谢", "好的", "能帮我看看吗", "麻烦快点", "怎么联系你们"},
        {"怎么修改地址", "地址写错了", "能改地址吗", "换个收货人", "电话写错了", "能拦截吗", "可以改成自提吗",
         "地址改好了吗"}};
    QStringList particles{"", "", "", "", "呀", "呢", "啊", "吗", "哦", "？", "？？", "!"};

    QString pick(const QStringList &from, QRandomGenerator &rng) const { return from.at(int(rng.bounded(int(from.size())))); }

    // One phrasing of topic: greeting, subject or product, question,
    // particle, each part often left out.
    QString phrasing(int topic, QRandomGenerator &rng) const
    {
        QString s = pick(greetings, rng);
        if (rng.bounded(3) == 0)
            s += pick(products, rng);
        else
            s += pick(subjects, rng);
        s += pick(topics.at(topic % topics.size()), rng);
        return s + pick(particles, rng);
    }
    // A customer's message: a phrasing of any topic, sometimes two.
    QString message(QRandomGenerator &rng) const
    {
        QString s = phrasing(int(rng.bounded(int(topics.size()))), rng);
        if (rng.bounded(4) == 0)
            s += QStringLiteral("，") + phrasing(int(rng.bounded(int(topics.size()))), rng);
        return s;
    }
};

struct Stats
{
    double median, min, p90, max;
};

inline Stats stats(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double f) { return ms.at(qMin(ms.size() - 1, qsizetype(f * (ms.size() - 1) + 0.5))); };
    return {at(0.5), ms.first(), at(0.9), ms.last()};
}

// One case's line: the median and the spread in ms, then the goal; the
// query is quoted and padded to queryWidth characters.
inline void print(const char *what, int scripts, const QString &query, int hits, const Stats &s, int runs,
                  const char *goal, int queryWidth)
{
    std::printf("%-7s %7d scripts  query %-*s hits %6d  median %8.2f ms  min %8.2f  p90 %8.2f  max %8.2f  (%d runs)"
                "  %s\n",
                what, scripts, queryWidth, qPrintable(QLatin1Char('"') + query + QLatin1Char('"')), hits, s.median,
                s.min, s.p90, s.max, runs, goal);
    std::fflush(stdout);
}

inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().split(' ').first());
}

} // namespace benchlib
