#include "ui/settings/AboutPage.h"

#include "app/TrayController.h"
#include "core/AppIdentity.h"
#include "core/ServerConfig.h"

#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

AboutPage::AboutPage(QWidget *parent) : QWidget(parent)
{
    setupUi();
    fillTexts();
}

void AboutPage::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(10, 10, 10, 10);

    auto *contacts = new QHBoxLayout;
    contacts->setSpacing(16);
    contacts->addStretch();
    const struct {
        const char *image;
        const char *caption;
    } cards[] = {{":/profiles/qq.png", QT_TR_NOOP("QQ客服")}, {":/profiles/wechat-qrcode.png", QT_TR_NOOP("微信客服")}};
    for (const auto &card : cards) {
        auto *column = new QVBoxLayout;
        column->setSpacing(8);
        auto *image = new QLabel(this);
        const QPixmap pixmap(QString::fromLatin1(card.image));
        if (!pixmap.isNull())
            image->setPixmap(pixmap.scaled(200, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        image->setAlignment(Qt::AlignCenter);
        auto *caption = new QLabel(tr(card.caption), this);
        caption->setAlignment(Qt::AlignCenter);
        caption->setStyleSheet(QStringLiteral("QLabel{font-size:13px;color:#333;font-weight:600;}"));
        column->addWidget(image, 0, Qt::AlignHCenter);
        column->addWidget(caption, 0, Qt::AlignHCenter);
        contacts->addLayout(column);
    }
    contacts->addStretch();
    layout->addLayout(contacts);

    m_contactCaption = new QLabel(this);
    m_contactCaption->setAlignment(Qt::AlignCenter);
    m_contactCaption->setStyleSheet(QStringLiteral("QLabel{font-size:15px;color:#333;font-weight:600;}"));
    layout->addWidget(m_contactCaption);

    m_version = new QLabel(this);
    m_version->setAlignment(Qt::AlignCenter);
    m_version->setStyleSheet(QStringLiteral("QLabel{font-size:14px;color:#333;}"));
    layout->addWidget(m_version);

    m_guide = new QLabel(this);
    m_guide->setAlignment(Qt::AlignCenter);
    m_guide->setTextFormat(Qt::RichText);
    m_guide->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                     | Qt::LinksAccessibleByKeyboard);
    m_guide->setOpenExternalLinks(true);
    m_guide->setStyleSheet(QStringLiteral("QLabel{font-size:13px;color:#333;}"));
    layout->addWidget(m_guide);

    layout->addSpacing(10);
    m_checkButton = new QPushButton(this);
    m_checkButton->setFixedWidth(120);
    m_checkButton->setStyleSheet(QStringLiteral(
        "QPushButton {    background-color: #f5f5f5;    border: 1px solid #dcdfe6;    border-radius: 4px;    "
        "padding: 6px 12px;    color: #4A5160;}QPushButton:hover {    background-color: #EDF1FE;    color: "
        "#4D6BFE;    border-color: #D8E1FC;}"));
    layout->addWidget(m_checkButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(m_checkButton, &QPushButton::clicked, this, &AboutPage::onCheckUpdateClicked);

    m_tip = new QLabel(this);
    m_tip->setAlignment(Qt::AlignCenter);
    m_tip->setStyleSheet(QStringLiteral(
        "QLabel {    background-color: rgba(0, 0, 0, 0.7);    color: white;    border-radius: 16px;    padding: "
        "10px 20px;    font-size: 13px;}"));
    m_tip->hide();
}

QString AboutPage::guideUrl(const QString &webBase)
{
    QString base = webBase;
    if (!base.startsWith(QLatin1String("http")))
        base = QStringLiteral("https://%1").arg(base);
    // "www." belongs in front of a host name only: an address or localhost
    // (the local stand-in, a test server) has no such name.
    const QString host = QUrl(base).host();
    const bool hostName = !host.isEmpty() && QHostAddress(host).isNull()
                          && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0;
    const int separator = base.indexOf(QLatin1String("://"));
    if (hostName && separator >= 0 && !base.contains(QLatin1String("www.")))
        base.insert(separator + 3, QLatin1String("www."));
    return base + (base.endsWith(QLatin1Char('/')) ? QStringLiteral("help") : QStringLiteral("/help"));
}

void AboutPage::fillTexts()
{
    m_version->setText(tr("当前版本：%1").arg(appVersion()));
    const QString url = guideUrl(ServerConfig::instance()->webBaseUrl()).toHtmlEscaped();
    m_guide->setText(tr("使用指南：") + QStringLiteral("<a href=\"%1\" style=\"color:#007acc;\">%1</a>").arg(url));
    m_contactCaption->setText(tr("扫码添加一对一客服"));
    m_checkButton->setText(tr("检查更新"));
}

void AboutPage::onCheckUpdateClicked()
{
    // The program's update service, when one is installed.
    TrayUpdateCheck *check = TrayController::updateCheck();
    if (!check) {
        showTip(tr("检查更新失败，请稍后重试"), 2000);
        return;
    }
    m_checkButton->setEnabled(false);
    m_checkButton->setText(tr("正在检查..."));
    m_checkConnections << connect(check, &TrayUpdateCheck::noUpdate, this, [this] {
        endCheck();
        showTip(tr("当前已是最新版本"), 2000);
    });
    // A failed check is not an up-to-date program.
    m_checkConnections << connect(check, &TrayUpdateCheck::checkFailed, this, [this](const QString &) {
        endCheck();
        showTip(tr("检查更新失败，请稍后重试"), 2000);
    });
    // The update service shows the new version itself.
    m_checkConnections << connect(check, &TrayUpdateCheck::updateAvailable, this, [this] { endCheck(); });
    check->checkForUpdates(false);
}

void AboutPage::endCheck()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_checkConnections))
        disconnect(connection);
    m_checkConnections.clear();
    m_checkButton->setEnabled(true);
    m_checkButton->setText(tr("检查更新"));
}

void AboutPage::showTip(const QString &text, int milliseconds)
{
    m_tip->setText(text);
    m_tip->adjustSize();
    m_tip->move((width() - m_tip->width()) / 2, m_checkButton->y() - m_tip->height() - 15);
    m_tip->show();
    m_tip->raise();
    QTimer::singleShot(milliseconds, m_tip, &QLabel::hide);
}
