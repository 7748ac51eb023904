// An xlsx workbook as the library import reads it: the package with its
// entry size limits, the workbook and relationship parts, shared and inline
// strings, styles (date formats), formulas and merged cells, and both script
// layouts and the phrase sheet on top.
// Input: the workbook file.

#include "importexport/XLSXImporter.h"
#include "storage/DatabaseManager.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init(fuzzsupport::App::Gui);
    static const bool store = fuzzsupport::openUserStore(fuzzsupport::kImportUserId);
    if (!store)
        abort();

    XLSXImporter importer(DatabaseManager::instance());
    QJsonArray categories, scripts, phrases;
    XLSXImporter::ImportRequest request;
    request.filePath = fuzzsupport::inputFile(fuzzsupport::bytes(data, size), QStringLiteral("xlsx"));
    request.categoriesOut = &categories;
    request.scriptsOut = &scripts;
    request.phrasesOut = &phrases;
    (void)importer.importFile(request);
    return 0;
}
