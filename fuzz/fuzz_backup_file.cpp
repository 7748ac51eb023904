// The program's own backup file (an SQLite database opened read-only): its
// tables read into import records and its pictures restored into the user's
// image store.
// Input: the database file.

#include "importexport/TivraBackupHandler.h"
#include "storage/DatabaseManager.h"
#include "support/FuzzSupport.h"

#include <QDebug>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::beginImportRun();

    QJsonArray categories, scripts, phrases;
    QStringList images;
    TivraBackupHandler handler(DatabaseManager::instance());
    TivraBackupHandler::ImportOptions options;
    options.filePath = fuzzsupport::inputFile(fuzzsupport::bytes(data, size), QStringLiteral("db"));
    options.categoriesOut = &categories;
    options.scriptsOut = &scripts;
    options.phrasesOut = &phrases;
    options.importedImagesOut = &images;
    const BackupOperationResult r = handler.importBackup(options);
    if (qEnvironmentVariableIsSet("TIVRA_FUZZ_LOG"))
        qInfo() << r.success << r.message << r.errors << categories.size() << scripts.size() << images;
    return 0;
}
