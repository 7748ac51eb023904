// The program's own backup file (an SQLite database opened read-only): its
// tables read into import records and its pictures restored into the user's
// image store.
// Input: the database file.

#include "importexport/TivraBackupHandler.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "support/FuzzSupport.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init(fuzzsupport::App::Gui);
    static const bool store = fuzzsupport::openUserStore(fuzzsupport::kImportUserId);
    if (!store)
        abort();
    static int runs = 0;
    if (++runs % 256 == 0) {   // restored pictures pile up otherwise
        QDir(ImageFileManager::instance()->getImageDirectory()).removeRecursively();
        ImageFileManager::instance()->ensureImageDirectoryExists();
    }
    QCoreApplication::processEvents();   // connections released by earlier runs leave the registry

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
