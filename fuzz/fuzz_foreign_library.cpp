// Another tool's library file (an SQLite database opened read-only): its
// category, script and picture tables converted and written into the user's
// store, replacing what the previous run wrote.
// Input: the database file.

#include "importexport/EbfImporter.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "support/FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init(fuzzsupport::App::Gui);
    static const bool store = fuzzsupport::openUserStore(fuzzsupport::kImportUserId);
    if (!store)
        abort();
    static int runs = 0;
    if (++runs % 256 == 0) {   // saved pictures pile up otherwise
        QDir(ImageFileManager::instance()->getImageDirectory()).removeRecursively();
        ImageFileManager::instance()->ensureImageDirectoryExists();
    }
    QCoreApplication::processEvents();   // connections released by earlier runs leave the registry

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
