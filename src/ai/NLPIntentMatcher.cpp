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
    return Global::keepAlnumAndCjk(text).toUpper();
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
                                         const Dictionaries &dictionaries) const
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

NLPIntentMatcher::TokenSet NLPIntentMatcher::computeTokens(const QString &normalText, const Snapshot &state) const
{
    const Dictionaries &dictionaries = state.dictionaries;
    TokenSet tokens;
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
    TokenSet coreA;
    if (useCoreWords) {
        for (const QString &token : tokensA) {
            if (dictionaries.coreWords.contains(token))
                coreA.insert(token);
        }
    }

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
        const double J = jaccard(tokensA, tokensB);
        const double S = charSimilarity(normalText, phrase);

        TokenSet coreB;
        if (useCoreWords) {
            for (const QString &token : tokensB) {
                if (dictionaries.coreWords.contains(token))
                    coreB.insert(token);
            }
        }
        int shared = 0;
        qsizetype maxSharedLen = 0;
        for (const QString &token : tokensB) {
            if (token.size() >= 2 && tokensA.contains(token)) {
                ++shared;
                maxSharedLen = std::max(maxSharedLen, token.size());
            }
        }

        double base = 0.0;
        if (!useCoreWords || coreB.isEmpty())
            base = 0.692 * J + 0.308 * S;
        else if (!coreA.isEmpty())
            base = 0.45 * J + 0.35 * jaccard(coreA, coreB) + 0.2 * S;

        if (!contained && shared > 0) {
            if (maxSharedLen >= 4)
                bonus = 0.24;
            else if (maxSharedLen == 3)
                bonus = 0.18;
            else
                bonus = shared >= 2 ? 0.16 : 0.10;
        }

        const bool negationPenalty = shared > 0 && negA != containsNegation(phrase);
        double score = 0.0;
        if (negationPenalty) {
            base -= 0.28;
            bonus *= 0.4;
            score = base > 0.0 ? std::min(1.0, base + bonus) : bonus;
        } else {
            score = std::min(1.0, base + bonus);
        }

        if (score > best) {
            best = score;
            if (explanation) {
                why = QStringLiteral("phrase=\"%1\" score=%2 jaccard=%3 char=%4 bonus=%5 shared=%6 maxSharedLen=%7 "
                                     "negPenalty=%8 coreA=%9")
                          .arg(phrase, fixed2(score), fixed2(J), fixed2(S), fixed2(bonus), QString::number(shared),
                               QString::number(maxSharedLen), negationPenalty ? QStringLiteral("yes") : QStringLiteral("no"),
                               QString::number(coreA.size()))
                    + QStringLiteral(" coreB=") + QString::number(coreB.size());
            }
        }
    }
    return finish(best);
}
