#include "ui/update/AppUpdateDialog.h"

#include "core/WindowPlacement.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

const char kUpdateButtonStyle[] = "QPushButton{background:#FF9800;color:#fff;border:none;border-radius:6px;"
                                  "padding:8px 16px;font-weight:bold;}\n"
                                  "QPushButton:hover{background:#F57C00;}\n"
                                  "QPushButton:pressed{background:#E65100;}";
const char kGreyButtonStyle[] = "QPushButton{    background:#9E9E9E;    color:#fff;    border:none;"
                                "    border-radius:6px;    padding:8px 16px;    font-weight:bold;}\n"
                                "QPushButton:hover{background:#8E8E8E;}\n"
                                "QPushButton:pressed{background:#7D7D7D;}";

} // namespace

AppUpdateDialog::AppUpdateDialog(bool enforce, const QString &version, qint64 packageSize,
                                 const QString &upgradeText, QWidget *parent)
    : QDialog(parent)
    , m_enforce(enforce)
{
    setWindowTitle(tr("发现新版本"));
    setModal(true);
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint;
    if (enforce) {
        setWindowModality(Qt::ApplicationModal);
    } else {
        flags |= Qt::WindowCloseButtonHint;
    }
    setWindowFlags(flags);
    setFixedSize(560, 420);
    setupUi(version, packageSize, upgradeText);

    connect(m_updateButton, &QPushButton::clicked, this, [this] {
        emit acceptedUpdate();
        accept();
    });
    if (m_remindButton) {
        connect(m_remindButton, &QPushButton::clicked, this, [this] {
            emit remindLater();
            QDialog::reject();
        });
    }
    if (m_skipButton) {
        connect(m_skipButton, &QPushButton::clicked, this, [this] {
            emit skipThisVersion();
            QDialog::reject();
        });
    }
}

void AppUpdateDialog::setupUi(const QString &version, qint64 packageSize, const QString &upgradeText)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 15, 20, 15);
    layout->setSpacing(10);

    // The version comes from the cloud's reply: shown as plain text.
    m_heading = new QLabel(tr("新版本 %1 可用").arg(version), this);
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setStyleSheet(QStringLiteral("QLabel{font-size:16px;font-weight:bold;color:#333;}"));
    layout->addWidget(m_heading);

    m_notes = new QTextBrowser(this);
    m_notes->setOpenLinks(false);
    m_notes->setStyleSheet(QStringLiteral("QTextBrowser{border:1px solid #E2E5EB;border-radius:8px;padding:10px;"
                                          "background:#FAFAFA;font-size:13px;line-height:1.4;}"));
    const QString size = packageSize >= 1 ? tr("（大小：%1）").arg(formatSize(packageSize)) : QString();
    QString html = QStringLiteral("<p>%1</p>").arg(tr("检测到新版本%1，请尽快更新。").arg(size).toHtmlEscaped());
    if (!upgradeText.isEmpty()) {
        html += QStringLiteral("<div style='margin-top:8px;white-space:pre-wrap;'>%1</div>")
                    .arg(upgradeText.toHtmlEscaped());
    }
    m_notes->setHtml(html);
    layout->addWidget(m_notes, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_updateButton = new QPushButton(tr("立即更新"), this);
    m_updateButton->setStyleSheet(QString::fromLatin1(kUpdateButtonStyle));
    buttons->addWidget(m_updateButton);
    if (!m_enforce) {
        m_remindButton = new QPushButton(tr("稍后提醒"), this);
        m_remindButton->setStyleSheet(QString::fromLatin1(kGreyButtonStyle));
        buttons->addWidget(m_remindButton);
        m_skipButton = new QPushButton(tr("跳过此版本"), this);
        m_skipButton->setStyleSheet(QString::fromLatin1(kGreyButtonStyle));
        buttons->addWidget(m_skipButton);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
}

QString AppUpdateDialog::formatSize(qint64 bytes)
{
    if (bytes < 1)
        return QString();
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral("B");
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = -1;
    while (unit < 3 && value >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1String(units[unit]);
}

void AppUpdateDialog::reject()
{
    // Escape and every other dismissal: an enforced update can only be taken.
    if (m_enforce)
        return;
    QDialog::reject();
}

void AppUpdateDialog::closeEvent(QCloseEvent *event)
{
    if (m_enforce) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void AppUpdateDialog::showEvent(QShowEvent *event)
{
    centerDialogOnMainWindow(this);
    QDialog::showEvent(event);
}
