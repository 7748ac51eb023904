#pragma once

// The offline intent matcher: how well a customer's message matches the
// keyword phrases ("customer phrasings") of one reply script, as a score from
// 0.0 to 1.0.
//
// Texts are compared in their normal form (A-Z, 0-9 and the ideographs
// U+4E00..U+9FFF, upper-cased) as token sets built from four sources: runs of
// Latin letters and digits, the words of the system's word segmenter
// (platform Text service; words of a single ideograph left out), every 2- and
// 3-character slice of each ideograph run, and the known business phrases
// found in the text. Every token goes through the synonym dictionary once.
// Token sets live in a first-in-first-out cache of 512 texts.
//
// One process-wide instance (instance()); tests build their own. Any thread
// may call any operation: the mutex guards only the dictionaries, the cache
// and the flags, so the tokenising and scoring of one call run unlocked and
// several threads score at the same time.

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

class NLPIntentMatcher : public QObject
{
    Q_OBJECT

public:
    using TokenSet = QSet<QString>;

private:
    // Immutable once built; shared by value with every running call.
    struct Dictionaries
    {
        QMap<QString, QString> synonyms;
        QSet<QString> coreWords;
        QSet<QString> strictShortPhrases;
        QStringList businessPhrases;  // sorted, each of two or more characters
    };
    struct Snapshot
    {
        Dictionaries dictionaries;
        bool initialized = false;
        bool segmenterAvailable = false;
        quint64 generation = 0;
    };

public:
    static constexpr int kTokenCacheCapacity = 512;

    NLPIntentMatcher();
    ~NLPIntentMatcher() override;

    static NLPIntentMatcher *instance();

    // First call only: empties the token cache, decides once whether the word
    // segmenter may be used (the platform's apartment step on this thread)
    // and logs the token sources. Always true.
    bool initialize();
    bool isInitialized() const;
    bool segmenterAvailable() const;

    // Replaces the dictionaries, derives the business phrases and empties the
    // token cache. Allowed before and after initialize().
    void setDictionaries(const QMap<QString, QString> &synonyms, const QSet<QString> &coreWords,
                         const QSet<QString> &strictShortPhrases);

    // The best score any phrase of keywords (split at commas, full-width
    // commas and line breaks) reaches against text. explanation, when given,
    // receives a one-line diagnostic. Before initialize() only literal
    // containment counts.
    double matchScore(const QString &text, const QString &keywords, QString *explanation = nullptr);

    class PreparedKeywords;

    // A quick and exact test for scoring one message against many keyword
    // texts: false only when no phrase of the keywords can reach the
    // threshold. First, without allocating, whether any phrase holds a
    // character pair of the message, of one of its tokens or of a synonym
    // standing for one: a phrase that shares no token with the message and
    // does not occur in it scores at most 0.308. Then, per phrase, a bound
    // of its score from the character similarity, the number of the
    // message's tokens (and synonyms of them) found in the phrase and its
    // containment. Built once per message; assumes the dictionaries do not
    // change meanwhile.
    class Prefilter
    {
    public:
        bool mayReach(const QString &keywords) const;
        // The same for text index of prepared, whose phrases' normal forms
        // are kept (keywords is that text).
        bool mayReach(const QString &keywords, const PreparedKeywords &prepared, int index) const;

    private:
        friend class NLPIntentMatcher;
        bool sharesPair(const QString &keywords) const;
        double phraseBound(const QString &phrase) const;

        bool m_passAll = false;                 // before initialize(): containment only, no bound here
        double m_threshold = 0.0;
        std::vector<quint32> m_pairs;           // sorted character pairs
        std::vector<char16_t> m_singles;        // sorted one-character tokens
        // One bit per hash of the pairs and per the one-character tokens: a
        // clear bit rules a character out without a search.
        std::vector<quint64> m_pairBits;
        std::vector<quint64> m_singleBits;
        QString m_text;                         // normal form of the message
        QStringList m_sources;                  // the message's tokens and the synonym keys standing for them
        int m_tokenCount = 0;
        bool m_hasCoreWords = false;            // the dictionaries have core words
        bool m_textHasCoreWords = false;
        Dictionaries m_dictionaries;
    };
    // No phrase sharing no token with the message and not occurring in it scores above this.
    static constexpr double kUnsharedCeiling = 0.308;
    Prefilter prefilter(const QString &text, double threshold);

    // Keyword texts tokenised once, so that many messages are scored against
    // them without tokenising a phrase again: per phrase its normal form, its
    // tokens (as numbers, each naming one token text of this set) and
    // whether it holds a negation. Built with the dictionaries of one moment
    // (generation()); scoring it against a message tokenised with other
    // dictionaries is refused (Scorer::isValid()).
    class PreparedKeywords
    {
    public:
        // Appends the phrases of one keyword text; its index is size() - 1.
        // A phrase met before in this set, or in the one given to reuse(),
        // takes the tokens found then.
        void add(const QString &keywords);
        // Takes the tokens of previous's phrases (a set of the same rows
        // read before, with the same dictionaries; it must live until
        // finish()) instead of tokenising them again.
        void reuse(const PreparedKeywords *previous);
        // Appends text index of the set given to reuse() as it was there
        // (the same keyword text); false when none was given.
        bool addUnchanged(int index);
        int size() const { return int(m_texts.size()); }
        // The number of tags of text index (as Global::splitTags counts them).
        int tagCount(int index) const { return m_texts[std::size_t(index)].tagCount; }
        quint64 generation() const { return m_state.generation; }
        bool isUsable() const { return m_state.initialized; }
        // Frees what only adding needs and the spare capacity.
        void finish();

    private:
        friend class NLPIntentMatcher;
        friend class Prefilter;
        struct Phrase
        {
            quint32 normalStart = 0;
            quint32 normalLength = 0;
            quint32 tokenStart = 0;
            quint32 tokenCount = 0;
            bool negation = false;
        };
        struct Text
        {
            quint32 phraseStart = 0;
            quint32 phraseCount = 0;
            int tagCount = 0;
        };
        QStringView normal(const Phrase &phrase) const
        {
            return QStringView(m_normals.data() + phrase.normalStart, qsizetype(phrase.normalLength));
        }

        Snapshot m_state;
        std::vector<Text> m_texts;
        std::vector<Phrase> m_phrases;
        std::vector<char16_t> m_normals;
        std::vector<quint32> m_tokens;        // numbers of the phrases' tokens
        QHash<QString, quint32> m_numbers;    // token text -> number
        std::vector<quint32> m_tokenLengths;  // by number
        std::vector<bool> m_coreTokens;       // by number
        // While adding: the phrases met, by normal form, here and in the set
        // reused.
        QHash<QString, quint32> m_seen;
        const PreparedKeywords *m_previous = nullptr;
        QHash<QStringView, quint32> m_previousSeen;
    };
    PreparedKeywords prepareKeywords() const;
    quint64 generation() const;

    // One message, tokenised once, scored against prepared keyword texts.
    // Scores equal matchScore(message, keywords) to the last bit.
    class Scorer
    {
    public:
        // Valid only when the message and the keywords were tokenised with
        // the same dictionaries.
        bool isValid() const { return m_valid; }
        double score(int index) const;

    private:
        friend class NLPIntentMatcher;
        const PreparedKeywords *m_keywords = nullptr;
        bool m_valid = false;
        QString m_text;
        qsizetype m_tokenCount = 0;
        qsizetype m_coreCount = 0;
        bool m_negation = false;
        std::vector<quint32> m_present;  // sorted numbers of the message's tokens the keywords know
    };
    // What a Scorer needs of the message; built once per message.
    struct Message
    {
        Snapshot state;
        QString text;  // normal form
        TokenSet tokens;
        qsizetype coreCount = 0;
        bool negation = false;
    };
    Message message(const QString &text);
    static Scorer scorer(const Message &message, const PreparedKeywords &keywords);

    // The token set of a normal-form text (through the cache); empty before
    // initialize() and for the empty text.
    TokenSet tokenize(const QString &normalText);
    // The cached texts, oldest first.
    QStringList cachedTexts() const;

    static QString normalForm(const QString &text);
    static double charSimilarity(const QString &a, const QString &b);
    static double jaccard(const TokenSet &a, const TokenSet &b);
    static bool containsNegation(const QString &text);
    // The language tags the segmenter is tried with, for a system locale name
    // such as "zh_CN": that locale, then zh-CN, then en-US, without repeats.
    static QStringList segmenterLanguageTags(const QString &systemLocaleName);

private:
    Snapshot snapshot() const;
    TokenSet tokenizeWith(const QString &normalText, const Snapshot &state);
    static TokenSet computeTokens(const QString &normalText, const Snapshot &state);
    static void addSegmenterWords(const QString &normalText, TokenSet &tokens, const Dictionaries &dictionaries);
    static void addToken(TokenSet &tokens, const QString &candidate, const Dictionaries &dictionaries);
    static bool isDictionaryToken(const QString &phrase, const Dictionaries &dictionaries);
    static double containmentWeight(const QString &phrase, const Dictionaries &dictionaries);
    // What one phrase shares with the text, gathered over its tokens.
    struct PhraseMeasure
    {
        int common = 0;              // tokens the text has too
        int shared = 0;              // of which of two or more characters
        qsizetype maxSharedLen = 0;
        qsizetype tokenCount = 0;
        qsizetype coreCount = 0;     // core words among the phrase's tokens
        int coreCommon = 0;          // of which the text has
    };
    struct PhraseScore
    {
        double score = 0.0;
        double J = 0.0;
        double bonus = 0.0;
        bool negationPenalty = false;
    };
    // The score of one phrase (of containment bonus bonus, 0 when not
    // contained) from its measure, against a text of textTokens tokens, of
    // which textCore core words.
    static PhraseScore phraseScore(const PhraseMeasure &m, qsizetype textTokens, qsizetype textCore, bool useCoreWords,
                                   double S, bool contained, double bonus, bool negationDiffers);

    mutable QMutex m_mutex;
    Dictionaries m_dictionaries;
    QHash<QString, TokenSet> m_tokenCache;
    QList<QString> m_tokenCacheOrder;
    quint64 m_generation = 0;  // bumped with every dictionary change
    bool m_initialized = false;
    bool m_segmenterAvailable = false;
};
