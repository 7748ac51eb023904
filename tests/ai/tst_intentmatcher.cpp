// Matching a customer's message to reply scripts: the LCS character
// similarity checked against a plain dynamic-programming LCS, the token
// sources and the token cache of the intent matcher, the scores of known
// cases, the built-in dictionaries and the warm-up, the retrieval from a real
// script database, and the filter that keeps a chat's customer lines.

#include "ai/ChatMessageExtractor.h"
#include "ai/CharSimilarity.h"
#include "ai/IntentDictionaries.h"
#include "ai/NLPIntentMatcher.h"
#include "ai/RetrievalCandidates.h"
#include "ai/ScriptRetrievalProcessor.h"
#include "core/Global.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/IcuText.h"
#include "storage/DatabaseManager.h"
#include "storage/DatabaseSchema.h"
#include "support/SqlFixtures.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QSqlError>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QThread>

#include <memory>

namespace sql = tivra::test::sql;
using tivra::platform::ScopedPlatform;
using tivra::platform::testing::FakePlatform;
using TokenSet = NLPIntentMatcher::TokenSet;

namespace {

constexpr int kUser = 4909;

// The LCS length by the textbook table, two rows at a time.
std::size_t referenceLcs(const std::vector<char32_t> &a, const std::vector<char32_t> &b)
{
    std::vector<std::size_t> previous(b.size() + 1, 0), current(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j)
            current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

charsim::Range range(const std::vector<char32_t> &s)
{
    return charsim::Range{s.data(), s.size()};
}

// Code points from a small alphabet of ASCII, ideographs and characters
// outside the BMP (surrogate pairs in a QString), so that long texts share
// long subsequences.
QString randomText(QRandomGenerator &random, int length)
{
    static const char32_t alphabet[] = {U'a', U'b', U'Z', U'7', U'退', U'款', U'发', U'货', U'😀', U'𠀀'};
    QString text;
    for (int i = 0; i < length; ++i) {
        const char32_t c = alphabet[random.bounded(int(std::size(alphabet)))];
        text += QString::fromUcs4(&c, 1);
    }
    return text;
}

// text with a few code points dropped and a few inserted.
QString mutated(QRandomGenerator &random, const QString &text)
{
    std::vector<char32_t> points = charsim::toCodePoints(text);
    const int edits = 1 + int(points.size() / 20);
    for (int e = 0; e < edits && !points.empty(); ++e) {
        const auto at = points.begin() + random.bounded(int(points.size()));
        if (random.bounded(2))
            points.erase(at);
        else
            points.insert(at, U'款');
    }
    return QString::fromUcs4(points.data(), qsizetype(points.size()));
}

IntentDictionaries shippedDictionaries()
{
    IntentDictionaries d;
    loadNlpDictionaries(QStringLiteral(":/nlp"), QStringLiteral(":/nlp_dict.json"), d);
    return d;
}

TokenSet tokens(std::initializer_list<const char *> list)
{
    TokenSet set;
    for (const char *t : list)
        set.insert(QString::fromUtf8(t));
    return set;
}

// Messages logged while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            QMutexLocker lock(&s_mutex);
            if (s_lines)
                s_lines->append(message);
        });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QMutexLocker lock(&s_mutex);
        s_lines = nullptr;
    }
    int count(const QString &part) const
    {
        QMutexLocker lock(&s_mutex);
        int n = 0;
        for (const QString &line : m_lines)
            n += line.contains(part) ? 1 : 0;
        return n;
    }

private:
    static inline QMutex s_mutex;
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

int insertScript(int category, const QString &keywords, int sortOrder, int itemType = 0)
{
    QSqlQuery q = sql::prepared(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, match_keywords, "
                                               "sort_order, item_type) VALUES (?, 't', 'c', ?, ?, ?)"),
                                {category, keywords, sortOrder, itemType});
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

QList<int> idsOf(const QList<Script> &scripts)
{
    QList<int> ids;
    for (const Script &s : scripts)
        ids << s.id;
    return ids;
}

} // namespace

class TestIntentMatcher : public QObject
{
    Q_OBJECT

    FakePlatform m_fake;
    std::unique_ptr<ScopedPlatform> m_platform;

    // A matcher with the shipped dictionaries and no word segmenter, as the
    // worked values assume.
    std::unique_ptr<NLPIntentMatcher> plainMatcher(bool initialized = true)
    {
        auto matcher = std::make_unique<NLPIntentMatcher>();
        const IntentDictionaries d = shippedDictionaries();
        matcher->setDictionaries(d.synonyms, d.coreWords, d.strictShortPhrases);
        if (initialized) {
            m_fake.setComApartment({false, QStringLiteral("no segmenter here"), false});
            LogCapture quiet;
            matcher->initialize();
            m_fake.setComApartment({true, {}, false});
        }
        return matcher;
    }

private slots:
    void initTestCase()
    {
        m_platform = std::make_unique<ScopedPlatform>(m_fake);
        QVERIFY(DatabaseManager::instance()->initialize(kUser));
        // The process-wide matcher without a segmenter, as the worked values assume.
        m_fake.setComApartment({false, QStringLiteral("off"), false});
        LogCapture quiet;
        warmUpNlpMatcher(NLPIntentMatcher::instance());
        m_fake.setComApartment({true, {}, false});
    }
    void cleanupTestCase()
    {
        DatabaseManager::destroyInstance();
        m_platform.reset();
    }

    // ---- LCS and character similarity

    void lcsAgainstReference_data()
    {
        QTest::addColumn<int>("length1");
        QTest::addColumn<int>("length2");
        QTest::addColumn<bool>("related");  // the second text an edited copy of the first
        for (int n : {1, 2, 5, 63, 64, 65, 127, 128, 129, 511, 512, 513, 1000, 2000}) {
            QTest::addRow("%d vs related", n) << n << 0 << true;
            QTest::addRow("%d vs random %d", n, n / 2 + 1) << n << n / 2 + 1 << false;
        }
        QTest::addRow("64 vs 65 random") << 64 << 65 << false;
        QTest::addRow("2000 vs 3 random") << 2000 << 3 << false;
    }
    void lcsAgainstReference()
    {
        QFETCH(int, length1);
        QFETCH(int, length2);
        QFETCH(bool, related);
        QRandomGenerator random(quint32(length1 * 7919 + length2 * 31 + related));
        for (int round = 0; round < 4; ++round) {
            const QString a = randomText(random, length1);
            const QString b = related ? mutated(random, a) : randomText(random, length2);
            const std::vector<char32_t> s1 = charsim::toCodePoints(a);
            const std::vector<char32_t> s2 = charsim::toCodePoints(b);
            QCOMPARE(qsizetype(s1.size()), qsizetype(length1));
            const std::size_t expected = referenceLcs(s1, s2);
            QCOMPARE(charsim::lcsLength(range(s1), range(s2), 0), expected);
            QCOMPARE(charsim::lcsLength(range(s2), range(s1), 0), expected);
            QCOMPARE(charsim::lcsBanded(charsim::BlockPatternTable(range(s1)), range(s1), range(s2), 0), expected);
            // Cut-offs around the answer: the length when reached, else 0.
            for (std::size_t k : {expected > 0 ? expected - 1 : 0, expected, expected + 1}) {
                QCOMPARE(charsim::lcsLength(range(s1), range(s2), k), expected >= k ? expected : 0);
                QCOMPARE(charsim::lcsBitParallel(range(s1), range(s2), k), expected >= k ? expected : 0);
            }
            const double similarity = 2.0 * double(expected) / double(s1.size() + s2.size());
            QVERIFY(qAbs(NLPIntentMatcher::charSimilarity(a, b) - similarity) < 1e-12);
            QCOMPARE(NLPIntentMatcher::charSimilarity(a, b), NLPIntentMatcher::charSimilarity(b, a));
        }
    }

    // Every pair of texts of up to 5 letters over {a, b, c} and every
    // cut-off: this reaches each row of the model table.
    void lcsSmallTextsEveryCutoff()
    {
        QList<std::vector<char32_t>> texts{{}};
        for (int length = 1; length <= 5; ++length) {
            const qsizetype before = texts.size();
            for (qsizetype i = 0; i < before; ++i) {
                if (texts[i].size() != std::size_t(length - 1))
                    continue;
                for (char32_t c : {U'a', U'b', U'c'}) {
                    std::vector<char32_t> t = texts[i];
                    t.push_back(c);
                    texts.append(t);
                }
            }
        }
        for (const auto &a : texts) {
            for (const auto &b : texts) {
                const std::size_t expected = referenceLcs(a, b);
                const std::size_t shorter = std::min(a.size(), b.size());
                for (std::size_t k = 0; k <= shorter + 1; ++k) {
                    const std::size_t want = expected >= k ? expected : 0;
                    QCOMPARE(charsim::lcsLength(range(a), range(b), k), want);
                    const std::size_t misses = k <= shorter ? a.size() + b.size() - 2 * k : 0;
                    if (!a.empty() && !b.empty() && misses >= 1 && misses <= 4)
                        QCOMPARE(charsim::lcsMbleven(range(a), range(b), k), want);
                }
            }
        }
    }

    void similarityValues_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<double>("expected");
        QTest::newRow("both empty") << QString() << QString() << 1.0;
        QTest::newRow("one empty") << QString() << QStringLiteral("退款") << 0.0;
        QTest::newRow("equal") << QStringLiteral("ABC退款") << QStringLiteral("ABC退款") << 1.0;
        QTest::newRow("nothing shared") << QStringLiteral("ABC") << QStringLiteral("退款") << 0.0;
        QTest::newRow("shipping") << QStringLiteral("什么时候发货") << QStringLiteral("多久发货") << 0.4;
        QTest::newRow("refund") << QStringLiteral("可以退款吗") << QStringLiteral("退款") << 4.0 / 7.0;
        QTest::newRow("pair counts once") << QStringLiteral("😀A") << QStringLiteral("A") << 2.0 / 3.0;
    }
    void similarityValues()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(double, expected);
        QVERIFY(qAbs(NLPIntentMatcher::charSimilarity(a, b) - expected) < 1e-12);
    }

    // ---- Tokens

    void normalForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("punctuation, blanks, case") << QStringLiteral(" abc, 退款？ Ok! ") << QStringLiteral("ABC退款OK");
        QTest::newRow("full-width, other scripts, rare ideographs")
            << QString::fromUtf16(u"ＡＢ１ café ㄅ\u3400\uF900\u8C48退") << QString::fromUtf16(u"CAF\u8C48退");
        QTest::newRow("nothing kept") << QStringLiteral("？！。 😀") << QString();
    }
    void normalForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(NLPIntentMatcher::normalForm(text), expected);
    }

    void tokensFromLatinSlicesAndPhrases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TokenSet>("expected");
        QTest::newRow("latin runs and a synonym") << QStringLiteral("ABC发货123") << tokens({"ABC", "123", "物流"});
        QTest::newRow("lone ideograph") << QStringLiteral("A货B") << tokens({"A", "B"});
        QTest::newRow("run of two") << QStringLiteral("售后") << tokens({"售后"});
        QTest::newRow("run of three") << QStringLiteral("好售后") << tokens({"好售", "售后", "好售后"});
        QTest::newRow("question words")
            << QStringLiteral("什么时候发货")
            << tokens({"什么", "么时", "时候", "候发", "物流", "什么时", "么时候", "时候发", "候发货", "[TIME]"});
        QTest::newRow("empty") << QString() << TokenSet();
    }
    void tokensFromLatinSlicesAndPhrases()
    {
        QFETCH(QString, text);
        QFETCH(TokenSet, expected);
        auto matcher = plainMatcher();
        QCOMPARE(matcher->tokenize(text), expected);
        QCOMPARE(matcher->cachedTexts(), text.isEmpty() ? QStringList() : QStringList{text});
    }

    void synonymsApplyOnceAndLabelsNeverOccur()
    {
        NLPIntentMatcher matcher;
        m_fake.setComApartment({false, QStringLiteral("off"), false});
        {
            LogCapture quiet;
            matcher.initialize();
        }
        m_fake.setComApartment({true, {}, false});
        matcher.setDictionaries({{QStringLiteral("甲乙"), QStringLiteral("丙丁")},
                                 {QStringLiteral("丙丁"), QStringLiteral("戊己")},
                                 {QStringLiteral("TIME"), QStringLiteral("[TIME]")}},
                                {}, {});
        QCOMPARE(matcher.tokenize(QStringLiteral("甲乙")), tokens({"丙丁"}));
        // The business phrase "[TIME]" cannot be found in a normal-form text.
        QCOMPARE(matcher.tokenize(QStringLiteral("TIME")), tokens({"[TIME]"}));
    }

    // The segmenter's words: tags tried in order until one answers (even
    // with no words), words of one ideograph left out.
    void segmenterWords_data()
    {
        QTest::addColumn<bool>("firstTagFails");
        QTest::addColumn<QStringList>("firstTagWords");
        QTest::addColumn<TokenSet>("added");
        const QStringList words{"售后服务", "的", "A的", "XYZ", " 配送 "};
        QTest::newRow("first tag answers") << false << words << tokens({"售后服务", "XYZ", "物流"});
        QTest::newRow("first tag empty ends the search") << false << QStringList() << TokenSet();
        QTest::newRow("failing tag passes on") << true << QStringList() << tokens({"售后服务2"});
    }
    void segmenterWords()
    {
        QFETCH(bool, firstTagFails);
        QFETCH(QStringList, firstTagWords);
        QFETCH(TokenSet, added);
        const QString text = QStringLiteral("售后服务很好");
        const TokenSet withoutSegmenter = plainMatcher()->tokenize(text);
        const QStringList tags = NLPIntentMatcher::segmenterLanguageTags(QLocale::system().name());
        QVERIFY(tags.size() >= 2);
        FakePlatform fake;
        ScopedPlatform use(fake);
        fake.setSegmentation(text, tags[0], firstTagWords);
        fake.setSegmentation(text, tags[1], {QStringLiteral("售后服务2")});
        fake.setSegmenterFailing(tags[0], firstTagFails);
        for (const QString &tag : tags.mid(2))
            fake.setSegmenterFailing(tag);

        NLPIntentMatcher with;
        {
            LogCapture log;
            with.initialize();
            QCOMPARE(log.count(QStringLiteral("NLPIntentMatcher: Windows word segmentation available - token sources = "
                                              "\"ASCII + Windows WordsSegmenter + business phrases\"")),
                     1);
        }
        const IntentDictionaries d = shippedDictionaries();
        with.setDictionaries(d.synonyms, d.coreWords, d.strictShortPhrases);
        QCOMPARE(with.tokenize(text) - withoutSegmenter, added);
    }

    void segmenterLanguageTags_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN") << QStringList{"zh-CN", "en-US"};
        QTest::newRow("en_US") << QStringLiteral("en_US") << QStringList{"en-US", "zh-CN"};
        QTest::newRow("ja_JP") << QStringLiteral("ja_JP") << QStringList{"ja-JP", "zh-CN", "en-US"};
    }
    void segmenterLanguageTags()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, tags);
        QCOMPARE(NLPIntentMatcher::segmenterLanguageTags(locale), tags);
    }

    // Without a segmenter the matcher says so once and works on the other
    // sources; a second initialisation changes nothing.
    void segmenterUnavailable()
    {
        m_fake.setComApartment({false, QStringLiteral("class not registered"), false});
        NLPIntentMatcher matcher;
        LogCapture log;
        matcher.initialize();
        matcher.tokenize(QStringLiteral("ABC"));
        matcher.initialize();
        m_fake.setComApartment({true, {}, false});
        QCOMPARE(log.count(QStringLiteral("init_apartment failed: \"class not registered\"")), 1);
        QCOMPARE(log.count(QStringLiteral("Windows word segmentation unavailable - token sources = "
                                          "\"ASCII + business phrases\"")),
                 1);
        QVERIFY(!matcher.segmenterAvailable());
        QCOMPARE(matcher.cachedTexts(), QStringList{"ABC"});
        QCOMPARE(matcher.tokenize(QStringLiteral("ABC退款")), tokens({"ABC", "退款"}));
    }

    // ICU's word iterator: dictionary words in order, blanks and punctuation left out.
    void icuSegmenter()
    {
        tivra::platform::IcuText icu;
        QVERIFY(icu.ensureComApartment().ok);
        const std::optional<QStringList> chinese = icu.segmentWords(QStringLiteral("我要退款"), QStringLiteral("zh-CN"));
        QVERIFY(chinese);
        QCOMPARE(chinese->join(QString()), QStringLiteral("我要退款"));
        QVERIFY2(chinese->contains(QStringLiteral("退款")), qPrintable(chinese->join(QLatin1Char('|'))));
        QCOMPARE(icu.segmentWords(QStringLiteral("ABC 123, ok"), QStringLiteral("en-US")),
                 std::optional<QStringList>(QStringList{"ABC", "123", "ok"}));
        QCOMPARE(icu.segmentWords(QString(), QStringLiteral("en-US")), std::optional<QStringList>(QStringList()));
    }

    void tokenCache()
    {
        auto before = plainMatcher(false);
        QVERIFY(before->tokenize(QStringLiteral("ABC")).isEmpty());
        QVERIFY(before->cachedTexts().isEmpty());

        auto matcher = plainMatcher();
        for (int i = 0; i < NLPIntentMatcher::kTokenCacheCapacity; ++i)
            matcher->tokenize(QStringLiteral("T%1").arg(i));
        QCOMPARE(matcher->cachedTexts().size(), 512);
        matcher->tokenize(QStringLiteral("T0"));  // a hit does not refresh
        QCOMPARE(matcher->cachedTexts().first(), QStringLiteral("T0"));
        matcher->tokenize(QStringLiteral("T512"));
        QCOMPARE(matcher->cachedTexts().size(), 512);
        QCOMPARE(matcher->cachedTexts().first(), QStringLiteral("T1"));
        matcher->tokenize(QStringLiteral("T0"));
        QCOMPARE(matcher->cachedTexts().last(), QStringLiteral("T0"));
        QCOMPARE(matcher->cachedTexts().first(), QStringLiteral("T2"));

        // New dictionaries empty the cache; the text is tokenised anew with them.
        QCOMPARE(matcher->tokenize(QStringLiteral("发货")), tokens({"物流"}));
        matcher->setDictionaries({}, {}, {});
        QVERIFY(matcher->cachedTexts().isEmpty());
        QCOMPARE(matcher->tokenize(QStringLiteral("发货")), tokens({"发货"}));
        // A second initialisation keeps the cache.
        matcher->initialize();
        QCOMPARE(matcher->cachedTexts(), QStringList{"发货"});
    }

    // ---- Scores

    void scores_data()
    {
        QTest::addColumn<bool>("initialized");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<double>("score");
        QTest::addColumn<QString>("explanation");
        QTest::newRow("contained dictionary word")
            << true << QStringLiteral("可以退款吗") << QStringLiteral("退款") << 0.6485714285714286
            << QStringLiteral("phrase=\"退款\" score=0.65 jaccard=0.14 char=0.57 bonus=0.12 shared=1 maxSharedLen=2 "
                              "negPenalty=no coreA=1 coreB=1 final=0.65");
        QTest::newRow("negated on one side") << true << QStringLiteral("不要退款") << QStringLiteral("退款")
                                             << 0.3413333333333333 << QString();
        QTest::newRow("shared question class")
            << true << QStringLiteral("什么时候发货？") << QStringLiteral("多久发货") << 0.7392307692307692 << QString();
        QTest::newRow("capped") << true << QStringLiteral("abc") << QStringLiteral("ABC") << 1.0 << QString();
        QTest::newRow("long phrase contained ends the run")
            << true << QStringLiteral("我要退款运费ABC") << QStringLiteral("ABC，退款运费\nXYZ") << 1.0
            << QStringLiteral("direct_contains phrase=\"退款运费\"");
        QTest::newRow("core word missing in the text: bonus only")
            << true << QStringLiteral("什么时候到") << QStringLiteral("什么时候发货") << 0.24 << QString();
        QTest::newRow("lowered base below zero: reduced bonus")
            << true << QStringLiteral("不好不坏甲乙") << QStringLiteral("甲乙") << 0.2 << QString();
        QTest::newRow("one-ideograph phrase skipped") << true << QStringLiteral("好的") << QStringLiteral("好") << 0.0
                                                      << QStringLiteral("no_phrase final=0.00");
        QTest::newRow("separators only") << true << QStringLiteral("退款") << QStringLiteral(",，\n") << 0.0
                                         << QStringLiteral("no_phrase final=0.00");
        QTest::newRow("empty normal form") << true << QStringLiteral("？？") << QStringLiteral("退款") << 0.0 << QString();
        QTest::newRow("fallback: dictionary word")
            << false << QStringLiteral("可以退款吗") << QStringLiteral("退款") << 0.12
            << QStringLiteral("fallback_contains phrase=\"退款\" bonus=0.12 final=0.12");
        QTest::newRow("fallback: plain word") << false << QStringLiteral("ABC") << QStringLiteral("abc") << 0.38
                                              << QString();
        QTest::newRow("fallback: long phrase") << false << QStringLiteral("我要退款运费") << QStringLiteral("退款运费")
                                               << 1.0 << QStringLiteral("fallback_direct_contains phrase=\"退款运费\"");
        QTest::newRow("fallback: nothing contained") << false << QStringLiteral("你好") << QStringLiteral("退款")
                                                     << 0.0 << QStringLiteral("no_phrase final=0.00");
    }
    void scores()
    {
        QFETCH(bool, initialized);
        QFETCH(QString, text);
        QFETCH(QString, keywords);
        QFETCH(double, score);
        QFETCH(QString, explanation);
        auto matcher = plainMatcher(initialized);
        QString why;
        const double got = matcher->matchScore(text, keywords, &why);
        QVERIFY2(qAbs(got - score) < 1e-9, qPrintable(QStringLiteral("%1 (%2)").arg(got, 0, 'g', 17).arg(why)));
        QCOMPARE(matcher->matchScore(text, keywords), got);
        if (!explanation.isEmpty())
            QCOMPARE(why, explanation);
    }

    // Scores from several threads at once equal the scores one by one.
    void concurrentScoring()
    {
        auto matcher = plainMatcher();
        QStringList phrases;
        for (int i = 0; i < 700; ++i)
            phrases << QStringLiteral("多久发货%1,退款吗,尺码%2").arg(i).arg(i % 7);
        const QString text = QStringLiteral("什么时候发货，可以退款吗");
        QList<double> sequential;
        for (const QString &p : phrases)
            sequential << matcher->matchScore(text, p);
        const auto run = [&] {
            QList<double> out;
            for (const QString &p : phrases)
                out << matcher->matchScore(text, p);
            return out;
        };
        QList<QList<double>> results(4);
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back(QThread::create([&, t] { results[t] = run(); }));
            threads.back()->start();
        }
        for (int t = 0; t < 4; ++t) {
            QVERIFY(threads[t]->wait());
            QCOMPARE(results[t], sequential);
        }
    }

    // The quick test before scoring never turns away a keyword text that
    // reaches its threshold, and turns away most of those that do not.
    void prefilterKeepsEveryPossibleMatch_data()
    {
        QTest::addColumn<double>("threshold");
        QTest::newRow("unshared ceiling") << NLPIntentMatcher::kUnsharedCeiling;
        QTest::newRow("match") << 0.714;
        QTest::newRow("half") << 0.5;
    }
    void prefilterKeepsEveryPossibleMatch()
    {
        QFETCH(double, threshold);
        auto matcher = plainMatcher();
        const QStringList words{"发货", "多久", "什么时候", "退钱", "退款", "物流", "尺码", "可以吗", "A", "B1", "好的",
                                "不", "快递", "寄件", "有没有", "货", "XL", "能不能", "换", "没"};
        QRandomGenerator random(42);
        const auto text = [&](int parts) {
            QString t;
            for (int i = 0; i < parts; ++i)
                t += words[random.bounded(int(words.size()))] + (random.bounded(5) == 0 ? QStringLiteral(" ") : QString());
            return t;
        };
        int turnedAway = 0;
        int reaching = 0;
        for (int round = 0; round < 400; ++round) {
            const QString message = text(1 + random.bounded(4));
            const NLPIntentMatcher::Prefilter filter = matcher->prefilter(message, threshold);
            for (int k = 0; k < 20; ++k) {
                const QString keywords = text(1 + random.bounded(3)) + QStringLiteral("，") + text(1 + random.bounded(2));
                const double score = matcher->matchScore(message, keywords);
                reaching += score >= threshold ? 1 : 0;
                if (!filter.mayReach(keywords)) {
                    ++turnedAway;
                    QVERIFY2(score < threshold, qPrintable(message + QStringLiteral(" / ") + keywords));
                }
            }
        }
        QVERIFY(turnedAway > 0);
        QVERIFY(reaching > 0);
        const NLPIntentMatcher::Prefilter filter = matcher->prefilter(QStringLiteral("什么时候发货"), 0.714);
        QVERIFY(filter.mayReach(QStringLiteral("尺码,多久发货")));   // a synonym of the message's question word
        QVERIFY(!filter.mayReach(QStringLiteral("尺码偏大，退款")));
        QVERIFY(plainMatcher(false)->prefilter(QStringLiteral("什么时候发货"), 0.714).mayReach(QStringLiteral("尺码")));
    }

    // Keyword texts tokenised once when their rows are read score exactly
    // as matchScore() scores them from their text, on a generated library of
    // customer-service phrasings and a few hundred random messages, with and
    // without a word segmenter and core words; the count of tags too.
    void preparedKeywordsScoreAsFreshTokens_data()
    {
        QTest::addColumn<bool>("segmenter");
        QTest::addColumn<bool>("coreWords");
        QTest::newRow("plain") << false << true;
        QTest::newRow("segmenter") << true << true;
        QTest::newRow("no core words") << false << false;
    }
    void preparedKeywordsScoreAsFreshTokens()
    {
        QFETCH(bool, segmenter);
        QFETCH(bool, coreWords);
        // The fake segmenter answers each run of letters as one word.
        m_fake.setComApartment({segmenter, QStringLiteral("off"), false});
        NLPIntentMatcher matcher;
        {
            LogCapture quiet;
            matcher.initialize();
        }
        m_fake.setComApartment({true, {}, false});
        const IntentDictionaries d = shippedDictionaries();
        matcher.setDictionaries(d.synonyms, coreWords ? d.coreWords : QSet<QString>(), d.strictShortPhrases);

        const QStringList words{"你好", "请问", "我的", "快递", "什么时候", "发货", "了吗", "多久", "到账", "退款",
                                "退钱", "发票", "开票", "尺码", "偏大", "偏小", "XL", "M码", "亲", "在吗", "能不能",
                                "今天", "不", "没有", "换货", "物流", "单号", "呀", "吗", "好的", "谢谢", "A1", "包邮",
                                "优惠券", "地址", "改", "顺丰", "几天", "到", "可以"};
        QRandomGenerator random(73);
        const auto text = [&](int parts) {
            QString t;
            for (int i = 0; i < parts; ++i) {
                t += words[random.bounded(int(words.size()))];
                if (random.bounded(6) == 0)
                    t += QStringLiteral(" ？！,").at(random.bounded(4));
            }
            return t;
        };
        QStringList library;
        NLPIntentMatcher::PreparedKeywords prepared = matcher.prepareKeywords();
        for (int i = 0; i < 300; ++i) {
            QStringList tags;
            const int count = 1 + random.bounded(4);
            for (int t = 0; t < count; ++t)
                tags << text(1 + random.bounded(4));
            const QString keywords = tags.join(QStringLiteral("\n，,").at(random.bounded(3)));
            library << keywords;
            prepared.add(keywords);
        }
        prepared.finish();
        QCOMPARE(prepared.size(), int(library.size()));
        // The same rows read again after a few were edited: the others taken
        // over whole, the edited ones taking the tokens of the phrases they
        // still share.
        QStringList edited = library;
        NLPIntentMatcher::PreparedKeywords reread = matcher.prepareKeywords();
        reread.reuse(&prepared);
        for (int i = 0; i < edited.size(); ++i) {
            if (i % 5 == 0) {
                edited[i] = text(2) + QStringLiteral("\n") + library[(i * 7) % library.size()];
                reread.add(edited[i]);
            } else {
                QVERIFY(reread.addUnchanged(i));
            }
        }
        reread.finish();

        int reaching = 0;
        for (int round = 0; round < 300; ++round) {
            const QString message = text(1 + random.bounded(6));
            const NLPIntentMatcher::Message tokenised = matcher.message(message);
            const NLPIntentMatcher::Prefilter filter = matcher.prefilter(message, 0.714);
            for (const auto &[set, texts] : {std::pair{&prepared, &library}, std::pair{&reread, &edited}}) {
                const NLPIntentMatcher::Scorer scorer = NLPIntentMatcher::scorer(tokenised, *set);
                QVERIFY(scorer.isValid());
                for (int i = 0; i < texts->size(); ++i) {
                    const double fresh = matcher.matchScore(message, texts->at(i));
                    const double kept = scorer.score(i);
                    // Equal to the last bit, not within a tolerance.
                    QVERIFY2(fresh == kept, qPrintable(QStringLiteral("%1 / %2: %3 != %4")
                                                           .arg(message, texts->at(i))
                                                           .arg(fresh, 0, 'g', 17)
                                                           .arg(kept, 0, 'g', 17)));
                    reaching += fresh >= 0.714 ? 1 : 0;
                    QCOMPARE(filter.mayReach(texts->at(i), *set, i), filter.mayReach(texts->at(i)));
                }
            }
        }
        QVERIFY(reaching > 100);
        for (int i = 0; i < library.size(); ++i)
            QCOMPARE(prepared.tagCount(i), int(Global::splitTags(library[i]).size()));

        // Tokens kept from before a dictionary change are not scored against
        // a message tokenised after it.
        matcher.setDictionaries(d.synonyms, {}, {});
        QVERIFY(!NLPIntentMatcher::scorer(matcher.message(QStringLiteral("发货")), prepared).isValid());
        QVERIFY(!NLPIntentMatcher::scorer(plainMatcher(false)->message(QStringLiteral("发货")),
                                          plainMatcher(false)->prepareKeywords())
                     .isValid());
    }

    // The rows kept between retrievals are tokenised again once the
    // process-wide dictionaries change, and the retrieval follows the change.
    void keptRowsFollowDictionaryChanges()
    {
        QVERIFY(sql::exec("clear", QStringLiteral("DELETE FROM scripts")));
        const int id = insertScript(1, QStringLiteral("甲乙"), 0);
        const QString message = QStringLiteral("丙丁");
        NLPIntentMatcher *matcher = NLPIntentMatcher::instance();
        QVERIFY(ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(message, 10, 0, sql::mainDb()).isEmpty());
        const IntentDictionaries d = shippedDictionaries();
        QMap<QString, QString> synonyms = d.synonyms;
        synonyms.insert(QStringLiteral("甲乙"), QStringLiteral("丙丁"));
        matcher->setDictionaries(synonyms, d.coreWords, d.strictShortPhrases);
        const QList<int> found =
            idsOf(ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(message, 10, 0, sql::mainDb()));
        const std::shared_ptr<const retrieval::CandidateSnapshot> kept = retrieval::currentCandidates(sql::mainDb());
        matcher->setDictionaries(d.synonyms, d.coreWords, d.strictShortPhrases);
        QCOMPARE(found, QList<int>{id});
        QVERIFY(kept && kept->categories.value(1));
        QCOMPARE(kept->categories.value(1)->prepared.generation(), matcher->generation() - 1);
    }

    // ---- Dictionaries and warm-up

    void dictionaryFiles()
    {
        IntentDictionaries shipped = shippedDictionaries();
        QCOMPARE(shipped.coreWords.size(), 27);
        QCOMPARE(shipped.strictShortPhrases.size(), 15);
        QCOMPARE(shipped.synonyms.size(), 25);
        QCOMPARE(shipped.synonyms.value(QStringLiteral("退运费")), QStringLiteral("退款"));

        IntentDictionaries fallback;
        QVERIFY(loadNlpDictionaries(QStringLiteral(":/no_such_folder"), QStringLiteral(":/nlp_dict.json"), fallback));
        QCOMPARE(fallback.coreWords, shipped.coreWords);
        QVERIFY(fallback.strictShortPhrases.isEmpty());
        QCOMPARE(fallback.synonyms, shipped.synonyms);

        QTemporaryDir dir;
        const auto write = [&dir](const char *name, const QByteArray &content) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
        };
        QVERIFY(write("a.json", R"({"core_words": [" 退款 ", "", 5, "运费"], "synonyms": {"多久": "A", " x ": " y ", "z": 1}})"));
        QVERIFY(write("b.json", R"({"synonyms": {"多久": "B"}, "strict_short_phrases": "not an array"})"));
        QVERIFY(write("c.json", "{broken"));
        QVERIFY(write("notes.txt", R"({"core_words": ["never"]})"));
        IntentDictionaries merged;
        LogCapture log;
        QVERIFY(loadNlpDictionaries(dir.path(), dir.filePath(QStringLiteral("missing.json")), merged));
        QCOMPARE(log.count(QStringLiteral("ScriptRetrievalProcessor: c.json 不是合法对象")), 1);
        QCOMPARE(log.count(QStringLiteral("missing.json")), 0);  // the fallback is not read
        QCOMPARE(merged.coreWords, (QSet<QString>{"退款", "运费"}));
        QVERIFY(merged.strictShortPhrases.isEmpty());
        QCOMPARE(merged.synonyms, (QMap<QString, QString>{{"多久", "B"}, {"x", "y"}}));

        IntentDictionaries none;
        QVERIFY(!loadNlpDictionaries(dir.filePath(QStringLiteral("no")), dir.filePath(QStringLiteral("c.json")), none));
        QCOMPARE(log.count(QStringLiteral("ScriptRetrievalProcessor: c.json 不是合法对象")), 2);
    }

    // The first processor queues one warm-up, 2 s later on the pool; the
    // second queues nothing.
    void warmUpQueuedOnce()
    {
        LogCapture log;
        ScriptRetrievalProcessor first(DatabaseManager::instance());
        ScriptRetrievalProcessor second(DatabaseManager::instance());
        QCOMPARE(log.count(QStringLiteral("NLP matcher 预热已排队")), 1);
        QCOMPARE(log.count(QStringLiteral("预热完成")), 0);
        m_fake.advance(1999);
        QCOMPARE(log.count(QStringLiteral("预热完成")), 0);
        m_fake.advance(1);
        QTRY_COMPARE(log.count(QStringLiteral("预热完成")), 1);
    }

    // ---- Retrieval from the script database

    void matchPercent_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<int>("percent");
        QTest::newRow("0.714") << 0.714 << 0;
        QTest::newRow("0.715") << 0.715 << 72;
        QTest::newRow("0.71") << 0.71 << 0;
        QTest::newRow("0.739") << 0.7392307692307692 << 74;
        QTest::newRow("1.0") << 1.0 << 100;
        QTest::newRow("0.0") << 0.0 << 0;
    }
    void matchPercent()
    {
        QFETCH(double, score);
        QFETCH(int, percent);
        QCOMPARE(ScriptRetrievalProcessor::matchPercent(score), percent);
    }

    void retrieval_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<int>>("expected");  // indexes into the fixture
        // Fixture (category, keywords, sort order) for the message 什么时候发货:
        // 0 (1, 多久发货, 5) 74 · 1 (1, 什么时候发货, 9) 100 · 2 (1, 退款) 0, out ·
        // 3 (1, 多久发货 + 尺码, 5) 74 with two phrasings · 4 bookmark · 5 no
        // keywords · 6 separators only · 7 (2, 什么时候发货, 20) 100 ·
        // 8 (1, 多久发货, 5) 74, later id · 9 (1, 多久发货, 1) 74
        QTest::newRow("one category") << 1 << 30 << QList<int>{1, 9, 0, 8, 3};
        QTest::newRow("all categories") << 0 << 10 << QList<int>{1, 7, 9, 0, 8, 3};
        QTest::newRow("negative id: all") << -3 << 10 << QList<int>{1, 7, 9, 0, 8, 3};
        QTest::newRow("limit 2") << 1 << 2 << QList<int>{1, 9};
        QTest::newRow("limit 0") << 1 << 0 << QList<int>();
        QTest::newRow("other category") << 2 << 30 << QList<int>{7};
    }
    void retrieval()
    {
        QFETCH(int, category);
        QFETCH(int, limit);
        QFETCH(QList<int>, expected);
        QVERIFY(sql::exec("clear", QStringLiteral("DELETE FROM scripts")));
        const QList<int> ids{insertScript(1, QStringLiteral("多久发货"), 5),
                             insertScript(1, QStringLiteral("什么时候发货"), 9),
                             insertScript(1, QStringLiteral("退款"), 0),
                             insertScript(1, QStringLiteral("多久发货\n尺码"), 5),
                             insertScript(1, QStringLiteral("什么时候发货"), 0, 1),
                             insertScript(1, QString(), 0),
                             insertScript(1, QStringLiteral("，,，"), 0),
                             insertScript(2, QStringLiteral("什么时候发货"), 20),
                             insertScript(1, QStringLiteral("多久发货"), 5),
                             insertScript(1, QStringLiteral("多久发货"), 1)};
        QList<int> want;
        for (int i : expected)
            want << ids[i];
        const QList<Script> found = ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(
            QStringLiteral("什么时候发货"), limit, category, sql::mainDb());
        QCOMPARE(idsOf(found), want);
        for (const Script &s : found) {
            QVERIFY(!s.createdAt.isValid());
            QVERIFY(!s.updatedAt.isValid());
        }
    }

    // What a retrieval keeps between calls follows every write to the
    // store, from any connection: the next retrieval sees it.
    void retrievalFollowsWrites_data()
    {
        QTest::addColumn<QString>("write");       // %1, %2, %3: ids of A, B, C
        QTest::addColumn<int>("category");
        QTest::addColumn<QList<int>>("expected");  // 0 A, 1 B, 2 C
        // Fixture for 什么时候发货: A (1, 多久发货) 74, B (1, 退款) out,
        // C (2, 什么时候发货) 100.
        QTest::newRow("nothing") << QString() << 0 << QList<int>{2, 0};
        QTest::newRow("phrasings now match") << "UPDATE scripts SET match_keywords = '什么时候发货', sort_order = 30 WHERE id = %2"
                                             << 0
                                             << QList<int>{2, 1, 0};
        QTest::newRow("phrasings no longer match") << "UPDATE scripts SET match_keywords = '尺码' WHERE id = %1" << 0
                                                   << QList<int>{2};
        QTest::newRow("phrasings removed") << "UPDATE scripts SET match_keywords = '' WHERE id = %3" << 0
                                           << QList<int>{0};
        QTest::newRow("sort order") << "UPDATE scripts SET sort_order = -1, match_keywords = '什么时候发货' WHERE id = %2"
                                    << 0 << QList<int>{1, 2, 0};
        QTest::newRow("made a bookmark") << "UPDATE scripts SET item_type = 1 WHERE id = %3" << 0 << QList<int>{0};
        QTest::newRow("moved, old category") << "UPDATE scripts SET category_id = 2 WHERE id = %1" << 1 << QList<int>{};
        QTest::newRow("moved, new category") << "UPDATE scripts SET category_id = 2 WHERE id = %1" << 2
                                             << QList<int>{2, 0};
        QTest::newRow("deleted") << "DELETE FROM scripts WHERE id = %3" << 0 << QList<int>{0};
        QTest::newRow("inserted") << "INSERT INTO scripts (category_id, title, match_keywords, sort_order) "
                                     "VALUES (2, 'n', '什么时候发货', 1)"
                                  << 0 << QList<int>{-1, 2, 0};
    }
    void retrievalFollowsWrites()
    {
        QFETCH(QString, write);
        QFETCH(int, category);
        QFETCH(QList<int>, expected);
        QVERIFY(sql::exec("clear", QStringLiteral("DELETE FROM scripts")));
        const QList<int> ids{insertScript(1, QStringLiteral("多久发货"), 5), insertScript(1, QStringLiteral("退款"), 0),
                             insertScript(2, QStringLiteral("什么时候发货"), 20)};
        const QString message = QStringLiteral("什么时候发货");
        // The first retrieval reads the store and keeps what it scores.
        QCOMPARE(idsOf(ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(message, 10, 0, sql::mainDb())),
                 (QList<int>{ids[2], ids[0]}));
        // The write goes through a connection of its own, as a sync or a
        // worker's would.
        int inserted = 0;
        if (!write.isEmpty()) {
            const QString name = QStringLiteral("retrieval_writer");
            {
                QSqlDatabase other = QSqlDatabase::cloneDatabase(sql::mainDb(), name);
                QVERIFY(other.open());
                QSqlQuery q(other);
                QString statement = write;
                for (int i = 0; i < ids.size(); ++i)
                    statement.replace(QStringLiteral("%%1").arg(i + 1), QString::number(ids[i]));
                QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
                inserted = q.lastInsertId().toInt();
            }
            QSqlDatabase::removeDatabase(name);
        }
        QList<int> want;
        for (int i : expected)
            want << (i < 0 ? inserted : ids[i]);
        QCOMPARE(idsOf(ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(message, 10, category,
                                                                                        sql::mainDb())),
                 want);
    }

    // Keywords and messages are data, never statement text: quotes, LIKE
    // wildcards and statement fragments match only themselves.
    void hostileKeywords_data()
    {
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("found");
        QTest::newRow("quotes") << QStringLiteral("it's \"ok\"退款运费") << QStringLiteral("ITS OK 退款运费!") << true;
        QTest::newRow("statement") << QStringLiteral("x'; DROP TABLE scripts; --")
                                   << QStringLiteral("x'; DROP TABLE scripts; --") << true;
        QTest::newRow("wildcards alone") << QStringLiteral("%,_,%_%") << QStringLiteral("任何问题 anything") << false;
        QTest::newRow("wildcards around a phrase") << QStringLiteral("%退款运费_") << QStringLiteral("退款运费") << true;
        QTest::newRow("hostile message") << QStringLiteral("退款运费") << QStringLiteral("' OR 1=1 --") << false;
    }
    void hostileKeywords()
    {
        QFETCH(QString, keywords);
        QFETCH(QString, message);
        QFETCH(bool, found);
        QVERIFY(sql::exec("clear", QStringLiteral("DELETE FROM scripts")));
        const int id = insertScript(1, keywords, 0);
        const QList<Script> scripts =
            ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(message, 30, 0, sql::mainDb());
        QCOMPARE(idsOf(scripts), found ? QList<int>{id} : QList<int>());
        QCOMPARE(sql::scalar(QStringLiteral("SELECT COUNT(*) FROM scripts")).toInt(), 1);
    }

    void retrievalWithoutCandidatesOrConnection()
    {
        QVERIFY(sql::exec("clear", QStringLiteral("DELETE FROM scripts")));
        insertScript(1, QString(), 0);
        QTest::ignoreMessage(QtWarningMsg, "ScriptRetrievalProcessor: 分类 0 内无配置客户问法的话术，无法匹配");
        QVERIFY(ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(QStringLiteral("你好"), 10, 0,
                                                                                 sql::mainDb())
                    .isEmpty());
        QTest::ignoreMessage(QtWarningMsg,
                             "ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread: db 无效，跳过检索");
        QVERIFY(ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(QStringLiteral("你好"), 10, 0,
                                                                                 QSqlDatabase())
                    .isEmpty());

        // The member form borrows the main connection on its own thread only.
        const int id = insertScript(1, QStringLiteral("什么时候发货"), 0);
        ScriptRetrievalProcessor processor(DatabaseManager::instance());
        QCOMPARE(idsOf(processor.retrieveRelevantScripts(QStringLiteral("什么时候发货"), 2, 1)), QList<int>{id});
        QTest::ignoreMessage(QtWarningMsg,
                             "ScriptRetrievalProcessor: 无有效 QSqlDatabase，且当前线程非 DatabaseManager 线程，跳过检索");
        QList<Script> fromWorker{Script()};
        std::unique_ptr<QThread> worker(QThread::create(
            [&] { fromWorker = processor.retrieveRelevantScripts(QStringLiteral("什么时候发货"), 2, 1); }));
        worker->start();
        QVERIFY(worker->wait());
        QVERIFY(fromWorker.isEmpty());
        Script script;
        script.matchKeywords = QStringLiteral("多久发货");
        QCOMPARE(ScriptRetrievalProcessor::scoreScriptForText(script, QStringLiteral("什么时候发货")), 74);
        script.matchKeywords.clear();
        QCOMPARE(ScriptRetrievalProcessor::scoreScriptForText(script, QStringLiteral("什么时候发货")), 0);
    }

    // ---- Chat lines

    void systemNotices_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("notice");
        const QList<std::pair<const char *, bool>> rows = {
            {"张三 拍了拍 李四", true},
            {"\"小明\" 拍了拍我的肩膀", true},
            {"你拍了拍\"小明\"", true},
            {"小明戳了戳你", true},
            {"拍了拍 客服", true},
            {"拍了拍照片", false},
            {"我拍了拍照片发给你", false},
            {"对方撤回了一条消息", true},
            {"你为什么撤回消息", false},
            {"—— 以下是新消息 ——", true},
            {"以上是打招呼的内容", true},
            {"你已添加了小明，现在可以开始聊天了。", true},
            {"王五邀请你加入群聊", true},
            {"【温馨提示】亲，工作时间为9点到18点", true},
            {"系统消息：买家已付款", true},
            {"系统消息说我的订单取消了", false},
            {"订单已签收", true},
            {"[订单已发货]", true},
            {"订单已经三天了还没到", false},
            {"我的订单已签收了但是没收到货", false},
            {"已发货", true},
            {"你们已发货了吗", false},
            {"发货了吗", false},
            {"物流信息：已到达杭州", true},
            {"物流信息怎么一直不更新", false},
            {"买家已评价", true},
            {"我想评价一下", false},
            {"当前会话已结束", true},
            {"会话已转接给客服小王", true},
            {"能转接人工吗？", false},
            {"帮我转接人工", false},
            {"欢迎光临本店，有什么可以帮您？", true},
            {"这件衣服有红色吗？", false},
            {"   ", false},
        };
        for (const auto &[line, notice] : rows)
            QTest::newRow(line) << QString::fromUtf8(line) << notice;
    }
    void systemNotices()
    {
        QFETCH(QString, line);
        QFETCH(bool, notice);
        QCOMPARE(ChatMessageExtractor::isSystemNotice(line), notice);
    }

    void customerLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("maxCount");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("sender names")
            << QStringList{"张三：你好在吗", "12:30 到了吗", "客服小美：欢迎咨询", "我想问客服：怎么退货"}
            << 30 << QStringList{"你好在吗", "12:30 到了吗"};
        QTest::newRow("time stamps")
            << QStringList{"12:30", "2024-05-01 10:00", "3分钟前", "星期三", "昨天 12:30", "5月1日", "刚刚",
                           "2024-05-01 10:00 发货了吗别忘了呀"}
            << 30 << QStringList{"2024-05-01 10:00 发货了吗别忘了呀"};
        QTest::newRow("auto replies")
            << QStringList{"[自动回复]亲，稍等", "店小二(自动回复)：您好", "自动回复：在的", "你们是自动回复吗"} << 30
            << QStringList{"你们是自动回复吗"};
        QTest::newRow("content") << QStringList{"好", "？？", "123 456", "1,000.00", QString(201, QChar(u'长')),
                                                QString(200, QChar(u'短'))}
                                 << 30 << QStringList{QString(200, QChar(u'短'))};
        QTest::newRow("input hints") << QStringList{"请输入消息", "发送(S)", "Enter/Alt+S发送 Ctrl+Enter换行", "已读",
                                                    "你已读不回？", "发送（S）"}
                                     << 30 << QStringList{"你已读不回？"};
        QTest::newRow("notices by shape")
            << QStringList{"订单已签收", "发货了吗", "拍了拍照片", "张三 拍了拍 李四"} << 30
            << QStringList{"发货了吗", "拍了拍照片"};
        QStringList forty;
        for (int i = 0; i < 40; ++i)
            forty << QStringLiteral("问题%1").arg(i);
        QTest::newRow("last 30 in order") << forty << 30 << forty.mid(10);
        QTest::newRow("max 0") << forty << 0 << QStringList();
    }
    void customerLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, maxCount);
        QFETCH(QStringList, expected);
        QCOMPARE(ChatMessageExtractor::extractCustomerMessages(lines, maxCount), expected);
    }

    // The rows of one category that a write changed are read again from the
    // phrasings index alone: through the table each row is a page of its
    // own, and the item type's index would walk every script of that type
    // (tens of milliseconds a category in a large library). A store without
    // the phrasings index reads them through the category index.
    void oneCategoryIsReadFromAnIndex_data()
    {
        QTest::addColumn<bool>("indexed");
        QTest::addColumn<QString>("step");
        QTest::newRow("phrasings index") << true << QStringLiteral("idx_scripts_phrasings (category_id=?)");
        QTest::newRow("store without it") << false << QStringLiteral("(category_id=?)");
    }
    void oneCategoryIsReadFromAnIndex()
    {
        QFETCH(bool, indexed);
        QFETCH(QString, step);
        if (!indexed)
            QVERIFY(sql::exec("drop", QStringLiteral("DROP INDEX idx_scripts_phrasings")));
        const auto restore =
            qScopeGuard([] { sql::exec("restore", QString(DatabaseSchema::kScriptPhrasingsIndex)); });
        QSqlQuery plan(DatabaseManager::instance()->database());
        QCOMPARE(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + retrieval::candidateSql(true)), indexed);
        if (!indexed)
            QVERIFY(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + retrieval::categoryThroughTable()));
        plan.addBindValue(7);
        QVERIFY2(plan.exec(), qPrintable(plan.lastError().text()));
        QStringList steps;
        while (plan.next())
            steps << plan.value(3).toString();
        const QString joined = steps.join(QStringLiteral(" | "));
        QVERIFY2(joined.contains(step) && !joined.contains(QStringLiteral("idx_scripts_item_type")), qPrintable(joined));

        // An edit of one script's phrasings (one category of four changed)
        // is read again either way.
        QVERIFY(sql::exec("clear", QStringLiteral("DELETE FROM scripts")));
        const int id = insertScript(1, QStringLiteral("退款"), 0);
        for (int category = 2; category <= 4; ++category)
            QVERIFY(insertScript(category, QStringLiteral("退款"), 0) > 0);
        const QString message = QStringLiteral("什么时候发货");
        QVERIFY(ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(message, 10, 0, sql::mainDb()).isEmpty());
        QVERIFY(sql::exec("edit", QStringLiteral("UPDATE scripts SET match_keywords = '什么时候发货' WHERE id = %1").arg(id)));
        QCOMPARE(idsOf(ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(message, 10, 0, sql::mainDb())),
                 QList<int>{id});
    }

    void chatLineHelpers()
    {
        QVERIFY(!ChatMessageExtractor::isTimestampLine(QStringLiteral("2024-05-01 10:00:00 1234567")));  // 27 characters
        QCOMPARE(ChatMessageExtractor::stripSenderPrefix(QStringLiteral(" 李四 ：  在吗 ")), QStringLiteral("在吗"));
        QCOMPARE(ChatMessageExtractor::joinMessages({QStringLiteral("在吗"), QStringLiteral("有货吗")}),
                 QStringLiteral("在吗 有货吗"));
    }
};

TIVRA_TEST_MAIN_CORE(TestIntentMatcher)
#include "tst_intentmatcher.moc"
