#include "ui/update/UpdateManager.h"

#include "core/CustomMessageBox.h"
#include "platform/Platform.h"


#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QJsonObject>
#include <QJsonValue>
#include <QMessageBox>
#include <QSettings>

#include <mutex>

namespace {

const QString kLastCheckKey = QStringLiteral("update/last_check_at");
const QString kIgnoredVersionKey = QStringLiteral("update/ignored_version");
const QString kDeferUntilKey = QStringLiteral("update/defer_until");


void writeSetting(const QString &key, const QString &value)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                       QStringLiteral("settings"));
    settings.setValue(key, value);
    settings.sync();
}

QString readSetting(const QString &key)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                       QStringLiteral("settings"));
    return settings.value(key).toString();
}

UpdateManager *&singleton()
{
    static UpdateManager *manager = nullptr;
    return manager;
}

} // namespace

UpdateManager *UpdateManager::instance()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<UpdateManager::UpdateInfo>("UpdateManager::UpdateInfo");
        singleton() = new UpdateManager(ApiManager::instance());
    });
    return singleton();
}

UpdateManager::UpdateManager(ApiManager *api, QObject *parent)
    : TrayUpdateCheck(parent)
    , m_api(api)
{
}

UpdateManager::~UpdateManager()
{
    if (singleton() == this)
        singleton() = nullptr;
}

ApiManager *UpdateManager::api() const
{
    return m_api ? m_api.data() : ApiManager::instance();
}

QString UpdateManager::currentVersion() const
{
    return m_currentVersion.isEmpty() ? QCoreApplication::applicationVersion() : m_currentVersion;
}

QDateTime UpdateManager::now() const
{
    return QDateTime::fromMSecsSinceEpoch(tivra::platform::current().clock().wallMs());
}

// ------------------------------------------------------------------ checks --

void UpdateManager::checkForUpdatesIfDue()
{
    if (isCheckDue() && !isDeferred())
        checkForUpdates(true);
}

void UpdateManager::checkForUpdates(bool recordCheckTime)
{
    ApiManager *client = api();
    if (!client) {
        emit checkFailed(tr("检查更新失败，请稍后重试"));
        return;
    }
    const ApiManager::RequestId id =
        client->sendRequest(ApiManager::AppInit, ApiManager::Get, QJsonObject(),
                            {{QStringLiteral("Accept"), QStringLiteral("application/json")}},
                            {{QStringLiteral("version"), currentVersion()}});
    // The reply of this request, not the next reply of the endpoint.
    if (id == 0 || !client->whenFinished(id, this, [this, recordCheckTime](const ApiManager::Outcome &outcome) {
            onRequestFinished(outcome, recordCheckTime);
        })) {
        emit checkFailed(tr("检查更新失败，请稍后重试"));
    }
}

void UpdateManager::onRequestFinished(const ApiManager::Outcome &outcome, bool recordCheckTime)
{
    if (outcome.httpStatus != 200 || outcome.networkError != QNetworkReply::NoError) {
        qWarning().noquote() << "UpdateManager: 检查更新请求失败，HTTP" << outcome.httpStatus << outcome.error;
        emit checkFailed(outcome.error.isEmpty() ? tr("检查更新失败，请稍后重试") : outcome.error);
        return;
    }
    // A reply came: the day's automatic check is done, whatever it says.
    if (recordCheckTime)
        markChecked();

    // Only an envelope that reads and reports success answers the question:
    // an empty body, one that is not JSON, or a refusal says nothing about
    // newer versions.
    if (!outcome.succeeded() || !outcome.envelope.value(QStringLiteral("data")).isObject()) {
        qWarning().noquote() << "UpdateManager: 检查更新的回复无法读取，code" << outcome.code(-1) << outcome.message();
        emit checkFailed(tr("检查更新失败，请稍后重试"));
        return;
    }
    // No offer in a readable reply is the service's "nothing new".
    const QJsonValue offer = outcome.envelope.value(QStringLiteral("data")).toObject().value(QStringLiteral("versiondata"));
    if (offer.isNull() || offer.isUndefined()) {
        emit noUpdate();
        return;
    }
    const std::optional<UpdateInfo> info = parseUpdateInfo(outcome.envelope);
    if (!info) {
        qWarning().noquote() << "UpdateManager: 更新信息无法使用";
        emit checkFailed(tr("检查更新失败，请稍后重试"));
        return;
    }
    if (!isDownloadUrlAllowed(QUrl(info->downloadUrl, QUrl::TolerantMode), QUrl(api()->apiBaseUrl()))) {
        qWarning().noquote() << "UpdateManager: 拒绝非 https 的下载地址";
        emit checkFailed(tr("检查更新失败，请稍后重试"));
        return;
    }
    const QVersionNumber running = QVersionNumber::fromString(currentVersion());
    if (info->newVersion <= running) {
        emit noUpdate();
        return;
    }
    if (!info->oldVersion.isEmpty() && !matchesVersionPattern(info->oldVersion, running)) {
        emit noUpdate();
        return;
    }
    if (!info->enforce && isVersionIgnored(info->newVersion.toString())) {
        emit noUpdate();
        return;
    }
    emit updateOffered(*info);
    emit updateAvailable();
    showUpdateDialog(*info);
}

void UpdateManager::showUpdateDialog(const UpdateInfo &info)
{
    if (m_currentDialog) {
        // An enforced dialog refuses close(): it is taken down directly.
        m_currentDialog->hide();
        m_currentDialog->deleteLater();
    }
    auto *dialog = new AppUpdateDialog(info.enforce, info.newVersion.toString(), info.packageSize, info.upgradeText,
                                       QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_currentDialog = dialog;

    const QUrl url(info.downloadUrl, QUrl::TolerantMode);
    const QString version = info.newVersion.toString();
    connect(dialog, &AppUpdateDialog::acceptedUpdate, this, [this, url] {
        if (!QDesktopServices::openUrl(url))
            showUnopenedAddress(url);
    });
    connect(dialog, &AppUpdateDialog::skipThisVersion, this, [this, version] { setIgnoredVersion(version); });
    connect(dialog, &AppUpdateDialog::remindLater, this, [this] { deferUpdate(kDeferHours); });
    // A dialog that only hides on its buttons is still taken down.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    if (info.enforce)
        dialog->show();  // application-modal; open() would make it window-modal only
    else
        dialog->open();
}

// The system could not open the download address: the user gets it to copy.
void UpdateManager::showUnopenedAddress(const QUrl &url)
{
    qWarning().noquote() << "UpdateManager: 系统无法打开下载地址" << url.toDisplayString();
    QWidget *parent = m_currentDialog ? m_currentDialog->parentWidget() : nullptr;
    auto *box = new CustomMessageBox(CustomMessageBox::Warning, tr("无法打开下载地址"),
                                     tr("系统无法打开下载地址。请复制下面的地址，在浏览器中打开以下载新版本。"),
                                     QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("updateAddressBox"));
    box->setInputVisible(true);
    box->setInputText(url.toDisplayString());
    box->show();
    m_addressBox = box;
}

// ---------------------------------------------------------------- settings --

bool UpdateManager::isCheckDue() const
{
    const QDateTime last = QDateTime::fromString(readSetting(kLastCheckKey), Qt::ISODate);
    if (!last.isValid())
        return true;
    return last.secsTo(now()) >= kCheckIntervalSecs;
}

bool UpdateManager::isDeferred() const
{
    const QDateTime until = QDateTime::fromString(readSetting(kDeferUntilKey), Qt::ISODate);
    return until.isValid() && now() < until;
}

void UpdateManager::deferUpdate(int hours)
{
    writeSetting(kDeferUntilKey, now().addSecs(qint64(hours) * 3600).toString(Qt::ISODate));
}

void UpdateManager::markChecked()
{
    writeSetting(kLastCheckKey, now().toString(Qt::ISODate));
}

void UpdateManager::setIgnoredVersion(const QString &version)
{
    writeSetting(kIgnoredVersionKey, version);
}

bool UpdateManager::isVersionIgnored(const QString &version) const
{
    return !version.isEmpty() && readSetting(kIgnoredVersionKey) == version;
}
