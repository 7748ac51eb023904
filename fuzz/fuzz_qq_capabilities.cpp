// The QQ capability file as the auto-reply handler reads it back: a record
// read must survive being written and read again unchanged. Input: the
// file's bytes.

#include "autoreply/QQCapabilityCache.h"
#include "support/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init();
    const std::optional<QQCapabilityRecord> record = QQCapabilityCache::parse(fuzzsupport::bytes(data, size));
    if (!record)
        return 0;
    const std::optional<QQCapabilityRecord> again = QQCapabilityCache::parse(QQCapabilityCache::serialize(*record));
    if (!again || again->exePath != record->exePath || again->processName != record->processName
        || again->exeModifiedMs != record->exeModifiedMs || again->detectedAt != record->detectedAt
        || again->unreadKnown != record->unreadKnown || again->unreadAvailable != record->unreadAvailable
        || again->chatKnown != record->chatKnown || again->chatAvailable != record->chatAvailable)
        std::abort();
    return 0;
}
