#include <QtGlobal>

#if !defined(Q_OS_WIN) // the Linux backend; Windows builds use win32/

#include "platform/linux/IcuText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QHash>
#include <QMutex>

namespace tivra::platform {

struct IcuText::Iterators
{
    // A private copy of the tag's iterator (iterators are not thread-safe),
    // cloned from the one kept per tag; null when the tag is unusable.
    std::unique_ptr<icu::BreakIterator> iteratorFor(const QString &languageTag);

    QMutex lock;
    QHash<QString, std::shared_ptr<icu::BreakIterator>> prototypes;  // null value: the tag failed
};

IcuText::IcuText()
    : m_iterators(std::make_unique<Iterators>())
{
}

IcuText::~IcuText() = default;

Text::Apartment IcuText::ensureComApartment()
{
    return {true, {}, false};
}

std::unique_ptr<icu::BreakIterator> IcuText::Iterators::iteratorFor(const QString &languageTag)
{
    QMutexLocker locker(&lock);
    auto it = prototypes.constFind(languageTag);
    if (it == prototypes.constEnd()) {
        UErrorCode status = U_ZERO_ERROR;
        const QByteArray tag = languageTag.toLatin1();
        const icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(tag.constData(), tag.size()), status);
        std::shared_ptr<icu::BreakIterator> prototype;
        if (U_SUCCESS(status) && !languageTag.isEmpty()) {
            prototype.reset(icu::BreakIterator::createWordInstance(locale, status));
            if (U_FAILURE(status))
                prototype.reset();
        }
        it = prototypes.insert(languageTag, prototype);
    }
    if (!*it)
        return nullptr;
    return std::unique_ptr<icu::BreakIterator>((*it)->clone());
}

std::optional<QStringList> IcuText::segmentWords(const QString &text, const QString &languageTag)
{
    // Each thread keeps its own copy per tag: iterators are not thread-safe,
    // and a copy made per call would cost more than the segmentation.
    thread_local QHash<const IcuText *, QHash<QString, std::shared_ptr<icu::BreakIterator>>> perThread;
    std::shared_ptr<icu::BreakIterator> &iterator = perThread[this][languageTag];
    if (!iterator) {
        iterator = m_iterators->iteratorFor(languageTag);
        if (!iterator) {
            perThread[this].remove(languageTag);
            return std::nullopt;
        }
    }
    const icu::UnicodeString source(false, reinterpret_cast<const char16_t *>(text.utf16()),
                                    static_cast<int32_t>(text.size()));
    iterator->setText(source);
    QStringList words;
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        if (iterator->getRuleStatus() == UBRK_WORD_NONE)
            continue;  // blanks and punctuation between words
        words << text.mid(start, end - start);
    }
    return words;
}

} // namespace tivra::platform

#endif // !Q_OS_WIN
