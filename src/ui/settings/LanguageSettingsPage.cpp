#include "ui/settings/LanguageSettingsPage.h"

#include "core/AppSettings.h"
#include "core/Translations.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

namespace {

// The list entries: display text (never translated) and language code.
const struct {
    const char *text;
    const char *code;
} kLanguages[] = {
    {"中文（简体）", "zh_CN"},
    {"English", "en_US"},
    {"日本語", "ja_JP"},
};

} // namespace

LanguageSettingsPage::LanguageSettingsPage(QWidget *parent) : QWidget(parent)
{
    setupUi();
    connect(m_list, qOverload<int>(&QComboBox::currentIndexChanged), this, &LanguageSettingsPage::onLanguageChanged);
    loadCurrentLanguage();
}

void LanguageSettingsPage::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *row = new QHBoxLayout;
    m_caption = new QLabel(this);
    m_caption->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: normal; color: #333;"));
    m_caption->setMinimumWidth(56);
    m_list = new QComboBox(this);
    m_list->setStyleSheet(QStringLiteral(
        "QComboBox { font-size: 13px; padding: 4px 8px; border: 1px solid #ccc; border-radius: 4px;"
        " background: white; min-width: 120px; }"
        "QComboBox::drop-down { border: none; width: 20px; }"
        "QComboBox::down-arrow { image: url(:/icons/dropdown_arrow.svg); width: 10px; height: 10px; }"
        "QComboBox QAbstractItemView { border: 1px solid #ccc; background: white;"
        " selection-background-color: #e1e8fd; selection-color: #333; }"));
    for (const auto &language : kLanguages)
        m_list->addItem(QString::fromUtf8(language.text), QString::fromLatin1(language.code));
    row->addWidget(m_caption);
    row->addWidget(m_list);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();

    m_hint = new QLabel(this);
    m_hint->setStyleSheet(QStringLiteral(
        "QLabel {    background-color: rgba(255, 255, 255, 0.95);    color: #333333;    font-size: 14px;    "
        "font-weight: 500;    padding: 12px 24px;    border: 1px solid rgba(200, 200, 200, 0.6);    "
        "border-radius: 8px;}"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setMinimumWidth(220);
    m_hint->setWordWrap(false);
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *shadow = new QGraphicsDropShadowEffect(m_hint);
    shadow->setBlurRadius(8);
    shadow->setColor(QColor(0, 0, 0, 38));
    shadow->setOffset(0, 2);
    m_hint->setGraphicsEffect(shadow);
    m_hint->hide();
    retranslateUi();
}

void LanguageSettingsPage::retranslateUi()
{
    m_caption->setText(tr("界面语言"));
    // A switch under way keeps its own hint (the switch itself sends the
    // language change).
    if (m_hint->isHidden())
        m_hint->setText(tr("正在切换语言，请稍候..."));
}

QString LanguageSettingsPage::currentLanguage()
{
    const QString running = runningUiLanguage();
    return running.isEmpty() ? resolveUiLanguage(AppSettings::instance().language()) : running;
}

void LanguageSettingsPage::loadCurrentLanguage()
{
    // Showing the language the interface runs in is no choice: nothing is
    // stored or switched for it.
    const QSignalBlocker quiet(m_list);
    const QString current = currentLanguage();
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->itemData(i).toString() == current) {
            m_list->setCurrentIndex(i);
            return;
        }
    }
}

void LanguageSettingsPage::onLanguageChanged(int index)
{
    if (index < 0)
        return;
    switchTo(m_list->itemData(index).toString());
}

void LanguageSettingsPage::switchTo(const QString &code)
{
    AppSettings &s = AppSettings::instance();
    // The interface already runs in it (a stored choice that no catalogue
    // shows is switched again).
    if (code.isEmpty() || (code == s.language() && code == currentLanguage()))
        return;

    QString text;
    if (code == QLatin1String("zh_CN"))
        text = QStringLiteral("切换到中文...");
    else if (code == QLatin1String("en_US"))
        text = QStringLiteral("Switching to English...");
    else if (code == QLatin1String("ja_JP"))
        text = QStringLiteral("日本語に切り替え中...");
    else
        text = tr("正在切换语言，请稍候...");
    m_hint->setText(text);
    const QSize hint = m_hint->sizeHint();
    m_hint->setFixedSize(qMax(220, hint.width() + 48), hint.height());
    m_hint->move((width() - m_hint->width()) / 2, (height() - m_hint->height()) / 2);
    m_hint->raise();
    m_hint->show();

    s.setLanguage(code);
    s.sync();

    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (app) {
        const QList<QTranslator *> old = app->findChildren<QTranslator *>();
        for (QTranslator *translator : old) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        loadAppTranslator(app, code);
        installQtBaseTranslator(app, code);
        // Qt tells every widget too, but only on its next turn; the switch
        // is complete when this returns.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(app, &change);
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            QEvent event(QEvent::LanguageChange);
            QCoreApplication::sendEvent(window, &event);
            window->update();
        }
    }
    QTimer::singleShot(500, this, [this] { m_hint->hide(); });
}

void LanguageSettingsPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange && m_caption)
        retranslateUi();
    QWidget::changeEvent(event);
}
