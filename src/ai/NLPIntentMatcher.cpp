#include "ai/NLPIntentMatcher.h"

#include "ai/CharSimilarity.h"
#include "core/Global.h"
#include "platform/Platform.h"

#include <QDebug>
#include <QLocale>
#include <QMutexLocker>

#include <algorithm>

namespace {

constexpr int kLongestDictionaryToken = 3;

bool isLatinWordChar(char16_t u)
{
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

bool isIdeograph(char16_t u)
{
    return (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF);
}

int ideographCount(const QString &text)
{
    int count = 0;
    for (const QChar c : text)
        count += isIdeograph(c.unicode()) ? 1 : 0;
    return count;
}

// A text with exactly one ideograph is no usable token.
bool isUsableToken(const QString &text)
{
    return ideographCount(text) != 1;
}

const QList<QChar> &negationChars()
{
    static const QList<QChar> chars = {QChar(0x4E0D), QChar(0x6CA1), QChar(0x7121), QChar(0x65E0),
                                       QChar(0x5225), QChar(0x522B), QChar(0x975E), QChar(0x514D)};
    return chars;
}

bool endsWithQuestionParticle(const QString &phrase)
{
    if (phrase.isEmpty())
        return false;
    const char16_t last = phrase.back().unicode();
    return last == 0x5417 || last == 0x5462 || last == 0x5440 || last == 0x4E48;  // 吗 呢 呀 么
}

bool isNormalFormChar(char16_t u)
{
    return isLatinWordChar(u) || (u >= 0x4E00 && u <= 0x9FFF);
}

char16_t upper(char16_t u)
{
    return (u >= u'a' && u <= u'z') ? char16_t(u - 32) : u;
}

quint32 pairKey(char16_t a, char16_t b)
{
    return (quint32(a) << 16) | quint32(b);
}

// Bits of the quick test's pair table (a power of two).
constexpr quint32 kPairBits = 1u << 14;

quint32 pairBit(quint32 key)
{
    return (key * 0x9E3779B1u) >> (32 - 14);
}

bool testBit(const std::vector<quint64> &bits, quint32 bit)
{
    return (bits[bit >> 6] >> (bit & 63)) & 1u;
}

void setBit(std::vector<quint64> &bits, quint32 bit)
{
    bits[bit >> 6] |= quint64(1) << (bit & 63);
}

void addPairs(const QString &text, std::vector<quint32> &pairs)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        pairs.push_back(pairKey(text.at(i).unicode(), text.at(i + 1).unicode()));
}

QString fixed2(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

NLPIntentMatcher::NLPIntentMatcher() = default;
NLPIntentMatcher::~NLPIntentMatcher() = default;

NLPIntentMatcher *NLPIntentMatcher::instance()
{
    static NLPIntentMatcher matcher;
    return &matcher;
}

bool NLPIntentMatcher::initialize()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_initialized)
            return true;
    }
    // The apartment step may block in the platform: outside the lock.
    const tivra::platform::Text::Apartment apartment = tivra::platform::current().text().ensureComApartment();
    if (!apartment.ok) {
        if (apartment.unknownError)
            qWarning().noquote() << "NLPIntentMatcher: init_apartment failed with unknown error";
        else
            qWarning() << "NLPIntentMatcher: init_apartment failed:" << apartment.errorMessage;
    }
    QMutexLocker lock(&m_mutex);
    if (m_initialized)
        return true;
    m_tokenCache.clear();
    m_tokenCacheOrder.clear();
    ++m_generation;
    m_segmenterAvailable = apartment.ok;
    m_initialized = true;
    const QString sources = m_segmenterAvailable ? QStringLiteral("ASCII + Windows WordsSegmenter + business phrases")
                                                 : QStringLiteral("ASCII + business phrases");
    qInfo() << "NLPIntentMatcher: Windows word segmentation"
            << (m_segmenterAvailable ? "available" : "unavailable") << "- token sources =" << sources;
    return true;
}

bool NLPIntentMatcher::isInitialized() const
{
    QMutexLocker lock(&m_mutex);
    return m_initialized;
}

bool NLPIntentMatcher::segmenterAvailable() const
{
    QMutexLocker lock(&m_mutex);
    return m_segmenterAvailable;
}

void NLPIntentMatcher::setDictionaries(const QMap<QString, QString> &synonyms, const QSet<QString> &coreWords,
                                       const QSet<QString> &strictShortPhrases)
{
    Dictionaries fresh;
    fresh.synonyms = synonyms;
    fresh.coreWords = coreWords;
    fresh.strictShortPhrases = strictShortPhrases;
    QSet<QString> phrases;
    for (auto it = synonyms.cbegin(); it != synonyms.cend(); ++it) {
        if (it.key().size() >= 2)
            phrases.insert(it.key());
        if (it.value().size() >= 2)
            phrases.insert(it.value());
    }
    for (const QString &word : coreWords) {
        if (word.size() >= 2)
            phrases.insert(word);
    }
    fresh.businessPhrases = QStringList(phrases.cbegin(), phrases.cend());
    std::sort(fresh.businessPhrases.begin(), fresh.businessPhrases.end());

    QMutexLocker lock(&m_mutex);
    m_dictionaries = fresh;
    m_tokenCache.clear();
    m_tokenCacheOrder.clear();
    ++m_generation;
}

NLPIntentMatcher::Snapshot NLPIntentMatcher::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return Snapshot{m_dictionaries, m_initialized, m_segmenterAvailable, m_generation};
}

QStringList NLPIntentMatcher::cachedTexts() const
{
    QMutexLocker lock(&m_mutex);
    return m_tokenCacheOrder;
}

QString NLPIntentMatcher::normalForm(const QString &text)
{
    // Upper-casing changes only a-z among the characters kept.
    QString normal = Global::keepAlnumAndCjk(text);
    for (QChar &c : normal) {
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(char16_t(c.unicode() - 32));
    }
    return normal;
}

double NLPIntentMatcher::charSimilarity(const QString &a, const QString &b)
{
    return charsim::similarity(a, b);
}

double NLPIntentMatcher::jaccard(const TokenSet &a, const TokenSet &b)
{
    if (a.isEmpty() && b.isEmpty())
        return 1.0;
    if (a.isEmpty() || b.isEmpty())
        return 0.0;
    const TokenSet &small = a.size() <= b.size() ? a : b;
    const TokenSet &large = a.size() <= b.size() ? b : a;
    int common = 0;
    for (const QString &token : small)
        common += large.contains(token) ? 1 : 0;
    return double(common) / double(a.size() + b.size() - common);
}

bool NLPIntentMatcher::containsNegation(const QString &text)
{
    for (const QChar c : negationChars()) {
        if (text.contains(c))
            return true;
    }
    return false;
}

QStringList NLPIntentMatcher::segmenterLanguageTags(const QString &systemLocaleName)
{
    QStringList tags;
    for (const QString &tag : {QString(systemLocaleName).replace(QLatin1Char('_'), QLatin1Char('-')),
                               QStringLiteral("zh-CN"), QStringLiteral("en-US")}) {
        if (!tag.isEmpty() && !tags.contains(tag))
            tags << tag;
    }
    return tags;
}

bool NLPIntentMatcher::isDictionaryToken(const QString &phrase, const Dictionaries &dictionaries)
{
    if (phrase.size() > kLongestDictionaryToken)
        return false;
    return dictionaries.coreWords.contains(phrase) || dictionaries.synonyms.contains(phrase)
        || dictionaries.strictShortPhrases.contains(phrase) || endsWithQuestionParticle(phrase);
}

double NLPIntentMatcher::containmentWeight(const QString &phrase, const Dictionaries &dictionaries)
{
    const qsizetype length = phrase.size();
    if (length >= 4)
        return 1.0;
    if (length == 3)
        return isDictionaryToken(phrase, dictionaries) ? 0.18 : 0.38;
    if (length == 2)
        return isDictionaryToken(phrase, dictionaries) ? 0.12 : 0.5;
    return 0.0;
}

void NLPIntentMatcher::addToken(TokenSet &tokens, const QString &candidate, const Dictionaries &dictionaries)
{
    const QString token = candidate.trimmed();
    if (token.isEmpty())
        return;
    const auto synonym = dictionaries.synonyms.constFind(token);
    tokens.insert(synonym != dictionaries.synonyms.cend() ? *synonym : token);
}

void NLPIntentMatcher::addSegmenterWords(const QString &normalText, TokenSet &tokens,
                                         const Dictionaries &dictionaries)
{
    if (normalText.isEmpty())
        return;
    tivra::platform::Text &text = tivra::platform::current().text();
    // The apartment is per thread; scoring may run on another thread than initialize().
    const tivra::platform::Text::Apartment apartment = text.ensureComApartment();
    if (!apartment.ok) {
        if (apartment.unknownError)
            qWarning().noquote() << "NLPIntentMatcher: init_apartment failed with unknown error";
        else
            qWarning() << "NLPIntentMatcher: init_apartment failed:" << apartment.errorMessage;
        return;
    }
    std::optional<QStringList> words;
    for (const QString &tag : segmenterLanguageTags(QLocale::system().name())) {
        words = text.segmentWords(normalText, tag);
        if (words)
            break;
    }
    if (!words)
        return;
    for (const QString &raw : std::as_const(*words)) {
        const QString word = raw.trimmed();
        if (!word.isEmpty() && isUsableToken(word))
            addToken(tokens, word, dictionaries);
    }
}

NLPIntentMatcher::TokenSet NLPIntentMatcher::computeTokens(const QString &normalText, const Snapshot &state)
{
    const Dictionaries &dictionaries = state.dictionaries;
    TokenSet tokens;
    tokens.reserve(2 * normalText.size() + 8);
    const QChar *data = normalText.constData();
    const qsizetype n = normalText.size();

    // Runs of Latin letters and digits.
    for (qsizetype i = 0; i < n;) {
        if (!isLatinWordChar(data[i].unicode())) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && isLatinWordChar(data[end].unicode()))
            ++end;
        addToken(tokens, normalText.mid(i, end - i), dictionaries);
        i = end;
    }

    if (state.segmenterAvailable)
        addSegmenterWords(normalText, tokens, dictionaries);

    // Two- and three-character slices of every ideograph run.
    for (qsizetype i = 0; i < n;) {
        if (!isIdeograph(data[i].unicode())) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && isIdeograph(data[end].unicode()))
            ++end;
        const qsizetype run = end - i;
        for (qsizetype s = i; s + 2 <= end; ++s)
            addToken(tokens, normalText.mid(s, 2), dictionaries);
        if (run >= 3) {
            for (qsizetype s = i; s + 3 <= end; ++s)
                addToken(tokens, normalText.mid(s, 3), dictionaries);
        }
        i = end;
    }

    // Known business phrases that occur in the text.
    for (const QString &phrase : dictionaries.businessPhrases) {
        if (normalText.contains(phrase))
            addToken(tokens, phrase, dictionaries);
    }
    return tokens;
}

NLPIntentMatcher::TokenSet NLPIntentMatcher::tokenize(const QString &normalText)
{
    return tokenizeWith(normalText, snapshot());
}

NLPIntentMatcher::TokenSet NLPIntentMatcher::tokenizeWith(const QString &normalText, const Snapshot &state)
{
    if (!state.initialized || normalText.isEmpty())
        return {};
    {
        QMutexLocker lock(&m_mutex);
        if (m_generation == state.generation) {
            const auto hit = m_tokenCache.constFind(normalText);
            if (hit != m_tokenCache.cend())
                return *hit;
        }
    }
    const TokenSet tokens = computeTokens(normalText, state);
    QMutexLocker lock(&m_mutex);
    // A set built with dictionaries that have been replaced meanwhile is not kept.
    if (m_generation != state.generation || m_tokenCache.contains(normalText))
        return tokens;
    m_tokenCache.insert(normalText, tokens);
    m_tokenCacheOrder.append(normalText);
    while (m_tokenCacheOrder.size() > kTokenCacheCapacity)
        m_tokenCache.remove(m_tokenCacheOrder.takeFirst());
    return tokens;
}

NLPIntentMatcher::Prefilter NLPIntentMatcher::prefilter(const QString &text, double threshold)
{
    const Snapshot state = snapshot();
    Prefilter filter;
    filter.m_threshold = threshold;
    if (!state.initialized) {
        filter.m_passAll = true;
        return filter;
    }
    filter.m_dictionaries = state.dictionaries;
    filter.m_text = normalForm(text);
    const TokenSet tokens = tokenizeWith(filter.m_text, state);
    filter.m_tokenCount = int(tokens.size());
    filter.m_hasCoreWords = !state.dictionaries.coreWords.isEmpty();
    // A contained phrase of two or more characters is made of the text's pairs.
    addPairs(filter.m_text, filter.m_pairs);
    const auto addSource = [&filter](const QString &source) {
        filter.m_sources << source;
        if (source.size() == 1)
            filter.m_singles.push_back(source.at(0).unicode());
        else
            addPairs(source, filter.m_pairs);
    };
    // A shared token comes from a part of the phrase that is either a token
    // of the text itself or a synonym key that stands for one.
    for (const QString &token : tokens) {
        addSource(token);
        filter.m_textHasCoreWords = filter.m_textHasCoreWords || state.dictionaries.coreWords.contains(token);
    }
    const QMap<QString, QString> &synonyms = state.dictionaries.synonyms;
    for (auto it = synonyms.cbegin(); it != synonyms.cend(); ++it) {
        if (tokens.contains(it.value()))
            addSource(it.key());
    }
    std::sort(filter.m_pairs.begin(), filter.m_pairs.end());
    filter.m_pairs.erase(std::unique(filter.m_pairs.begin(), filter.m_pairs.end()), filter.m_pairs.end());
    std::sort(filter.m_singles.begin(), filter.m_singles.end());
    filter.m_pairBits.assign(kPairBits / 64, 0);
    for (const quint32 key : filter.m_pairs)
        setBit(filter.m_pairBits, pairBit(key));
    filter.m_singleBits.assign(65536 / 64, 0);
    for (const char16_t c : filter.m_singles)
        setBit(filter.m_singleBits, c);
    return filter;
}

bool NLPIntentMatcher::Prefilter::sharesPair(const QString &keywords) const
{
    // The phrases' normal forms, read on the fly: characters outside the
    // normal form are skipped, separators end a phrase.
    if (m_pairBits.empty() || m_singleBits.empty())
        return true;  // not built: leave it to the bound
    char16_t previous = 0;
    for (const QChar c : keywords) {
        const char16_t u = c.unicode();
        if (Global::isTagSeparator(c)) {
            previous = 0;
            continue;
        }
        if (!isNormalFormChar(u))
            continue;
        const char16_t current = upper(u);
        if (testBit(m_singleBits, current))
            return true;
        if (previous) {
            const quint32 key = pairKey(previous, current);
            if (testBit(m_pairBits, pairBit(key)) && std::binary_search(m_pairs.begin(), m_pairs.end(), key))
                return true;
        }
        previous = current;
    }
    return false;
}

// The highest score the normal-form phrase can reach against the text, from
// what scoring it would find without tokenising it: the tokens it shares
// with the text are at most the sources (text tokens, synonym keys for them)
// it contains, each giving one, so the token Jaccard is at most that count
// over the text's token count; the core-word Jaccard is at most 1; the
// bonus is the containment weight or, with a shared token, at most 0.24.
double NLPIntentMatcher::Prefilter::phraseBound(const QString &phrase) const
{
    double bonus = 0.0;
    if (m_text.contains(phrase)) {
        bonus = containmentWeight(phrase, m_dictionaries);
        if (bonus >= 1.0)
            return 1.0;
    }
    int sources = 0;
    for (const QString &source : m_sources)
        sources += phrase.contains(source) ? 1 : 0;
    if (sources == 0 && bonus == 0.0)
        return kUnsharedCeiling;  // nothing shared, not contained: 0.308 * S at most
    if (sources > 0 && bonus == 0.0)
        bonus = 0.24;
    const double J = m_tokenCount > 0 ? std::min(1.0, double(sources) / double(m_tokenCount)) : 0.0;
    const double S = charsim::similarity(m_text, phrase);
    double base = 0.692 * J + 0.308 * S;
    if (m_hasCoreWords && m_textHasCoreWords)
        base = std::max(base, 0.45 * J + 0.35 + 0.2 * S);
    return std::min(1.0, base + bonus);
}

bool NLPIntentMatcher::Prefilter::mayReach(const QString &keywords) const
{
    if (m_passAll)
        return true;
    if (m_threshold > kUnsharedCeiling && !sharesPair(keywords))
        return false;
    for (const QString &raw : Global::splitTags(keywords)) {
        const QString phrase = normalForm(raw);
        if (!phrase.isEmpty() && phraseBound(phrase) >= m_threshold)
            return true;
    }
    return false;
}

bool NLPIntentMatcher::Prefilter::mayReach(const QString &keywords, const PreparedKeywords &prepared, int index) const
{
    if (m_passAll)
        return true;
    if (!prepared.isUsable())
        return mayReach(keywords);
    if (m_threshold > kUnsharedCeiling && !sharesPair(keywords))
        return false;
    const PreparedKeywords::Text &text = prepared.m_texts[std::size_t(index)];
    for (quint32 p = text.phraseStart; p < text.phraseStart + text.phraseCount; ++p) {
        const QStringView normal = prepared.normal(prepared.m_phrases[p]);
        if (phraseBound(QString::fromRawData(reinterpret_cast<const QChar *>(normal.utf16()), normal.size()))
            >= m_threshold)
            return true;
    }
    return false;
}

double NLPIntentMatcher::matchScore(const QString &text, const QString &keywords, QString *explanation)
{
    const Snapshot state = snapshot();
    const Dictionaries &dictionaries = state.dictionaries;
    const QString normalText = normalForm(text);
    const QStringList phrases = Global::splitTags(keywords);
    double best = 0.0;
    QString why = QStringLiteral("no_phrase");
    const auto finish = [&](double score) {
        if (explanation)
            *explanation = QStringLiteral("%1 final=%2").arg(why, fixed2(score));
        return score;
    };

    if (!state.initialized) {
        for (const QString &raw : phrases) {
            const QString phrase = normalForm(raw);
            if (phrase.isEmpty() || !normalText.contains(phrase))
                continue;
            const double weight = containmentWeight(phrase, dictionaries);
            if (weight >= 1.0) {
                if (explanation)
                    *explanation = QStringLiteral("fallback_direct_contains phrase=\"%1\"").arg(phrase);
                return 1.0;
            }
            if (weight > best) {
                best = weight;
                if (explanation)
                    why = QStringLiteral("fallback_contains phrase=\"%1\" bonus=%2").arg(phrase, fixed2(weight));
            }
        }
        return finish(best);
    }

    const TokenSet tokensA = tokenizeWith(normalText, state);
    const bool negA = containsNegation(normalText);
    const bool useCoreWords = !dictionaries.coreWords.isEmpty();
    // The text's core words, worked out when a phrase first has any.
    TokenSet coreA;
    bool coreAKnown = false;

    for (const QString &raw : phrases) {
        const QString phrase = normalForm(raw);
        if (phrase.isEmpty())
            continue;
        const bool contained = normalText.contains(phrase);
        double bonus = 0.0;
        if (contained) {
            const double weight = containmentWeight(phrase, dictionaries);
            if (weight >= 1.0) {
                if (explanation)
                    *explanation = QStringLiteral("direct_contains phrase=\"%1\"").arg(phrase);
                return 1.0;
            }
            bonus = weight;
        }
        const TokenSet tokensB = tokenizeWith(phrase, state);
        if (tokensB.isEmpty())
            continue;
        const double S = charSimilarity(normalText, phrase);

        // One pass over the phrase's tokens: the intersection with the text,
        // the shared tokens of two or more characters, the phrase's core words.
        PhraseMeasure m;
        m.tokenCount = tokensB.size();
        for (const QString &token : tokensB) {
            const bool common = tokensA.contains(token);
            if (common) {
                ++m.common;
                if (token.size() >= 2) {
                    ++m.shared;
                    m.maxSharedLen = std::max(m.maxSharedLen, token.size());
                }
            }
            if (useCoreWords && dictionaries.coreWords.contains(token)) {
                ++m.coreCount;
                m.coreCommon += common ? 1 : 0;
            }
        }
        if ((m.coreCount > 0 || explanation) && !coreAKnown) {
            for (const QString &token : tokensA) {
                if (dictionaries.coreWords.contains(token))
                    coreA.insert(token);
            }
            coreAKnown = true;
        }
        const PhraseScore scored = phraseScore(m, tokensA.size(), coreA.size(), useCoreWords, S, contained, bonus,
                                               negA != containsNegation(phrase));
        const double score = scored.score;
        const double J = scored.J;
        const int shared = m.shared;
        const qsizetype maxSharedLen = m.maxSharedLen;
        const bool negationPenalty = scored.negationPenalty;
        bonus = scored.bonus;
        const qsizetype coreBSize = m.coreCount;

        if (score > best) {
            best = score;
            if (explanation) {
                why = QStringLiteral("phrase=\"%1\" score=%2 jaccard=%3 char=%4 bonus=%5 shared=%6 maxSharedLen=%7 "
                                     "negPenalty=%8 coreA=%9")
                          .arg(phrase, fixed2(score), fixed2(J), fixed2(S), fixed2(bonus), QString::number(shared),
                               QString::number(maxSharedLen), negationPenalty ? QStringLiteral("yes") : QStringLiteral("no"),
                               QString::number(coreA.size()))
                    + QStringLiteral(" coreB=") + QString::number(coreBSize);
            }
        }
    }
    return finish(best);
}

NLPIntentMatcher::PhraseScore NLPIntentMatcher::phraseScore(const PhraseMeasure &m, qsizetype textTokens,
                                                            qsizetype textCore, bool useCoreWords, double S,
                                                            bool contained, double bonus, bool negationDiffers)
{
    PhraseScore out;
    const double J = textTokens == 0 ? 0.0 : double(m.common) / double(textTokens + m.tokenCount - m.common);
    double base = 0.0;
    if (!useCoreWords || m.coreCount == 0)
        base = 0.692 * J + 0.308 * S;
    else if (textCore > 0)
        base = 0.45 * J + 0.35 * (double(m.coreCommon) / double(textCore + m.coreCount - m.coreCommon)) + 0.2 * S;

    if (!contained && m.shared > 0) {
        if (m.maxSharedLen >= 4)
            bonus = 0.24;
        else if (m.maxSharedLen == 3)
            bonus = 0.18;
        else
            bonus = m.shared >= 2 ? 0.16 : 0.10;
    }

    out.negationPenalty = m.shared > 0 && negationDiffers;
    if (out.negationPenalty) {
        base -= 0.28;
        bonus *= 0.4;
        out.score = base > 0.0 ? std::min(1.0, base + bonus) : bonus;
    } else {
        out.score = std::min(1.0, base + bonus);
    }
    out.J = J;
    out.bonus = bonus;
    return out;
}

quint64 NLPIntentMatcher::generation() const
{
    QMutexLocker lock(&m_mutex);
    return m_generation;
}

NLPIntentMatcher::PreparedKeywords NLPIntentMatcher::prepareKeywords() const
{
    PreparedKeywords prepared;
    prepared.m_state = snapshot();
    return prepared;
}

void NLPIntentMatcher::PreparedKeywords::reuse(const PreparedKeywords *previous)
{
    if (!previous || !m_texts.empty() || !previous->m_state.initialized || !m_state.initialized
        || previous->m_state.generation != m_state.generation)
        return;
    // The same token numbers as previous, so that its phrases' numbers hold here.
    m_numbers = previous->m_numbers;
    m_tokenLengths = previous->m_tokenLengths;
    m_coreTokens = previous->m_coreTokens;
    m_previous = previous;
}

bool NLPIntentMatcher::PreparedKeywords::addUnchanged(int index)
{
    if (!m_previous)
        return false;
    const Text &before = m_previous->m_texts[std::size_t(index)];
    Text text;
    text.phraseStart = quint32(m_phrases.size());
    text.phraseCount = before.phraseCount;
    text.tagCount = before.tagCount;
    for (quint32 p = before.phraseStart; p < before.phraseStart + before.phraseCount; ++p) {
        Phrase phrase = m_previous->m_phrases[p];
        const auto normals = m_previous->m_normals.begin() + phrase.normalStart;
        const auto tokens = m_previous->m_tokens.begin() + phrase.tokenStart;
        phrase.normalStart = quint32(m_normals.size());
        phrase.tokenStart = quint32(m_tokens.size());
        m_normals.insert(m_normals.end(), normals, normals + phrase.normalLength);
        m_tokens.insert(m_tokens.end(), tokens, tokens + phrase.tokenCount);
        m_phrases.push_back(phrase);
    }
    m_texts.push_back(text);
    return true;
}

void NLPIntentMatcher::PreparedKeywords::add(const QString &keywords)
{
    Text text;
    text.phraseStart = quint32(m_phrases.size());
    const QStringList tags = Global::splitTags(keywords);
    text.tagCount = int(tags.size());
    if (m_state.initialized) {
        const bool useCoreWords = !m_state.dictionaries.coreWords.isEmpty();
        for (const QString &raw : tags) {
            const QString normal = normalForm(raw);
            if (normal.isEmpty())
                continue;
            Phrase phrase;
            phrase.normalStart = quint32(m_normals.size());
            phrase.normalLength = quint32(normal.size());
            phrase.tokenStart = quint32(m_tokens.size());
            phrase.negation = containsNegation(normal);
            const char16_t *chars = reinterpret_cast<const char16_t *>(normal.utf16());
            m_normals.insert(m_normals.end(), chars, chars + normal.size());
            // The same phrase seen before: its tokens again.
            if (m_previous && m_previousSeen.isEmpty()) {
                m_previousSeen.reserve(qsizetype(m_previous->m_phrases.size()));
                for (quint32 p = 0; p < quint32(m_previous->m_phrases.size()); ++p)
                    m_previousSeen.insert(m_previous->normal(m_previous->m_phrases[p]), p);
            }
            const auto seen = m_seen.constFind(normal);
            const auto before = seen == m_seen.cend() && m_previous ? m_previousSeen.constFind(normal)
                                                                    : m_previousSeen.cend();
            if (seen != m_seen.cend()) {
                const Phrase &same = m_phrases[*seen];
                for (quint32 t = 0; t < same.tokenCount; ++t)
                    m_tokens.push_back(m_tokens[same.tokenStart + t]);
            } else if (before != m_previousSeen.cend()) {
                const Phrase &same = m_previous->m_phrases[*before];
                m_tokens.insert(m_tokens.end(), m_previous->m_tokens.begin() + same.tokenStart,
                                m_previous->m_tokens.begin() + same.tokenStart + same.tokenCount);
            } else {
                const TokenSet tokens = computeTokens(normal, m_state);
                for (const QString &token : tokens) {
                    auto it = m_numbers.constFind(token);
                    if (it == m_numbers.cend()) {
                        it = m_numbers.insert(token, quint32(m_tokenLengths.size()));
                        m_tokenLengths.push_back(quint32(token.size()));
                        m_coreTokens.push_back(useCoreWords && m_state.dictionaries.coreWords.contains(token));
                    }
                    m_tokens.push_back(*it);
                }
            }
            phrase.tokenCount = quint32(m_tokens.size()) - phrase.tokenStart;
            if (seen == m_seen.cend())
                m_seen.insert(normal, quint32(m_phrases.size()));
            m_phrases.push_back(phrase);
        }
    }
    text.phraseCount = quint32(m_phrases.size()) - text.phraseStart;
    m_texts.push_back(text);
}

void NLPIntentMatcher::PreparedKeywords::finish()
{
    m_seen = {};
    m_previousSeen = {};
    m_previous = nullptr;
    m_texts.shrink_to_fit();
    m_phrases.shrink_to_fit();
    m_normals.shrink_to_fit();
    m_tokens.shrink_to_fit();
    m_tokenLengths.shrink_to_fit();
    m_coreTokens.shrink_to_fit();
}

NLPIntentMatcher::Message NLPIntentMatcher::message(const QString &text)
{
    Message m;
    m.state = snapshot();
    m.text = normalForm(text);
    m.tokens = tokenizeWith(m.text, m.state);
    m.negation = containsNegation(m.text);
    for (const QString &token : std::as_const(m.tokens))
        m.coreCount += m.state.dictionaries.coreWords.contains(token) ? 1 : 0;
    return m;
}

NLPIntentMatcher::Scorer NLPIntentMatcher::scorer(const Message &message, const PreparedKeywords &keywords)
{
    Scorer s;
    s.m_keywords = &keywords;
    s.m_valid = message.state.initialized && keywords.m_state.initialized
        && message.state.generation == keywords.m_state.generation;
    if (!s.m_valid)
        return s;
    s.m_text = message.text;
    s.m_tokenCount = message.tokens.size();
    s.m_coreCount = message.coreCount;
    s.m_negation = message.negation;
    for (const QString &token : message.tokens) {
        const auto it = keywords.m_numbers.constFind(token);
        if (it != keywords.m_numbers.cend())
            s.m_present.push_back(*it);
    }
    std::sort(s.m_present.begin(), s.m_present.end());
    return s;
}

// As matchScore() scores each phrase, with the tokens kept.
double NLPIntentMatcher::Scorer::score(int index) const
{
    const PreparedKeywords &k = *m_keywords;
    const PreparedKeywords::Text &text = k.m_texts[std::size_t(index)];
    const Dictionaries &dictionaries = k.m_state.dictionaries;
    const bool useCoreWords = !dictionaries.coreWords.isEmpty();
    double best = 0.0;
    for (quint32 p = text.phraseStart; p < text.phraseStart + text.phraseCount; ++p) {
        const PreparedKeywords::Phrase &phrase = k.m_phrases[p];
        const QStringView normal = k.normal(phrase);
        const bool contained = QStringView(m_text).contains(normal);
        double bonus = 0.0;
        if (contained) {
            const double weight =
                containmentWeight(QString::fromRawData(reinterpret_cast<const QChar *>(normal.utf16()), normal.size()),
                                  dictionaries);
            if (weight >= 1.0)
                return 1.0;
            bonus = weight;
        }
        if (phrase.tokenCount == 0)
            continue;
        const double S = charsim::similarity(
            m_text, QString::fromRawData(reinterpret_cast<const QChar *>(normal.utf16()), normal.size()));

        PhraseMeasure m;
        m.tokenCount = qsizetype(phrase.tokenCount);
        for (quint32 t = phrase.tokenStart; t < phrase.tokenStart + phrase.tokenCount; ++t) {
            const quint32 number = k.m_tokens[t];
            const bool common = std::binary_search(m_present.begin(), m_present.end(), number);
            if (common) {
                ++m.common;
                const qsizetype length = qsizetype(k.m_tokenLengths[number]);
                if (length >= 2) {
                    ++m.shared;
                    m.maxSharedLen = std::max(m.maxSharedLen, length);
                }
            }
            if (k.m_coreTokens[number]) {
                ++m.coreCount;
                m.coreCommon += common ? 1 : 0;
            }
        }
        const PhraseScore scored =
            phraseScore(m, m_tokenCount, m_coreCount, useCoreWords, S, contained, bonus, m_negation != phrase.negation);
        best = std::max(best, scored.score);
    }
    return best;
}
