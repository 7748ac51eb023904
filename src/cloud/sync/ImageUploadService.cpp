#include "cloud/sync/ImageUploadService.h"

#include "cloud/ApiManager.h"
#include "storage/ImageFileManager.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>
#include <optional>

namespace {

// Waits for the outcome of one request of the cloud client, or for the time
// limit. Timers and network replies go on during the wait; user input does
// not. Returns no outcome when the limit passed first; the request is then
// abandoned, and a reply that still arrives reaches nobody.
std::optional<ApiManager::Outcome> waitForOutcome(ApiManager *api, ApiManager::RequestId id, int limitMs)
{
    std::optional<ApiManager::Outcome> result;
    QEventLoop loop;
    if (!api->whenFinished(id, &loop, [&result, &loop](const ApiManager::Outcome &outcome) {
            result = outcome;
            loop.quit();
        }))
        return result;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(limitMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Given up: the request is stopped (or, when already sent, its reply is
    // no longer reported), so it cannot go on unseen.
    if (!result)
        api->abortRequest(id);
    return result;
}

// Marks the service busy for the span of one public operation.
class BusyScope {
public:
    explicit BusyScope(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~BusyScope() { m_flag = false; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    bool &m_flag;
};

} // namespace

ImageUploadService::ImageUploadService(QObject *parent)
    : QObject(parent)
{
}

ImageUploadService::~ImageUploadService() = default;

void ImageUploadService::setTimeScale(double scale)
{
    m_timeScale = scale > 0 ? scale : 1.0;
}

int ImageUploadService::scaled(int ms) const
{
    return qMax(1, int(std::lround(ms * m_timeScale)));
}

QString ImageUploadService::contentTypeFor(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (suffix == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    return QStringLiteral("image/jpeg");
}

bool ImageUploadService::isDeletableImageName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}\\.(jpg|png|webp)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(fileName).hasMatch();
}

void ImageUploadService::resetBatch()
{
    m_pendingImages.clear();
    m_uploadedImages.clear();
    m_totalCount = 0;
    m_uploadedCount = 0;
    m_completed = false;
    m_lastError.clear();
}

// ---------------------------------------------------------------- uploads

bool ImageUploadService::uploadSingleImage(const QString &fileName)
{
    if (m_busy) {
        m_lastError = tr("图片上传正在进行，请稍后重试");
        qWarning().noquote() << QStringLiteral("ImageUploadService::uploadSingleImage - 已有图片操作在等待中，拒绝重入");
        return false;
    }
    BusyScope busy(m_busy);
    return uploadOne(fileName);
}

bool ImageUploadService::uploadOne(const QString &fileName)
{
    auto fail = [this](const QString &error) {
        m_lastError = error;
        qCritical().noquote() << QStringLiteral("ImageUploadService::uploadSingleImage - ") + m_lastError;
        return false;
    };

    // Names come from scripts, which arrive from the cloud, teams, shares and
    // imports: only a bare stored name is read, never a path.
    if (!ImageFileManager::isStoredImageName(fileName))
        return fail(QStringLiteral("图片文件名格式不正确: %1").arg(fileName.left(120)));
    const QString path = ImageFileManager::instance()->resolveImagePath(fileName);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return fail(QStringLiteral("图片文件不存在: %1").arg(path.isEmpty() ? fileName : path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("无法读取图片文件: %1").arg(path));
    // The cloud refuses it; it is neither read nor sent.
    if (file.size() > picturebound::kMaxPictureBytes)
        return fail(QStringLiteral("图片文件过大，最大支持%1MB: %2")
                        .arg(picturebound::kMaxPictureBytes / (1024 * 1024))
                        .arg(fileName));
    const QByteArray data = file.read(picturebound::kMaxPictureBytes + 1);
    file.close();
    if (data.isEmpty())
        return fail(QStringLiteral("图片文件为空: %1").arg(path));
    if (data.size() > picturebound::kMaxPictureBytes)
        return fail(QStringLiteral("图片文件过大，最大支持%1MB: %2")
                        .arg(picturebound::kMaxPictureBytes / (1024 * 1024))
                        .arg(fileName));
    ApiManager *api = ApiManager::instance();
    if (!api)
        return fail(QStringLiteral("API管理器实例获取失败"));

    const ApiManager::RequestId id =
        api->uploadImage(ApiManager::UploadImage, QStringLiteral("image"), data, fileName, contentTypeFor(fileName));
    // A refused send reports through networkError only; the wait would end by
    // its time limit, so it ends at once with the same text.
    const std::optional<ApiManager::Outcome> outcome = id ? waitForOutcome(api, id, scaled(kUploadWaitMs))
                                                          : std::nullopt;
    if (!outcome) {
        qCritical().noquote() << QStringLiteral("ImageUploadService::uploadSingleImage - 图片上传超时!");
        m_lastError = QStringLiteral("图片上传超时");
        return false;
    }

    const bool transferred = outcome->networkError == QNetworkReply::NoError
                             && (outcome->httpStatus == 200 || outcome->httpStatus == 201);
    // A reply that carries an envelope must also say that the upload worked.
    const bool accepted = outcome->envelope.isEmpty() || outcome->code(0) == 1 || outcome->code(0) == 200;
    if (transferred && accepted)
        return true;

    QString error = outcome->error.trimmed();
    if (transferred && error.isEmpty())
        error = outcome->message().trimmed();
    qCritical().noquote() << QStringLiteral("ImageUploadService::uploadSingleImage - 图片上传失败，HTTP状态:")
                          << outcome->reportedStatus();
    qCritical().noquote() << QStringLiteral("  服务器错误:") << error;
    m_lastError = error.isEmpty() ? tr("图片上传失败，请稍后重试") : tr("图片上传失败：%1").arg(error);
    return false;
}

bool ImageUploadService::uploadList(const QStringList &names, QString *failedName)
{
    m_pendingImages = names;
    m_totalCount = int(names.size());
    // Progress counts the pictures done: 0 before the first one, so the
    // editor says a picture is on its way also when there is only one.
    if (!names.isEmpty())
        emit imageUploadProgress(0, m_totalCount, names.first());
    for (const QString &name : names) {
        if (!uploadOne(name)) {
            *failedName = name;
            return false;
        }
        m_uploadedImages.append(name);
        ++m_uploadedCount;
        emit imageUploadProgress(m_uploadedCount, m_totalCount, name);
    }
    m_completed = true;
    return true;
}

bool ImageUploadService::uploadScriptImages(const Script &script, const QStringList &imageFiles)
{
    Q_UNUSED(script)
    if (m_busy) {
        m_lastError = tr("图片上传正在进行，请稍后重试");
        qWarning().noquote() << QStringLiteral("ImageUploadService::uploadScriptImages - 已有图片操作在等待中，拒绝重入");
        return false;
    }
    BusyScope busy(m_busy);
    resetBatch();
    if (imageFiles.isEmpty())
        return true;
    QString failedName;
    if (!uploadList(imageFiles, &failedName)) {
        qCritical().noquote() << QStringLiteral("ImageUploadService::uploadScriptImages - 图片上传失败:") << failedName;
        qCritical().noquote() << QStringLiteral("  错误信息:") << m_lastError;
        emit imageUploadFailed(m_lastError);
        return false;
    }
    emit imageUploadCompleted();
    return true;
}

bool ImageUploadService::uploadScriptImages(const Script &script)
{
    return uploadScriptImages(script, script.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts));
}

// ---------------------------------------------------------------- deletes

bool ImageUploadService::deleteSingleImage(const QString &fileName)
{
    if (m_busy) {
        qWarning().noquote() << QStringLiteral("ImageUploadService::deleteSingleImage - 已有图片操作在等待中，拒绝重入");
        return false;
    }
    BusyScope busy(m_busy);
    return deleteOne(fileName);
}

bool ImageUploadService::deleteOne(const QString &fileName)
{
    if (!isDeletableImageName(fileName)) {
        qCritical().noquote() << QStringLiteral("ImageUploadService::deleteSingleImage - 文件名格式错误:") << fileName;
        qCritical().noquote() << QStringLiteral("  要求格式: [32位md5].[jpg|png|webp]");
        return false;
    }
    ApiManager *api = ApiManager::instance();
    if (!api) {
        qCritical().noquote() << QStringLiteral("ImageUploadService::deleteSingleImage - API管理器实例获取失败");
        return false;
    }
    const ApiManager::RequestId id =
        api->sendRequest(ApiManager::DeleteImage, ApiManager::Post, QJsonObject{{QStringLiteral("file_name"), fileName}});
    const std::optional<ApiManager::Outcome> outcome = id ? waitForOutcome(api, id, scaled(kDeleteWaitMs))
                                                          : std::nullopt;
    if (!outcome) {
        qCritical().noquote() << QStringLiteral("ImageUploadService::deleteSingleImage - 图片删除超时!");
        return false;
    }
    if (outcome->networkError == QNetworkReply::NoError && outcome->httpStatus == 200) {
        const int code = outcome->code(0);
        if (code == 1 || code == 200)
            return true;
        qCritical().noquote() << QStringLiteral("ImageUploadService::deleteSingleImage - 服务器返回错误:") << code
                              << outcome->envelope.value(QStringLiteral("msg")).toString();
        return false;
    }
    qCritical().noquote() << QStringLiteral("ImageUploadService::deleteSingleImage - 图片删除失败，HTTP状态:")
                          << outcome->reportedStatus();
    qCritical().noquote() << QStringLiteral("  服务器错误:") << outcome->error;
    return false;
}

bool ImageUploadService::deleteImages(const QStringList &fileNames)
{
    if (m_busy) {
        qWarning().noquote() << QStringLiteral("ImageUploadService::deleteImages - 已有图片操作在等待中，拒绝重入");
        return false;
    }
    BusyScope busy(m_busy);
    bool all = true;
    for (const QString &name : fileNames) {
        if (!deleteOne(name)) {
            qCritical().noquote() << QStringLiteral("ImageUploadService::deleteImages - 图片删除失败:") << name;
            all = false;
        }
    }
    return all;
}

// ---------------------------------------------------------------- combined

bool ImageUploadService::processScriptImageChanges(const QStringList &toUpload, const QStringList &toDelete)
{
    if (toUpload.isEmpty() && toDelete.isEmpty())
        return true;
    if (m_busy) {
        m_lastError = tr("图片上传正在进行，请稍后重试");
        qWarning().noquote()
            << QStringLiteral("ImageUploadService::processScriptImageChanges - 已有图片操作在等待中，拒绝重入");
        return false;
    }
    BusyScope busy(m_busy);

    if (!toDelete.isEmpty()) {
        bool deleted = true;
        for (const QString &name : toDelete) {
            if (!deleteOne(name)) {
                qCritical().noquote() << QStringLiteral("ImageUploadService::deleteImages - 图片删除失败:") << name;
                deleted = false;
            }
        }
        if (!deleted) {
            qCritical().noquote()
                << QStringLiteral("ImageUploadService::processScriptImageChanges - 【阶段1】云端图片删除失败!");
            return false;
        }
        if (!ImageFileManager::instance()->deleteImages(toDelete)) {
            qCritical().noquote()
                << QStringLiteral("ImageUploadService::processScriptImageChanges - 【阶段2】本地图片删除失败!");
            qWarning().noquote() << QStringLiteral(
                "ImageUploadService::processScriptImageChanges - 本地图片删除失败，但云端已删除，继续处理");
        }
    }
    if (toUpload.isEmpty())
        return true;

    resetBatch();
    QString failedName;
    if (!uploadList(toUpload, &failedName)) {
        qCritical().noquote() << QStringLiteral("ImageUploadService::processScriptImageChanges - 【阶段3】图片上传失败:")
                              << failedName;
        qCritical().noquote() << QStringLiteral("  已删除的图片无法回滚，但上传失败需要停止");
        return false;
    }
    return true;
}

void ImageUploadService::cleanupAfterScriptSaveFailed()
{
    if (!m_uploadedImages.isEmpty())
        qCritical().noquote()
            << QStringLiteral("ImageUploadService::cleanupAfterScriptSaveFailed - 记录事务失败时已上传的图片...")
            << m_uploadedImages.size();
}
