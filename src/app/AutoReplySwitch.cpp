#include "app/AutoReplySwitch.h"

#include "autoreply/AutoReplyManager.h"
#include "core/CustomMessageBox.h"

#include <QDebug>
#include <QIcon>
#include <QPushButton>

namespace {

AutoReplySwitch::MessageHandler &messageHandler()
{
    static AutoReplySwitch::MessageHandler handler;
    return handler;
}

QIcon switchIcon()
{
    const QIcon on(QStringLiteral(":/icons/autoreply_on.svg"));
    QIcon icon;
    for (const int side : {18, 36}) {
        icon.addPixmap(on.pixmap(side, side), QIcon::Normal, QIcon::On);
        // Off: the same drawing greyed out.
        icon.addPixmap(on.pixmap(QSize(side, side), QIcon::Disabled), QIcon::Normal, QIcon::Off);
    }
    return icon;
}

} // namespace

void AutoReplySwitch::setMessageHandlerForTesting(MessageHandler handler)
{
    messageHandler() = std::move(handler);
}

AutoReplySwitch::AutoReplySwitch(QWidget *buttonParent, QObject *parent)
    : QObject(parent)
{
    m_button = new QPushButton(buttonParent);
    m_button->setObjectName(QStringLiteral("autoReplyButton"));
    m_button->setCheckable(true);
    m_button->setFixedSize(24, 24);
    m_button->setIconSize(QSize(18, 18));
    m_button->setIcon(switchIcon());
    m_button->setFocusPolicy(Qt::NoFocus);
    // The click asks first; the check mark follows the manager, not the click.
    connect(m_button, &QPushButton::clicked, this, [this] { toggle(); });
    sync();
}

void AutoReplySwitch::setManager(AutoReplyManager *manager)
{
    if (m_manager != manager) {
        if (m_manager)
            m_manager->disconnect(this);
        m_manager = manager;
        if (manager) {
            connect(manager, &AutoReplyManager::enabledChanged, this, [this] { sync(); });
            // Told after the manager has finished its own work, never inside it.
            connect(
                manager, &AutoReplyManager::platformSwitchedOff, this,
                [this](const QString &, const QString &notice) { showRefusal(notice); }, Qt::QueuedConnection);
        }
    }
    sync();
}

void AutoReplySwitch::sync()
{
    if (!m_button)
        return;
    const bool on = m_manager && m_manager->isEnabled();
    m_button->setChecked(on);
    m_button->setEnabled(!m_manager.isNull());
    retranslate();
}

void AutoReplySwitch::retranslate()
{
    if (!m_button)
        return;
    if (!m_manager)
        m_button->setToolTip(tr("自动回复"));
    else if (m_manager->isEnabled())
        m_button->setToolTip(tr("自动回复已开启，点击关闭"));
    else
        m_button->setToolTip(tr("自动回复已关闭，点击开启"));
}

void AutoReplySwitch::toggle()
{
    AutoReplyManager *manager = m_manager;
    if (!manager) {
        sync();
        return;
    }
    if (manager->isEnabled()) {
        qInfo().noquote() << "AutoReplySwitch - 关闭自动回复";
        manager->disable();
        sync();
        return;
    }
    const QString problem = manager->validateEnabledPlatformCategories();
    if (!problem.isEmpty()) {
        sync();
        showRefusal(problem);
        return;
    }
    bool anyEnabled = false;
    for (const QString &key : AutoReplyManager::supportedPlatforms())
        anyEnabled = anyEnabled || manager->isPlatformEnabled(key);
    if (!anyEnabled) {
        sync();
        emit noPlatformEnabled();
        return;
    }
    qInfo().noquote() << "AutoReplySwitch - 开启自动回复";
    manager->enable();
    sync();
}

void AutoReplySwitch::showRefusal(const QString &text)
{
    QWidget *parent = m_button ? m_button->window() : nullptr;
    if (messageHandler()) {
        messageHandler()(parent, tr("自动回复"), text);
        return;
    }
    CustomMessageBox::warning(parent, tr("自动回复"), text);
}
