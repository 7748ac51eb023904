#pragma once

// Word segmentation by ICU's dictionary-based word break iterator, the Linux
// counterpart of the Windows Runtime words segmenter. No COM here: the
// apartment step always succeeds.

#include "platform/Platform.h"

#include <memory>

namespace tivra::platform {

class IcuText : public Text
{
public:
    IcuText();
    ~IcuText() override;

    Apartment ensureComApartment() override;
    // The word segments of text in order (blanks and punctuation left out);
    // nullopt when ICU has no word iterator for the tag.
    std::optional<QStringList> segmentWords(const QString &text, const QString &languageTag) override;

private:
    struct Iterators;  // one word iterator per language tag, cloned for each call
    std::unique_ptr<Iterators> m_iterators;
};

} // namespace tivra::platform
