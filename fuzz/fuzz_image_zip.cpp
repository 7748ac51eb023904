// The ZIP batch of the image download, read in memory with the production
// entry checks, and its accepted pictures stored.
// Input: the requested names, one per line, NUL, the archive.

#include "cloud/sync/ImageDownloadService.h"
#include "support/FuzzSupport.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init(fuzzsupport::App::Gui);
    static const bool store = fuzzsupport::openUserStore(704);
    if (!store)
        abort();

    const QList<QByteArray> f = fuzzsupport::fields(fuzzsupport::bytes(data, size), 2);
    const QStringList requested = QString::fromUtf8(f.at(0)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ImageDownloadService service;
    ImageDownloadService::ArchiveContents contents;
    if (service.readArchive(f.at(1), requested, &contents))
        (void)service.processExtractedFiles(contents);
    return 0;
}
