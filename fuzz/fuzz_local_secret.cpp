// Stored secrets as the settings file hands them back: the current "v4" form,
// the "v3" form and the untagged XOR form, whatever the file holds.
// Input: format NUL value.

#include "core/LocalSecret.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init();
    const QList<QByteArray> f = fuzzsupport::fields(fuzzsupport::bytes(data, size), 2);
    const QString format = QString::fromUtf8(f.at(0));
    const QString value = QString::fromUtf8(f.at(1));
    (void)decryptLocalSecret(value, format);
    (void)isCurrentLocalSecret(value, format);
    // The same value under each known tag, as a migrated file might hold it.
    for (const char *tag : {"v4", "v3", ""})
        (void)decryptLocalSecret(value, QString::fromLatin1(tag));
    return 0;
}
