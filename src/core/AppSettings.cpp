#include "core/AppSettings.h"

#include "platform/helpers/BoundedFile.h"
#include "storage/DatabaseManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QStringDecoder>
#include <QStandardPaths>
#include <QMutexLocker>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace {

constexpr int kListFontSizeMin = 11;
constexpr int kListFontSizeMax = 15;
constexpr int kTitleWidthMin = 40;
constexpr int kTitleWidthMax = 60;
constexpr int kTabTextCharsMin = 3;
constexpr int kTabTextCharsMax = 12;
constexpr int kNoLowerLimit = std::numeric_limits<int>::min();
constexpr int kNoUpperLimit = std::numeric_limits<int>::max();

// The interface keys live in the group "General". QSettings' INI format keeps
// a group of that name (in any case) in the section "[%General]" and reads it
// back as "General/…"; keys are case-sensitive off Windows, so a key spelt
// "general/…" would be written and never found again by the next start.
const char kDefaultBookmarkColor[] = "#EAF3FC";
const char kBookmarkColorKey[] = "General/defaultBookmarkTitleColor";
const char kMigratedToEAF3FC[] = "General/defaultsMigratedTo_bookmarkTitleColor_EAF3FC";
const char kMigratedToEBEEF5[] = "General/defaultsMigratedTo_bookmarkTitleColor_EBEEF5";

int clampInt(int value, int low, int high)
{
    return std::clamp(value, low, high);
}

QString collapseKey(int categoryId)
{
    return QStringLiteral("bookmarkCollapse/category_%1").arg(categoryId);
}

} // namespace

QString AppSettings::filePath()
{
    // Where QSettings puts the INI file of the user scope.
#ifdef Q_OS_WIN
    const QString base = qEnvironmentVariable("APPDATA");
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("Calvenor/settings.ini"));
}

bool AppSettings::setAsideUnusableFile(const QString &path)
{
    using tivra::platform::helpers::BoundedFile;
    if (path.isEmpty())
        return true;
    const BoundedFile file = BoundedFile::read(path, kMaxFileBytes);
    if (file.status == BoundedFile::Status::Missing)
        return true;
    QString why = file.error;
    if (file.ok()) {
        // The file is text as the settings write it (UTF-8): bytes that are
        // none would be read as keys and values of their own.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(file.bytes);
        if (utf8.hasError())
            why = QStringLiteral("不是 UTF-8 文本");
        else if (text.contains(QChar(u'\0')))
            why = QStringLiteral("含有空字符，不是文本");
        else
            return true;
    }
    DatabaseManager::setUnreadableFileAside(path, QStringLiteral("AppSettings - 设置文件无法使用，设置恢复为默认值:"),
                                            why);
    return false;
}

AppSettings &AppSettings::instance()
{
    static AppSettings settingsInstance;
    return settingsInstance;
}

const QStringList &AppSettings::dockAppKeys()
{
    static const QStringList keys = {
        QStringLiteral("qq"),
        QStringLiteral("wechat"),
        QStringLiteral("wecom"),
        QStringLiteral("browser_chrome"),
        QStringLiteral("browser_whatsapp"),
        QStringLiteral("whatsapp_desktop"),
        QStringLiteral("telegram"),
        QStringLiteral("dingtalk"),
        QStringLiteral("feige"),
        QStringLiteral("kwaishop_miolan"),
        QStringLiteral("xiaohongshu"),
        QStringLiteral("alibaba1688"),
        QStringLiteral("qianniu"),
        QStringLiteral("pinduoduo"),
        QStringLiteral("agiso_pdd"),
        QStringLiteral("jingdong"),
        QStringLiteral("wechatstore"),
        QStringLiteral("dongdong"),
    };
    return keys;
}

AppSettings::AppSettings()
    : store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"), QStringLiteral("settings"))
{
    m_defaultBookmarkTitleColor = QString::fromLatin1(kDefaultBookmarkColor);
    m_dockSide = QStringLiteral("right");
    m_dockSearchBarActivateHotkey = QStringLiteral("Ctrl+Shift+Z");
    m_dockAiRecommendHotkey = QStringLiteral("Ctrl+Shift+A");
    m_windowToggleHotkey = QStringLiteral("Ctrl+Q");
    m_topEdgeAutoHideHotkey = QStringLiteral("Ctrl+Shift+H");
    load();
}

void AppSettings::sync()
{
    bool failed = false;
    QString file;
    {
        QMutexLocker lock(&textMutex);
        store.sync();
        failed = store.status() == QSettings::AccessError;
        file = store.fileName();
    }
    if (failed && m_saveFailureHandler && !m_saveFailureReported.exchange(true)) {
        qWarning().noquote() << "AppSettings: 设置文件无法写入" << file;
        m_saveFailureHandler(file);
    }
}

void AppSettings::setSaveFailureHandler(std::function<void(const QString &)> handler)
{
    m_saveFailureHandler = std::move(handler);
}

// A change reaches the file at the next turn of the event loop, where a
// file that cannot be written is noticed.
void AppSettings::scheduleSaveCheck()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || m_saveCheckScheduled.exchange(true))
        return;
    QMetaObject::invokeMethod(
        app,
        [this] {
            m_saveCheckScheduled = false;
            sync();
        },
        Qt::QueuedConnection);
}

void AppSettings::load()
{
    QMutexLocker lock(&textMutex);
    auto readBool = [this](const char *key, bool def) {
        return store.value(QLatin1String(key), def).toBool();
    };
    auto readInt = [this](const char *key, int def, int low, int high) {
        return clampInt(store.value(QLatin1String(key), def).toInt(), low, high);
    };
    auto readText = [this](const char *key, const QString &def) {
        return store.value(QLatin1String(key), def).toString();
    };

    m_showListNumbers = readBool("General/showListNumbers", false);
    m_bookmarkParticipatesInListNumbers = readBool("General/bookmarkParticipatesInListNumbers", false);
    m_scriptSingleLineDisplay = readBool("General/scriptSingleLineDisplay", true);
    m_scriptHoverPreviewEnabled = readBool("General/scriptHoverPreviewEnabled", true);
    m_listFontSize = readInt("General/listFontSize", 13, kListFontSizeMin, kListFontSizeMax);
    m_scriptTitleWidthPercent = readInt("General/scriptTitleWidthPercent", 50, kTitleWidthMin, kTitleWidthMax);
    m_defaultScriptTitleColor = readText("General/defaultScriptTitleColor", QString());
    m_defaultScriptTitleTextColor = readText("General/defaultScriptTitleTextColor", QString());
    m_defaultBookmarkTitleColor = readText(kBookmarkColorKey, QString::fromLatin1(kDefaultBookmarkColor));
    migrateDefaultBookmarkColor();
    m_defaultBookmarkTitleTextColor = readText("General/defaultBookmarkTitleTextColor", QString());
    m_customScriptTitleColor = readText("General/customScriptTitleColor", QString());
    m_categoryTabTextChars = readInt("General/categoryTabTextChars", 5, kTabTextCharsMin, kTabTextCharsMax);
    m_doubleClickAutoSend = readBool("General/doubleClickAutoSend", false);
    m_frequentPhraseAutoSend = readBool("General/frequentPhraseAutoSend", true);
    m_searchToolbarVisible = readBool("General/searchToolbarVisible", true);
    m_launchAtStartup = readBool("General/launchAtStartup", false);
    m_dockFrequentPhrasesEnabled = readBool("General/dockFrequentPhrasesEnabled", true);
    m_mainFrequentPhrasesPanelEnabled = readBool("General/mainFrequentPhrasesPanelEnabled", true);
    m_clipHistoryEnabled = readBool("General/clipHistoryEnabled", true);
    m_language = readText("language", QString());
    m_hotkeyGlobalEnabled = readBool("hotkey/globalEnabled", true);
    m_dockSide = readText("dock/side", QStringLiteral("right"));
    m_dockSearchbarEnabled = readBool("dock/searchbarEnabled", true);
    m_dockLastActive = readBool("dock/lastActive", false);
    m_topEdgeAutoHideLastActive = readBool("window/topEdgeAutoHideLastActive", false);
    m_dockSideFollowTargetVisibility = readBool("dock/sideFollowTargetVisibility", false);
    m_dockSidePanelWidthLogical = store.value(QStringLiteral("dock/sidePanelWidthLogical"), 385).toInt();
    m_dockSearchBarActivateHotkey = readText("dock/searchBarActivateHotkey", QStringLiteral("Ctrl+Shift+Z"));
    m_dockAiRecommendHotkey = readText("dock/aiRecommendHotkey", QStringLiteral("Ctrl+Shift+A"));
    m_windowToggleHotkey = readText("hotkey/windowToggle", QStringLiteral("Ctrl+Q"));
    m_topEdgeAutoHideHotkey = readText("hotkey/topEdgeAutoHide", QStringLiteral("Ctrl+Shift+H"));

    dockAppEnabled.clear();
    for (const QString &key : dockAppKeys())
        dockAppEnabled.insert(key, store.value(QStringLiteral("dock/apps/") + key, false).toBool());
}

// Older versions left the default bookmark colour empty or at "#EBEEF5"; both
// become "#EAF3FC" once. A colour the user chose afterwards is never touched
// again, because the flag below is written on the first run in every case.
// Called from load() with textMutex held.
void AppSettings::migrateDefaultBookmarkColor()
{
    if (store.value(QLatin1String(kMigratedToEAF3FC), false).toBool())
        return;
    const QString normalised = m_defaultBookmarkTitleColor.trimmed().toUpper();
    const bool earlierRewrite = store.value(QLatin1String(kMigratedToEBEEF5), false).toBool();
    if (normalised == QLatin1String("#EBEEF5") || (m_defaultBookmarkTitleColor.isEmpty() && !earlierRewrite)) {
        m_defaultBookmarkTitleColor = QString::fromLatin1(kDefaultBookmarkColor);
        store.setValue(QLatin1String(kBookmarkColorKey), m_defaultBookmarkTitleColor);
    }
    store.setValue(QLatin1String(kMigratedToEAF3FC), true);
}

void AppSettings::setBool(std::atomic<bool> &member, const char *key, bool value)
{
    QMutexLocker lock(&textMutex);
    if (member.load() == value)
        return;
    member = value;
    store.setValue(QLatin1String(key), value);
    scheduleSaveCheck();
}

void AppSettings::setInt(std::atomic<int> &member, const char *key, int value, int low, int high)
{
    const int clamped = clampInt(value, low, high);
    QMutexLocker lock(&textMutex);
    if (member.load() == clamped)
        return;
    member = clamped;
    store.setValue(QLatin1String(key), clamped);
    scheduleSaveCheck();
}

void AppSettings::setText(QString &member, const char *key, const QString &value)
{
    QMutexLocker lock(&textMutex);
    if (member == value)
        return;
    member = value;
    store.setValue(QLatin1String(key), value);
    scheduleSaveCheck();
}

QString AppSettings::readText(const QString &member) const
{
    QMutexLocker lock(&textMutex);
    return member;
}

void AppSettings::setShowListNumbers(bool value) { setBool(m_showListNumbers, "General/showListNumbers", value); }
void AppSettings::setBookmarkParticipatesInListNumbers(bool value)
{
    setBool(m_bookmarkParticipatesInListNumbers, "General/bookmarkParticipatesInListNumbers", value);
}
void AppSettings::setScriptSingleLineDisplay(bool value)
{
    setBool(m_scriptSingleLineDisplay, "General/scriptSingleLineDisplay", value);
}
void AppSettings::setScriptHoverPreviewEnabled(bool value)
{
    setBool(m_scriptHoverPreviewEnabled, "General/scriptHoverPreviewEnabled", value);
}
void AppSettings::setListFontSize(int value)
{
    setInt(m_listFontSize, "General/listFontSize", value, kListFontSizeMin, kListFontSizeMax);
}
void AppSettings::setScriptTitleWidthPercent(int value)
{
    setInt(m_scriptTitleWidthPercent, "General/scriptTitleWidthPercent", value, kTitleWidthMin, kTitleWidthMax);
}

QString AppSettings::defaultScriptTitleColor() const { return readText(m_defaultScriptTitleColor); }
void AppSettings::setDefaultScriptTitleColor(const QString &value)
{
    setText(m_defaultScriptTitleColor, "General/defaultScriptTitleColor", value);
}
QString AppSettings::defaultScriptTitleTextColor() const { return readText(m_defaultScriptTitleTextColor); }
void AppSettings::setDefaultScriptTitleTextColor(const QString &value)
{
    setText(m_defaultScriptTitleTextColor, "General/defaultScriptTitleTextColor", value);
}
QString AppSettings::defaultBookmarkTitleColor() const { return readText(m_defaultBookmarkTitleColor); }
void AppSettings::setDefaultBookmarkTitleColor(const QString &value)
{
    setText(m_defaultBookmarkTitleColor, kBookmarkColorKey, value);
}
QString AppSettings::defaultBookmarkTitleTextColor() const { return readText(m_defaultBookmarkTitleTextColor); }
void AppSettings::setDefaultBookmarkTitleTextColor(const QString &value)
{
    setText(m_defaultBookmarkTitleTextColor, "General/defaultBookmarkTitleTextColor", value);
}
QString AppSettings::customScriptTitleColor() const { return readText(m_customScriptTitleColor); }
void AppSettings::setCustomScriptTitleColor(const QString &value)
{
    setText(m_customScriptTitleColor, "General/customScriptTitleColor", value);
}

void AppSettings::setCategoryTabTextChars(int value)
{
    setInt(m_categoryTabTextChars, "General/categoryTabTextChars", value, kTabTextCharsMin, kTabTextCharsMax);
}
void AppSettings::setDoubleClickAutoSend(bool value)
{
    setBool(m_doubleClickAutoSend, "General/doubleClickAutoSend", value);
}
void AppSettings::setFrequentPhraseAutoSend(bool value)
{
    setBool(m_frequentPhraseAutoSend, "General/frequentPhraseAutoSend", value);
}
void AppSettings::setSearchToolbarVisible(bool value)
{
    setBool(m_searchToolbarVisible, "General/searchToolbarVisible", value);
}
void AppSettings::setLaunchAtStartup(bool value) { setBool(m_launchAtStartup, "General/launchAtStartup", value); }
void AppSettings::setDockFrequentPhrasesEnabled(bool value)
{
    setBool(m_dockFrequentPhrasesEnabled, "General/dockFrequentPhrasesEnabled", value);
}
void AppSettings::setMainFrequentPhrasesPanelEnabled(bool value)
{
    setBool(m_mainFrequentPhrasesPanelEnabled, "General/mainFrequentPhrasesPanelEnabled", value);
}
void AppSettings::setClipHistoryEnabled(bool value)
{
    setBool(m_clipHistoryEnabled, "General/clipHistoryEnabled", value);
}

QString AppSettings::language() const { return readText(m_language); }
void AppSettings::setLanguage(const QString &value) { setText(m_language, "language", value); }

void AppSettings::setHotkeyGlobalEnabled(bool value) { setBool(m_hotkeyGlobalEnabled, "hotkey/globalEnabled", value); }

QString AppSettings::dockSide() const { return readText(m_dockSide); }
void AppSettings::setDockSide(const QString &value) { setText(m_dockSide, "dock/side", value); }

void AppSettings::setDockSearchbarEnabled(bool value)
{
    setBool(m_dockSearchbarEnabled, "dock/searchbarEnabled", value);
}
void AppSettings::setDockLastActive(bool value) { setBool(m_dockLastActive, "dock/lastActive", value); }
void AppSettings::setTopEdgeAutoHideLastActive(bool value)
{
    setBool(m_topEdgeAutoHideLastActive, "window/topEdgeAutoHideLastActive", value);
}
void AppSettings::setDockSideFollowTargetVisibility(bool value)
{
    setBool(m_dockSideFollowTargetVisibility, "dock/sideFollowTargetVisibility", value);
}
void AppSettings::setDockSidePanelWidthLogical(int value)
{
    setInt(m_dockSidePanelWidthLogical, "dock/sidePanelWidthLogical", value, kNoLowerLimit, kNoUpperLimit);
}

QString AppSettings::dockSearchBarActivateHotkey() const { return readText(m_dockSearchBarActivateHotkey); }
void AppSettings::setDockSearchBarActivateHotkey(const QString &value)
{
    setText(m_dockSearchBarActivateHotkey, "dock/searchBarActivateHotkey", value);
}
QString AppSettings::dockAiRecommendHotkey() const { return readText(m_dockAiRecommendHotkey); }
void AppSettings::setDockAiRecommendHotkey(const QString &value)
{
    setText(m_dockAiRecommendHotkey, "dock/aiRecommendHotkey", value);
}
QString AppSettings::windowToggleHotkey() const { return readText(m_windowToggleHotkey); }
void AppSettings::setWindowToggleHotkey(const QString &value)
{
    setText(m_windowToggleHotkey, "hotkey/windowToggle", value);
}
QString AppSettings::topEdgeAutoHideHotkey() const { return readText(m_topEdgeAutoHideHotkey); }
void AppSettings::setTopEdgeAutoHideHotkey(const QString &value)
{
    setText(m_topEdgeAutoHideHotkey, "hotkey/topEdgeAutoHide", value);
}

bool AppSettings::isDockAppEnabled(const QString &clientKey) const
{
    QMutexLocker lock(&textMutex);
    return dockAppEnabled.value(clientKey, false);
}

void AppSettings::setDockAppEnabled(const QString &clientKey, bool enabled)
{
    QMutexLocker lock(&textMutex);
    if (dockAppEnabled.value(clientKey, false) == enabled)
        return;
    dockAppEnabled.insert(clientKey, enabled);
    store.setValue(QStringLiteral("dock/apps/") + clientKey, enabled);
    scheduleSaveCheck();
}

QSet<int> AppSettings::collapsedBookmarks(int categoryId)
{
    if (categoryId < 1)
        return {};
    QMutexLocker lock(&textMutex);
    if (!collapsedBookmarksLoaded.contains(categoryId)) {
        QSet<int> ids;
        const QStringList stored = store.value(collapseKey(categoryId)).toStringList();
        for (const QString &text : stored) {
            bool ok = false;
            const int id = text.toInt(&ok, 10);
            if (ok && id >= 1)
                ids.insert(id);
        }
        collapsedBookmarksByCategory.insert(categoryId, ids);
        collapsedBookmarksLoaded.insert(categoryId);
    }
    return collapsedBookmarksByCategory.value(categoryId);
}

void AppSettings::setCollapsedBookmarks(int categoryId, const QSet<int> &ids)
{
    if (categoryId < 1)
        return;
    QMutexLocker lock(&textMutex);
    collapsedBookmarksByCategory.insert(categoryId, ids);
    collapsedBookmarksLoaded.insert(categoryId);
    QList<int> sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end());
    QStringList texts;
    texts.reserve(sorted.size());
    for (int id : sorted)
        texts.append(QString::number(id));
    store.setValue(collapseKey(categoryId), texts);
    scheduleSaveCheck();
}

bool AppSettings::effectiveAutoSend() const
{
    if (autoSendOverrideActive.load())
        return autoSendOverrideValue.load();
    return m_doubleClickAutoSend.load();
}
