// AutoReplyManager: settings (load with the one-time migration and the
// legacy reply-mode rules, save, getters and setters) and the reply-text
// helpers.

#include "autoreply/AutoReplyManager.h"
#include "core/Category.h"
#include "sending/ScriptController.h"
#include "platform/Timer.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QSettings>

#include <algorithm>
#include <memory>

namespace {

const QString kPrefix = QStringLiteral("autoReply/");

QString platformKey(const QString &platform, const QString &name)
{
    return QStringLiteral("autoReply/platforms/%1/%2").arg(platform, name);
}

// Reply mode from the stored text and the legacy switches; may carry the
// keyword category over into the matching-reply category.
int deriveReplyMode(QSettings &s, const QString &platform, int keywordCategoryId, int *aiCategoryId)
{
    const QString text = s.value(platformKey(platform, QStringLiteral("replyMode"))).toString();
    const auto copyKeywordCategory = [&] {
        if (*aiCategoryId < 1 && keywordCategoryId > 0)
            *aiCategoryId = keywordCategoryId;
    };
    if (text == QLatin1String("ai"))
        return 1;
    if (text == QLatin1String("keyword")) {
        copyKeywordCategory();
        return 1;
    }
    if (!text.isEmpty())
        return 0;
    if (s.value(platformKey(platform, QStringLiteral("aiReplyEnabled")), false).toBool())
        return 1;
    if (s.value(platformKey(platform, QStringLiteral("keywordEnabled")), false).toBool()) {
        copyKeywordCategory();
        return 1;
    }
    if (s.value(platformKey(platform, QStringLiteral("randomEnabled")), false).toBool())
        return 0;
    return 1;
}

} // namespace

QSettings *AutoReplyManager::openSettings() const
{
    auto *settings = new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"),
                                   QStringLiteral("settings"));
    if (!m_settingsScope.isEmpty())
        settings->beginGroup(m_settingsScope);
    return settings;
}

void AutoReplyManager::applyStoredClickGeometry(QSettings &s, const QString &key)
{
    const autoreply::ClickGeometry *row = autoreply::clickGeometry(key);
    AutoReplyHandler *h = handler(key);
    if (!row || !row->hasGeometry || !h)
        return;
    h->setClickXRatio(s.value(platformKey(key, QStringLiteral("clickXRatio")), row->defaultRatio).toDouble());
    h->setClickYOffset(s.value(platformKey(key, row->offsetName), row->defaultOffset).toInt());
}

void AutoReplyManager::loadSettings()
{
    std::unique_ptr<QSettings> s(openSettings());
    if (!s->value(kPrefix + QStringLiteral("defaultsMigratedTo_5s_15s"), false).toBool()) {
        if (s->contains(kPrefix + QStringLiteral("checkInterval"))
            && s->value(kPrefix + QStringLiteral("checkInterval")).toInt() == 15000)
            s->setValue(kPrefix + QStringLiteral("checkInterval"), 5000);
        if (s->contains(kPrefix + QStringLiteral("idleTimeSeconds"))
            && s->value(kPrefix + QStringLiteral("idleTimeSeconds")).toInt() == 30)
            s->setValue(kPrefix + QStringLiteral("idleTimeSeconds"), 15);
        if (!s->contains(kPrefix + QStringLiteral("idleTimeEnabled")))
            s->setValue(kPrefix + QStringLiteral("idleTimeEnabled"), true);
        s->setValue(kPrefix + QStringLiteral("defaultsMigratedTo_5s_15s"), true);
    }
    m_checkInterval = qMax(500, s->value(kPrefix + QStringLiteral("checkInterval"), 5000).toInt());
    m_addRandomEmoji = s->value(kPrefix + QStringLiteral("addRandomEmoji"), true).toBool();
    m_idleTimeEnabled = s->value(kPrefix + QStringLiteral("idleTimeEnabled"), true).toBool();
    // Clamped here as in the setter: a smaller threshold would let the
    // program click and type while the user is at the keyboard.
    m_idleTimeSeconds = qMax(5, s->value(kPrefix + QStringLiteral("idleTimeSeconds"), 15).toInt());

    for (const AutoReplyPlatform &row : autoreply::platformTable()) {
        const QString &k = row.key;
        m_platformEnabled[k] = s->value(platformKey(k, QStringLiteral("enabled")), false).toBool();
        m_categoryId[k] = s->value(platformKey(k, QStringLiteral("categoryId")), -1).toInt();
        const int keywordCategoryId = s->value(platformKey(k, QStringLiteral("keywordCategoryId")), -1).toInt();
        int aiCategory = s->value(platformKey(k, QStringLiteral("aiReplyCategoryId")), -1).toInt();
        m_aiFallback[k] = s->value(platformKey(k, QStringLiteral("aiFallbackEnabled")), true).toBool();
        m_replyMode[k] = deriveReplyMode(*s, k, keywordCategoryId, &aiCategory);
        m_aiCategoryId[k] = aiCategory;
    }

    for (const autoreply::ClickGeometry &row : autoreply::clickGeometryTable()) {
        applyStoredClickGeometry(*s, row.key);
        m_postClickWait[row.key] =
            qBound(autoreply::kMinPostClickWaitMs,
                   s->value(platformKey(row.key, QStringLiteral("postClickWaitMs")), row.defaultWaitMs).toInt(),
                   autoreply::kMaxPostClickWaitMs);
    }
}

void AutoReplyManager::saveSettings()
{
    std::unique_ptr<QSettings> s(openSettings());
    s->setValue(kPrefix + QStringLiteral("checkInterval"), m_checkInterval);
    s->setValue(kPrefix + QStringLiteral("addRandomEmoji"), m_addRandomEmoji);
    s->remove(kPrefix + QStringLiteral("smartMatchEnabled"));
    s->setValue(kPrefix + QStringLiteral("idleTimeEnabled"), m_idleTimeEnabled);
    s->setValue(kPrefix + QStringLiteral("idleTimeSeconds"), m_idleTimeSeconds);

    for (const AutoReplyPlatform &row : autoreply::platformTable()) {
        const QString &k = row.key;
        s->setValue(platformKey(k, QStringLiteral("enabled")), m_platformEnabled.value(k, false));
        s->setValue(platformKey(k, QStringLiteral("categoryId")), m_categoryId.value(k, -1));
        s->setValue(platformKey(k, QStringLiteral("aiReplyCategoryId")), m_aiCategoryId.value(k, -1));
        s->setValue(platformKey(k, QStringLiteral("replyMode")),
                    m_replyMode.value(k, 0) == 1 ? QStringLiteral("ai") : QStringLiteral("random"));
        s->setValue(platformKey(k, QStringLiteral("aiFallbackEnabled")), m_aiFallback.value(k, true));
        for (const char *legacy : {"keywordCategoryId", "aiReplyEnabled", "keywordEnabled", "randomEnabled"})
            s->remove(platformKey(k, QLatin1String(legacy)));
    }

    for (const autoreply::ClickGeometry &row : autoreply::clickGeometryTable()) {
        if (row.hasGeometry) {
            if (AutoReplyHandler *h = handler(row.key)) {
                s->setValue(platformKey(row.key, QStringLiteral("clickXRatio")), h->clickXRatio());
                s->setValue(platformKey(row.key, row.offsetName), h->clickYOffset());
            }
        }
        s->setValue(platformKey(row.key, QStringLiteral("postClickWaitMs")),
                    m_postClickWait.value(row.key, row.defaultWaitMs));
    }

    for (const char *platform : {"qq", "wechat"}) {
        for (const char *ratio : {"chatAreaLeftRatio", "chatAreaTopRatio", "chatAreaRightRatio", "chatAreaBottomRatio"})
            s->remove(platformKey(QLatin1String(platform), QLatin1String(ratio)));
    }
    s->sync();
}

// ---- getters

bool AutoReplyManager::isPlatformEnabled(const QString &key) const
{
    return m_platformEnabled.value(key, false);
}

int AutoReplyManager::platformCategoryId(const QString &key) const
{
    return m_categoryId.value(key, -1);
}

int AutoReplyManager::aiReplyCategoryId(const QString &key) const
{
    return m_aiCategoryId.value(key, -1);
}

int AutoReplyManager::replyMode(const QString &key) const
{
    return m_replyMode.value(key, 0);
}

bool AutoReplyManager::isAiFallbackEnabled(const QString &key) const
{
    return m_aiFallback.value(key, true);
}

double AutoReplyManager::clickXRatio(const QString &key) const
{
    if (AutoReplyHandler *h = handler(key))
        return h->clickXRatio();
    const autoreply::ClickGeometry *row = autoreply::clickGeometry(key);
    return row ? row->defaultRatio : 0.5;
}

int AutoReplyManager::clickYOffset(const QString &key) const
{
    if (AutoReplyHandler *h = handler(key))
        return h->clickYOffset();
    const autoreply::ClickGeometry *row = autoreply::clickGeometry(key);
    return row ? row->defaultOffset : 70;
}

int AutoReplyManager::postClickWaitMs(const QString &key) const
{
    const autoreply::ClickGeometry *row = autoreply::clickGeometry(key);
    return m_postClickWait.value(key, row ? row->defaultWaitMs : 1000);
}

// ---- setters

void AutoReplyManager::settingsChanged()
{
    saveSettings();
    emit configurationChanged();
}

void AutoReplyManager::setCheckInterval(int ms)
{
    m_checkInterval = qMax(500, ms);
    if (m_monitoring && canScheduleNextCheck())
        scheduleNextCheck();
    settingsChanged();
}

void AutoReplyManager::setAddRandomEmoji(bool on)
{
    m_addRandomEmoji = on;
    settingsChanged();
}

void AutoReplyManager::setIdleTimeEnabled(bool on)
{
    m_idleTimeEnabled = on;
    settingsChanged();
}

void AutoReplyManager::setIdleTimeSeconds(int seconds)
{
    m_idleTimeSeconds = qMax(5, seconds);
    settingsChanged();
}

void AutoReplyManager::setPlatformCategoryId(const QString &key, int id)
{
    m_categoryId[key] = id;
    settingsChanged();
}

void AutoReplyManager::setPlatformReplyMode(const QString &key, int mode)
{
    m_replyMode[key] = mode;
    settingsChanged();
}

void AutoReplyManager::setPlatformAiReplyCategoryId(const QString &key, int id)
{
    m_aiCategoryId[key] = id;
    settingsChanged();
}

void AutoReplyManager::setPlatformAiFallbackEnabled(const QString &key, bool on)
{
    m_aiFallback[key] = on;
    settingsChanged();
}

void AutoReplyManager::setClickXRatio(const QString &key, double ratio)
{
    AutoReplyHandler *h = handler(key);
    const autoreply::ClickGeometry *row = autoreply::clickGeometry(key);
    if (!h || !row || !row->hasGeometry)
        return;
    h->setClickXRatio(ratio);
    saveSettings();
}

void AutoReplyManager::setClickYOffset(const QString &key, int offset)
{
    AutoReplyHandler *h = handler(key);
    const autoreply::ClickGeometry *row = autoreply::clickGeometry(key);
    if (!h || !row || !row->hasGeometry)
        return;
    h->setClickYOffset(offset);
    saveSettings();
}

void AutoReplyManager::setPostClickWaitMs(const QString &key, int ms)
{
    if (!autoreply::clickGeometry(key))
        return;
    m_postClickWait[key] = qBound(autoreply::kMinPostClickWaitMs, ms, autoreply::kMaxPostClickWaitMs);
    saveSettings();
}

// ---- reply-text helpers

Script AutoReplyManager::pickRandomScript(int categoryId)
{
    Script empty;
    empty.id = -1;
    if (categoryId < 1 || !m_source.scriptsOfCategory)
        return empty;
    QList<Script> scripts = m_source.scriptsOfCategory(categoryId);
    // A bookmark row is a heading of the list, never a reply.
    scripts.erase(std::remove_if(scripts.begin(), scripts.end(), [](const Script &s) { return s.itemType != 0; }),
                  scripts.end());
    if (scripts.isEmpty()) {
        qWarning().noquote() << "[AutoReplyManager] 分类" << categoryId << "下没有话术";
        return empty;
    }
    const quint64 count = static_cast<quint64>(scripts.size());
    quint64 mask = 1;
    while (mask < count)
        mask <<= 1;
    --mask;
    quint64 index = 0;
    do {
        index = QRandomGenerator::global()->generate64() & mask;
    } while (index >= count);
    Script chosen = scripts.at(static_cast<int>(index));
    if (m_addRandomEmoji)
        chosen.plainContent = appendRandomEmoji(chosen.plainContent);
    return chosen;
}

QString AutoReplyManager::appendRandomEmoji(const QString &text)
{
    QMutexLocker lock(&m_emojiMutex);
    return autoreply::appendEmoji(text, autoreply::emojiList(), &m_lastEmojiIndex,
                                  [] { return QRandomGenerator::global()->generate(); });
}

QString AutoReplyManager::validateEnabledPlatformCategories()
{
    if (!m_source.categoryExists)
        return QString();
    bool changed = false;
    QString message;
    for (const AutoReplyPlatform &row : autoreply::platformTable()) {
        if (!row.monitored || !isPlatformEnabled(row.key))
            continue;
        const bool ai = replyMode(row.key) == 1;
        QHash<QString, int> &ids = ai ? m_aiCategoryId : m_categoryId;
        int id = ids.value(row.key, -1);
        if (id >= 1 && !m_source.categoryExists(id)) {
            ids[row.key] = -1;
            id = -1;
            changed = true;
        }
        if (id < 1) {
            message = ai ? tr("请先为 %1 的“AI回复”选择一个有效的话术分类。").arg(platformDisplayName(row.key))
                         : tr("请先为 %1 的“随机回复”选择一个有效的话术分类。").arg(platformDisplayName(row.key));
            break;
        }
    }
    if (changed) {
        saveSettings();
        emit configurationChanged();
    }
    return message;
}

QString AutoReplyManager::categoryGoneNotice(const QString &key)
{
    return tr("%1 的当前回复模式没有可用的话术分类，已关闭其自动回复。").arg(platformDisplayName(key));
}

bool AutoReplyManager::checkPlatformCategory(const QString &key)
{
    if (!m_source.categoryExists || !isPlatformEnabled(key))
        return true;
    const bool ai = replyMode(key) == 1;
    QHash<QString, int> &ids = ai ? m_aiCategoryId : m_categoryId;
    const int id = ids.value(key, -1);
    if (id < 1 || m_source.categoryExists(id))
        return true;
    qWarning().noquote() << "[AutoReplyManager] 自动回复所用的话术分类已不存在，关闭该平台 platform:" << key
                         << "categoryId:" << id;
    const bool holdsTurn = m_sessionLock == key || m_sendInFlight == key;
    ids[key] = -1;
    m_platformEnabled[key] = false;
    saveSettings();
    if (!isAnyOtherPlatformEnabled(key))
        disable();  // nothing left to watch: auto-reply goes off as a whole
    else if (holdsTurn)
        abandonTurn();
    emit configurationChanged();
    emit platformSwitchedOff(key, categoryGoneNotice(key));
    return false;
}

void AutoReplyManager::checkPlatformCategories()
{
    for (const AutoReplyPlatform &row : autoreply::platformTable()) {
        if (row.monitored)
            checkPlatformCategory(row.key);
    }
}
