#include "translation/TranslationServiceSettings.h"

#include "core/StyleHelpers.h"
#include "translation/TranslationService.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TranslationServiceSettings::TranslationServiceSettings(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("translationServicePage"));
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setSpacing(4);
    m_mainLayout->setContentsMargins(10, 10, 10, 10);
    m_mainLayout->addStretch();
}

void TranslationServiceSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_providersRequested)
        requestProviderList();
}

void TranslationServiceSettings::requestProviderList()
{
    m_providersRequested = true;
    TranslationService::requestProviderList(this, [this](int status, const QJsonObject &envelope,
                                                         const QString &error) {
        onProviderListReceived(status, envelope, error);
    });
}

void TranslationServiceSettings::onProviderListReceived(int httpStatus, const QJsonObject &data, const QString &error)
{
    Q_UNUSED(error);
    bool ok = false;
    const QList<TranslationService::Provider> providers = TranslationService::parseProviderList(httpStatus, data, &ok);
    if (ok) {
        clearProviderRows();
        for (const TranslationService::Provider &provider : providers)
            addProviderRow(provider.name, provider.key, provider.enabled);
    } else {
        addProviderRow(tr("百度翻译"), QStringLiteral("baidu"), false);
        addProviderRow(tr("谷歌翻译"), QStringLiteral("google"), false);
        addProviderRow(tr("微软翻译"), QStringLiteral("microsoft"), false);
    }
    emit providersShown();
}

void TranslationServiceSettings::addProviderRow(const QString &displayName, const QString &providerKey, bool enabled)
{
    auto *label = new QLabel(displayName, this);
    label->setStyleSheet(enabled ? QStringLiteral("font-size: 14px; font-weight: normal; color: #333;")
                                 : QStringLiteral("font-size: 14px; font-weight: normal; color: #999;"));
    auto *check = new QCheckBox(this);
    check->setChecked(enabled);
    check->setEnabled(false);
    check->setStyleSheet(checkBoxStyle());
    m_providerCheckBoxes.insert(providerKey, check);
    m_providerLabels.insert(providerKey, label);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->setContentsMargins(0, 4, 0, 4);
    row->addWidget(label);
    row->addWidget(check);
    row->addStretch();
    m_mainLayout->insertLayout(m_mainLayout->count() - 1, row);
}

void TranslationServiceSettings::clearProviderRows()
{
    while (m_mainLayout->count() > 1) {
        QLayoutItem *item = m_mainLayout->takeAt(0);
        if (QLayout *row = item->layout()) {
            while (QLayoutItem *child = row->takeAt(0)) {
                if (QWidget *widget = child->widget())
                    widget->deleteLater();
                delete child;
            }
        }
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_providerCheckBoxes.clear();
    m_providerLabels.clear();
}
