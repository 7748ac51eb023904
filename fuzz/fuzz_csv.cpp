// The CSV form of the library import: one record cut into fields, and whole
// files in the program's own layout, the other tool's layout and the phrase
// section.
// Input: a mode byte (even: one record; odd: a file), then the text.

#include "importexport/XLSXImporter.h"
#include "storage/DatabaseManager.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init(fuzzsupport::App::Gui);
    static const bool store = fuzzsupport::openUserStore(fuzzsupport::kImportUserId);
    if (!store)
        abort();
    if (size == 0)
        return 0;

    const QByteArray text = fuzzsupport::bytes(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        (void)XLSXImporter::parseCSVLine(QString::fromUtf8(text));
        return 0;
    }
    XLSXImporter importer(DatabaseManager::instance());
    QJsonArray categories, scripts, phrases;
    XLSXImporter::ImportRequest request;
    request.filePath = fuzzsupport::inputFile(text, QStringLiteral("csv"));
    request.categoriesOut = &categories;
    request.scriptsOut = &scripts;
    request.phrasesOut = &phrases;
    (void)importer.importFile(request);
    return 0;
}
