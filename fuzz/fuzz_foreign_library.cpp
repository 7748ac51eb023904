// Another tool's library file (an SQLite database opened read-only): its
// category, script and picture tables converted and written into the user's
// store, replacing what the previous run wrote.
// Input: the database file.

#include "importexport/EbfImporter.h"
#include "storage/DatabaseManager.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::beginImportRun();

    QJsonArray categories, scripts;
    QStringList images;
    EbfImporter importer(DatabaseManager::instance());
    EbfImportOptions options;
    options.filePath = fuzzsupport::inputFile(fuzzsupport::bytes(data, size), QStringLiteral("ebf"));
    options.clearExisting = true;
    options.cloudCategories = &categories;
    options.cloudScripts = &scripts;
    options.imageFiles = &images;
    (void)importer.importEbfFile(options);
    return 0;
}
