// A generated library of scripts for the search benchmarks, and the figures
// they print. The same seeds give the same library in every benchmark, so
// figures from different programs speak of the same rows.
#pragma once

#include "storage/DatabaseManager.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace benchlib {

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

// An agent's library of replies: each script answers one topic of its
// category (the category's topic as in CustomerPhrasings), its text two or
// three of the topic's reply sentences with a product and a closing, its
// match keywords one to four customer phrasings of the topic. Words of a
// search's query kinds sit at known shares of the rows:
//   "发货"      common: in most shipping and many other replies;
//   "以旧换新"  rare: in about one reply in a thousand;
//   "vip"       ASCII, any case: in about one price reply in three ("VIP会员");
//   "退款 运费" two words, both in many refund replies;
//   "量子纠缠"  in none.
struct CustomerReplies
{
    QStringList topicNames{"发货物流", "退款退货", "发票", "尺码", "价格优惠", "售后", "接待", "地址修改"};
    QList<QStringList> sentences{
        {"亲，您的订单已经安排发货了", "我们会在48小时内为您发货", "默认发中通快递，需要顺丰请补运费差价",
         "快递一般3到5天送达，偏远地区会慢一些", "物流信息更新会有延迟，请您耐心等待", "今天下午四点前下单当天发货",
         "已经帮您催促仓库尽快发货", "发货后单号会自动同步到订单里"},
        {"亲，退款申请已经收到了", "退款会在1到3个工作日原路退回", "七天无理由退货，退回运费由买家承担",
         "质量问题的退货运费由我们承担", "请在订单页面点击申请退款", "退货时请保持吊牌完好，不影响二次销售",
         "退回的运费我们会以红包形式补给您", "收到退货后会尽快为您处理退款"},
        {"亲，我们支持开具电子发票", "发票会在确认收货后3个工作日内开出", "开具公司发票请提供抬头和税号",
         "专票需要提供开票资料", "电子发票会发送到您预留的邮箱", "发票内容默认为商品明细"},
        {"亲，这款尺码是标准的", "建议您参考详情页的尺码表选择", "身高160到165可以选M码",
         "如果平时穿XL码，建议拍大一码", "鞋码偏小半码，建议选大一码", "不合适可以联系我们换尺码"},
        {"亲，现在店铺有满199减20的活动", "领取优惠券后下单更划算", "全场满99包邮，偏远地区除外",
         "VIP会员可以享受九五折", "价格已经是活动最低价了", "下单备注还可以送一份小赠品"},
        {"亲，非常抱歉给您带来不便", "请您拍下商品问题的照片发给我们", "我们会为您补发或者退款",
         "商品享受一年保修，人为损坏除外", "已经为您登记售后，请留意短信通知", "发错的商品请寄回，运费我们承担"},
        {"亲，您好，很高兴为您服务", "在的亲，请问有什么可以帮您", "感谢您的耐心等待", "有问题随时联系客服哦",
         "祝您生活愉快", "客服在线时间是早九点到晚十点"},
        {"亲，地址可以修改的", "请把新的收货地址和电话发给我们", "已经发货的订单需要联系快递拦截",
         "修改地址后会重新打印快递单", "收货人信息已经帮您改好了", "可以改成到附近驿站自提"}};
    QStringList closings{"", "有问题随时联系客服哦~", "祝您生活愉快！", "感谢您的支持！", "请您放心。"};
    // Words seldom in a reply, one of them in about one reply in a thousand.
    QStringList rare{"以旧换新", "蓝牙音箱", "保价服务", "预售定金"};

    QString pick(const QStringList &from, QRandomGenerator &rng) const { return from.at(int(rng.bounded(int(from.size())))); }

    QString reply(int topic, const CustomerPhrasings &phrasings, QRandomGenerator &rng) const
    {
        const QStringList &pool = sentences.at(topic % sentences.size());
        QString s = pick(pool, rng);
        const int more = 1 + int(rng.bounded(2));
        for (int i = 0; i < more; ++i)
            s += QStringLiteral("，") + pick(pool, rng);
        if (rng.bounded(2) == 0)
            s += QStringLiteral("。您买的") + pick(phrasings.products, rng) + QStringLiteral("我们会仔细核对");
        if (rng.bounded(1000) == 0)
            s += QStringLiteral("。本店支持") + pick(rare, rng);
        // Shipping comes up in most topics.
        if (topic % sentences.size() != 0 && rng.bounded(3) == 0)
            s += QStringLiteral("，") + pick(sentences.first(), rng);
        return s + QStringLiteral("。") + pick(closings, rng);
    }
};

// Replaces the store's scripts and categories with `scripts` reply scripts
// (CustomerReplies) in one category per 500 scripts. The last category is
// named lastCategoryName where one is given.
inline void fillCustomerService(DatabaseManager *db, int scripts, const QString &lastCategoryName = {})
{
    const CustomerPhrasings phrasings;
    const CustomerReplies replies;
    QRandomGenerator rng(7);
    QSqlQuery q(db->database());
    q.exec(QStringLiteral("DELETE FROM scripts"));
    q.exec(QStringLiteral("DELETE FROM categories"));
    db->beginTransaction();
    const int categories = qMax(1, scripts / 500);
    q.prepare(QStringLiteral("INSERT INTO categories (id, name, sort_order) VALUES (?, ?, ?)"));
    for (int c = 1; c <= categories; ++c) {
        q.addBindValue(c);
        q.addBindValue(c == categories && !lastCategoryName.isEmpty()
                           ? lastCategoryName
                           : replies.topicNames.at((c - 1) % replies.topicNames.size()) + QString::number(c));
        q.addBindValue(c);
        q.exec();
    }
    q.prepare(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, sort_order, "
                             "match_keywords, cloud_id) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < scripts; ++i) {
        const int category = 1 + i % categories;
        const int topic = (category - 1) % int(replies.topicNames.size());
        QStringList tags;
        const int count = 1 + int(rng.bounded(4));
        for (int p = 0; p < count; ++p)
            tags << phrasings.phrasing(topic, rng);
        const QString plain = replies.reply(topic, phrasings, rng);
        q.addBindValue(category);
        q.addBindValue(replies.topicNames.at(topic) + QStringLiteral("回复") + QString::number(i));
        q.addBindValue(plain);
        q.addBindValue(QStringLiteral("[{\"type\": 1, \"value\": \"%1\"}]").arg(plain));
        q.addBindValue(i / categories + 1);
        q.addBindValue(tags.join(QLatin1Char('\n')));
        q.addBindValue(100000 + i);
        q.exec();
    }
    db->commitTransaction();
}

// The kinds of query the search benches time, over fillCustomerService's
// library.
struct QueryKind
{
    const char *name;
    QString query;
};
inline QList<QueryKind> searchQueryKinds()
{
    return {{"common", QStringLiteral("发货")},
            {"rare", QStringLiteral("以旧换新")},
            {"ascii", QStringLiteral("vip")},
            {"two", QStringLiteral("退款 运费")},
            {"nohit", QStringLiteral("量子纠缠")}};
}

// A busy disk: a thread that writes 64 KiB and flushes it to the disk
// (fsync), over and over, in a file of the given folder, until stopped.
// fsyncs() tells how many flushes went through, so a bench shows that the
// disk was busy while it measured.
class BusyDisk
{
public:
    explicit BusyDisk(const QString &folder)
        : m_path(QDir(folder).filePath(QStringLiteral("busy-disk.bin")).toLocal8Bit())
    {
    }
    ~BusyDisk() { stop(); }
    BusyDisk(const BusyDisk &) = delete;
    BusyDisk &operator=(const BusyDisk &) = delete;

    bool start()
    {
        if (m_thread.joinable())
            return true;
        const int fd = ::open(m_path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        m_stop = false;
        m_thread = std::thread([this, fd] {
            QByteArray block(64 * 1024, 'x');
            constexpr off_t kSpan = 32 * 1024 * 1024;
            off_t at = 0;
            while (!m_stop.load(std::memory_order_relaxed)) {
                block[0] = char(at >> 16);
                if (::pwrite(fd, block.constData(), size_t(block.size()), at) != block.size() || ::fsync(fd) != 0)
                    break;
                m_fsyncs.fetch_add(1, std::memory_order_relaxed);
                at = (at + block.size()) % kSpan;
            }
            ::close(fd);
        });
        return true;
    }
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
        ::unlink(m_path.constData());
    }
    qint64 fsyncs() const { return m_fsyncs.load(); }

private:
    QByteArray m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_fsyncs{0};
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
