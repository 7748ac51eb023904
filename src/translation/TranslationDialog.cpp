#include "translation/TranslationDialog.h"

#include "core/WindowPlacement.h"
#include "platform/Platform.h"
#include "platform/Timer.h"
#include "translation/TranslationLanguages.h"
#include "ui/panels/LanguageDropdown.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char kComboStyle[] =
    "QComboBox { background-color: white; border: 1px solid #D1D5DB; border-radius: 6px; padding: 8px 12px;"
    " font-size: 14px; color: #374151; text-align: left; min-height: 20px; }"
    "QComboBox:hover { border-color: #9CA3AF; background-color: #F9FAFB; }"
    "QComboBox:pressed { border-color: #6B7280; }"
    "QComboBox::drop-down { border: none; width: 20px; }"
    "QComboBox::down-arrow { image: url(:/icons/dropdown_arrow.svg); width: 12px; height: 12px; }"
    "QComboBox::down-arrow:hover { image: url(:/icons/dropdown_arrow_hover.svg); }";

const char kOkStyle[] =
    "QPushButton#okButton { background-color: #4D6BFE; color: white; border: none; border-radius: 6px;"
    " font-size: 14px; font-weight: bold; }"
    "QPushButton#okButton:hover { background-color: #2980b9; }"
    "QPushButton#okButton:pressed { background-color: #21618c; }"
    "QPushButton#okButton:disabled { background-color: #bdc3c7; color: #7f8c8d; }";

const char kCancelStyle[] =
    "QPushButton#cancelButton { background-color: #ecf0f1; color: #2c3e50; border: 1px solid #bdc3c7;"
    " border-radius: 6px; font-size: 14px; }"
    "QPushButton#cancelButton:hover { background-color: #d5dbdb; border-color: #95a5a6; }"
    "QPushButton#cancelButton:pressed { background-color: #bdc3c7; }"
    "QPushButton#cancelButton:disabled { background-color: #f4f6f7; color: #b2babb; border-color: #e5e8e8; }";

const char kFloatingStyle[] =
    "QLabel {    background-color: rgba(255, 255, 255, 0.95);    color: #333333;    font-size: 14px;"
    "    font-weight: 500;    padding: 12px 24px;    border: 1px solid rgba(200, 200, 200, 0.6);"
    "    border-radius: 8px;}";

} // namespace

TranslationDialog::TranslationDialog(const QString &categoryName, int scriptCount, QWidget *parent)
    : QDialog(parent)
    , m_categoryName(categoryName)
    , m_scriptCount(scriptCount)
{
    buildUi();
    setWindowTitle(tr("一键翻译"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/translate.svg")));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(500, 300);
}

void TranslationDialog::buildUi()
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(20, 20, 20, 20);
    main->setSpacing(15);

    auto *info = new QLabel(tr("将翻译分类\"%1\"下的 %2 条话术").arg(m_categoryName).arg(m_scriptCount), this);
    info->setObjectName(QStringLiteral("infoLabel"));
    info->setStyleSheet(QStringLiteral("font-size: 14px; color: #374151; font-weight: bold; padding: 5px 0px;"));
    info->setAlignment(Qt::AlignCenter);
    info->setWordWrap(true);

    auto *providerRow = new QHBoxLayout;
    providerRow->addWidget(new QLabel(tr("翻译服务："), this));
    m_serviceCombo = new QComboBox(this);
    m_serviceCombo->setMinimumWidth(200);
    m_serviceCombo->setStyleSheet(QString::fromLatin1(kComboStyle));
    providerRow->addWidget(m_serviceCombo);
    providerRow->addStretch();
    loadProviders();

    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);
    auto *sourceLabel = new QLabel(tr("源语言："), this);
    auto *targetLabel = new QLabel(tr("目标语言："), this);
    for (QLabel *label : {sourceLabel, targetLabel})
        label->setStyleSheet(QStringLiteral("font-weight: 500; color: #374151;"));
    m_sourceLanguageDropdown = new LanguageDropdown(this);
    m_sourceLanguageDropdown->setShowAutoDetect(true);
    m_sourceLanguageDropdown->setCurrentLanguage(TranslationService::Auto);
    m_sourceLanguageDropdown->setPlaceholderText(tr("选择源语言"));
    m_targetLanguageDropdown = new LanguageDropdown(this);
    m_targetLanguageDropdown->setShowAutoDetect(false);
    m_targetLanguageDropdown->setCurrentLanguage(TranslationService::English);
    m_targetLanguageDropdown->setPlaceholderText(tr("选择目标语言"));
    grid->addWidget(sourceLabel, 0, 0);
    grid->addWidget(m_sourceLanguageDropdown, 0, 1);
    grid->addWidget(targetLabel, 1, 0);
    grid->addWidget(m_targetLanguageDropdown, 1, 1);

    m_floatingStatusLabel = new QLabel(this);
    m_floatingStatusLabel->setAlignment(Qt::AlignCenter);
    m_floatingStatusLabel->setStyleSheet(QString::fromLatin1(kFloatingStyle));
    m_floatingStatusLabel->hide();
    m_floatingStatusTimer = new tivra::platform::Timer(this);
    m_floatingStatusTimer->setSingleShot(true);
    connect(m_floatingStatusTimer, &tivra::platform::Timer::timeout, this, &TranslationDialog::hideFloatingStatus);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_okButton = new QPushButton(tr("确定"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setMinimumSize(80, 36);
    m_okButton->setDefault(true);
    m_okButton->setStyleSheet(QString::fromLatin1(kOkStyle));
    m_cancelButton = new QPushButton(tr("取消"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setMinimumSize(80, 36);
    m_cancelButton->setStyleSheet(QString::fromLatin1(kCancelStyle));
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    connect(m_okButton, &QPushButton::clicked, this, &TranslationDialog::onStartClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &TranslationDialog::onCancelClicked);

    main->addWidget(info);
    main->addLayout(providerRow);
    main->addLayout(grid);
    main->addStretch();
    main->addLayout(buttons);

    connect(m_serviceCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TranslationDialog::onServiceChanged);
    updateButtons();
}

void TranslationDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
}

void TranslationDialog::loadProviders()
{
    m_serviceCombo->clear();
    TranslationService::requestProviderList(
        this, [this](int status, const QJsonObject &envelope, const QString &error) {
            onProviderListReceived(status, envelope, error);
        });
}

void TranslationDialog::onProviderListReceived(int httpStatus, const QJsonObject &data, const QString &error)
{
    Q_UNUSED(error);
    bool ok = false;
    const QList<TranslationService::Provider> providers = TranslationService::parseProviderList(httpStatus, data, &ok);
    const QSignalBlocker block(m_serviceCombo);
    m_serviceCombo->clear();
    for (const TranslationService::Provider &provider : providers)
        if (provider.enabled)
            m_serviceCombo->addItem(provider.name, provider.key);
    if (m_serviceCombo->count() == 0) {
        m_serviceCombo->addItem(tr("无可用翻译服务"), QString());
    } else {
        m_serviceCombo->setCurrentIndex(0);
        tivra::platform::current().clock().singleShot(0, this, [this] { onServiceChanged(0); });
    }
    updateButtons();
    emit providersLoaded();
}

void TranslationDialog::onServiceChanged(int index)
{
    Q_UNUSED(index);
    if (!selectedService().isEmpty()) {
        tivra::platform::current().clock().singleShot(50, this, [this] {
            const QMap<QString, QString> names = TranslationLanguages::nameMap();
            m_sourceLanguageDropdown->setLanguageNameMap(names);
            m_targetLanguageDropdown->setLanguageNameMap(names);
        });
    }
    updateButtons();
}

QString TranslationDialog::selectedService() const
{
    return m_serviceCombo ? m_serviceCombo->currentData().toString() : QString();
}

TranslationService::Language TranslationDialog::selectedSourceLanguage() const
{
    return m_sourceLanguageDropdown->currentLanguage();
}

TranslationService::Language TranslationDialog::selectedTargetLanguage() const
{
    return m_targetLanguageDropdown->currentLanguage();
}

QString TranslationDialog::selectedSourceCode() const
{
    const QString code = m_sourceLanguageDropdown->currentLanguageCode();
    return code.isEmpty() ? TranslationService::serviceCode(selectedSourceLanguage(), true) : code;
}

QString TranslationDialog::selectedTargetCode() const
{
    const QString code = m_targetLanguageDropdown->currentLanguageCode();
    if (code == QLatin1String("auto"))
        return QString();
    return code.isEmpty() ? TranslationService::serviceCode(selectedTargetLanguage(), false) : code;
}

void TranslationDialog::updateButtons()
{
    const bool hasService = !selectedService().isEmpty();
    m_okButton->setEnabled(hasService && !m_isTranslating);
    m_cancelButton->setEnabled(!m_isTranslating);
    m_okButton->setText(hasService ? tr("确定") : tr("无可用服务"));
}

void TranslationDialog::onStartClicked()
{
    if (m_isTranslating || selectedService().isEmpty())
        return;
    const TranslationService::Language target = selectedTargetLanguage();
    m_isTranslating = true;
    showFloatingStatus(tr("正在翻译中，请稍候..."));
    updateButtons();
    emit startTranslation(target);
}

void TranslationDialog::onCancelClicked()
{
    if (m_isTranslating)
        return;
    reject();
}

void TranslationDialog::showFloatingStatus(const QString &text)
{
    if (!m_floatingStatusLabel || !m_floatingStatusTimer) {
        qWarning() << "TranslationDialog::showFloatingStatus - 组件未初始化";
        return;
    }
    m_floatingStatusLabel->setText(text);
    m_floatingStatusLabel->adjustSize();
    m_floatingStatusLabel->move((width() - m_floatingStatusLabel->width()) / 2,
                                (height() - m_floatingStatusLabel->height()) / 2);
    m_floatingStatusLabel->show();
    m_floatingStatusLabel->raise();
    if (m_isTranslating) {
        // The dialog is disabled as a whole; the label stays readable.
        setEnabled(false);
        m_floatingStatusLabel->setEnabled(true);
    }
    m_floatingStatusTimer->stop();
}

void TranslationDialog::hideFloatingStatus()
{
    if (!m_floatingStatusLabel) {
        qWarning() << "TranslationDialog::hideFloatingStatus - m_floatingStatusLabel为空";
        return;
    }
    m_floatingStatusLabel->hide();
    setEnabled(true);
}

void TranslationDialog::showTimed(const QString &text, int ms)
{
    showFloatingStatus(text);
    m_floatingStatusTimer->start(ms);
}

void TranslationDialog::onTranslationProgress(int completed, int total)
{
    if (!isVisible())
        return;
    if (completed == 0)
        showFloatingStatus(tr("正在翻译中，请稍候..."));
    else if (completed == total)
        showTimed(tr("翻译完成！"), 3000);
    else
        showFloatingStatus(tr("正在翻译中... (%1/%2)").arg(completed).arg(total));
}

void TranslationDialog::onTranslationCompleted(const QList<TranslationService::TranslationTask> &results)
{
    Q_UNUSED(results);
    if (!isVisible())
        return;
    m_isTranslating = false;
    setEnabled(true);
    showTimed(tr("翻译完成！"), 3000);
    updateButtons();
}

void TranslationDialog::onTranslationError(const QString &error)
{
    if (!isVisible())
        return;
    m_isTranslating = false;
    setEnabled(true);
    updateButtons();
    showTimed(tr("翻译失败：%1").arg(error), 5000);
}
