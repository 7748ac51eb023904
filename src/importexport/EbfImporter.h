#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class DatabaseManager;

struct EbfImportOptions
{
    QString filePath;
    bool clearExisting = false;
    QJsonArray *cloudCategories = nullptr;
    QJsonArray *cloudScripts = nullptr;
    QStringList *imageFiles = nullptr;
};

struct EbfImportResult
{
    bool success = false;
    QString message;
    int categoriesImported = 0;
    int scriptsImported = 0;
    QStringList errors;
};

// Copies the library of another customer-service tool (an SQLite file with
// the tables word_class, word_list and optionally word_image) into the
// signed-in user's store. The file is opened read-only; pictures are taken
// only when they decode, and stored re-encoded in the user's image store;
// the rows are written in one transaction, so a failed run leaves the
// library as it was.
class EbfImporter
{
    Q_DECLARE_TR_FUNCTIONS(EbfImporter)

public:
    using ProgressCallback = std::function<void(int current, int total, const QString &text)>;

    static constexpr int kMaxRowsPerTable = 1000000;
    static constexpr int kMaxBase64Chars = 40 * 1024 * 1024;

    explicit EbfImporter(DatabaseManager *manager);

    void setProgressCallback(const ProgressCallback &callback);
    EbfImportResult importEbfFile(const EbfImportOptions &options);

    static bool validateEbfFile(const QString &filePath);
    static QJsonArray readCategories(const QSqlDatabase &ebf);
    static QJsonArray readScripts(const QSqlDatabase &ebf);
    static QJsonArray readImages(const QSqlDatabase &ebf);

    QJsonObject convertCategory(const QJsonObject &row, int number) const;
    QJsonObject convertScript(const QJsonObject &row, int number, int categoryNumber, int sortOrder);
    static int findCategoryNumber(const QString &parentSign, const QMap<QString, int> &categoryNumberBySign);

    // Pictures the last run refused (undecodable, too large).
    int refusedImages() const { return m_refusedImages; }

private:
    void report(int current, const QString &text);
    QString saveReference(const QString &reference);

    DatabaseManager *m_manager = nullptr;
    ProgressCallback m_progress;
    QMap<QString, int> m_categoryNumberBySign;
    QMap<QString, QString> m_imageDataByFileName;
    QMap<QString, QString> m_savedFileByImageReference;
    QStringList m_errors;
    int m_refusedImages = 0;
};
