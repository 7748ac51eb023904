#include "ui/panels/LanguageDropdown.h"

#include "translation/LanguageUtils.h"
#include "translation/TranslationLanguages.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char *const kMainButtonStyle =
    "QPushButton { background-color: white; border: 1px solid #D1D5DB; border-radius: 6px; padding: 8px 12px;"
    " font-size: 14px; color: #374151; text-align: left; min-height: 20px; }"
    "QPushButton:hover { border-color: #9CA3AF; background-color: #F9FAFB; }"
    "QPushButton:pressed { border-color: #6B7280; }";
const char *const kPopupStyle = "QWidget { background-color: white; border: 1px solid #E5E7EB; border-radius: 8px; }";
const char *const kSearchStyle =
    "QLineEdit { border: 1px solid #E5E7EB; border-radius: 6px; padding: 6px 12px; font-size: 13px;"
    " background-color: #F9FAFB; color: #374151; }"
    "QLineEdit:focus { border-color: #3B82F6; background-color: white; outline: none; }";
const char *const kScrollStyle =
    "QScrollArea { border: none; background: transparent; }"
    "QScrollBar:vertical { background: transparent; width: 8px; margin: 0px; }"
    "QScrollBar::handle:vertical { background: #CBD5E1; border-radius: 4px; min-height: 20px; margin: 2px; }"
    "QScrollBar::handle:vertical:hover { background: #94A3B8; }"
    "QScrollBar::handle:vertical:pressed { background: #64748B; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }";
const char *const kLanguageButtonStyle =
    "QPushButton { background: transparent; border: 1px solid transparent; border-radius: 6px; padding: 6px 8px;"
    " font-size: 13px; color: #374151; text-align: left; }"
    "QPushButton:hover { background: #F3F4F6; border-color: #E5E7EB; }"
    "QPushButton:checked { background: #EBF4FF; border-color: #3B82F6; color: #1E40AF; font-weight: 500; }";

} // namespace

void packLanguageButtons(QGridLayout *grid, const QList<QPushButton *> &buttons, int columns, const QString &filter)
{
    if (!grid || columns < 1)
        return;
    for (QPushButton *button : buttons)
        grid->removeWidget(button);
    int cell = 0;
    for (QPushButton *button : buttons) {
        const bool shown = filter.isEmpty() || button->text().contains(filter, Qt::CaseInsensitive);
        button->setVisible(shown);
        if (!shown)
            continue;
        grid->addWidget(button, cell / columns, cell % columns);
        ++cell;
    }
}

LanguageDropdown::LanguageDropdown(QWidget *parent)
    : QWidget(parent)
    , m_placeholderText(tr("选择语言"))
{
    setAttribute(Qt::WA_InputMethodEnabled);
    setFixedHeight(40);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_mainButton = new QPushButton(this);
    m_mainButton->setObjectName(QStringLiteral("LanguageDropdownButton"));
    m_mainButton->setStyleSheet(QLatin1String(kMainButtonStyle));
    connect(m_mainButton, &QPushButton::clicked, this, &LanguageDropdown::onMainButtonClicked);
    layout->addWidget(m_mainButton);
    updateMainButtonText();
    rebuildPopup();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

void LanguageDropdown::updateMainButtonText()
{
    QString text;
    if (m_codeMode && !m_currentCode.isEmpty()) {
        if (m_currentCode == QLatin1String("auto"))
            text = tr("自动检测");
        else
            text = m_codeNames.value(m_currentCode, m_currentCode);
    } else {
        text = LanguageUtils::languageName(m_currentLanguage);
    }
    if (text.isEmpty())
        text = m_placeholderText;
    m_mainButton->setText(text + QStringLiteral("  \u25BC"));
}

QPushButton *LanguageDropdown::makeButton(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setCheckable(true);
    button->setMinimumHeight(32);
    button->setMaximumWidth(100);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(QLatin1String(kLanguageButtonStyle));
    m_buttonGroup->addButton(button);
    m_languageButtons.append(button);
    return button;
}

void LanguageDropdown::rebuildPopup()
{
    if (m_popup)
        m_popup->deleteLater();
    m_buttonLanguages.clear();
    m_languageButtons.clear();
    m_popupVisible = false;

    m_popup = new QWidget(this, Qt::Dialog | Qt::FramelessWindowHint);
    m_popup->setObjectName(QStringLiteral("LanguageDropdownPopup"));
    m_popup->setAttribute(Qt::WA_ShowWithoutActivating, false);
    m_popup->setAttribute(Qt::WA_InputMethodEnabled);
    m_popup->setFocusPolicy(Qt::StrongFocus);
    m_popup->setWindowModality(Qt::NonModal);
    m_popup->setStyleSheet(QLatin1String(kPopupStyle));
    auto *shadow = new QGraphicsDropShadowEffect(m_popup);
    shadow->setBlurRadius(20);
    shadow->setColor(QColor(0, 0, 0, 40));
    shadow->setOffset(0, 4);
    m_popup->setGraphicsEffect(shadow);

    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);

    m_searchField = new QLineEdit(m_popup);
    m_searchField->setPlaceholderText(QStringLiteral("🔍 ") + tr("搜索语言..."));
    m_searchField->setFixedHeight(32);
    m_searchField->setAttribute(Qt::WA_InputMethodEnabled);
    m_searchField->setInputMethodHints(Qt::ImhNone);
    m_searchField->setFocusPolicy(Qt::StrongFocus);
    m_searchField->setStyleSheet(QLatin1String(kSearchStyle));
    QPalette searchPalette = m_searchField->palette();
    searchPalette.setColor(QPalette::PlaceholderText, QColor(0x9C, 0xA3, 0xAF));
    m_searchField->setPalette(searchPalette);
    connect(m_searchField, &QLineEdit::textChanged, this, &LanguageDropdown::onSearchTextChanged);
    layout->addWidget(m_searchField);

    m_scrollArea = new QScrollArea(m_popup);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setMaximumHeight(320);
    m_scrollArea->setStyleSheet(QLatin1String(kScrollStyle));
    m_gridContainer = new QWidget;
    m_grid = new QGridLayout(m_gridContainer);
    m_grid->setSpacing(2);
    m_grid->setContentsMargins(4, 4, 4, 4);
    m_scrollArea->setWidget(m_gridContainer);
    layout->addWidget(m_scrollArea);

    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->setExclusive(true);

    if (m_codeMode && !m_codeNames.isEmpty()) {
        buildCodeButtons();
    } else {
        QList<int> values;
        if (m_showAutoDetect)
            values << TranslationService::Auto;
        for (int value : LanguageUtils::allLanguages()) {
            if (value != TranslationService::Auto)
                values << value;
        }
        for (int value : values) {
            const auto language = TranslationService::Language(value);
            QPushButton *button = makeButton(LanguageUtils::languageName(language));
            m_buttonLanguages.insert(button, language);
            button->setChecked(language == m_currentLanguage);
            connect(button, &QPushButton::clicked, this, [this, language] { onLanguageSelected(language); });
        }
    }
    packLanguageButtons(m_grid, m_languageButtons, kColumns);
    for (int column = 0; column < kColumns; ++column)
        m_grid->setColumnStretch(column, 1);
    m_popup->setFixedSize(480, 400);
}

void LanguageDropdown::buildCodeButtons()
{
    QList<QPair<QString, QString>> entries;
    if (m_showAutoDetect)
        entries.append({QStringLiteral("auto"), tr("自动检测")});
    entries += TranslationLanguages::languageList();
    for (const auto &entry : entries) {
        QPushButton *button = makeButton(entry.second);
        const QString code = entry.first;
        button->setProperty("languageCode", code);
        connect(button, &QPushButton::clicked, this, [this, code] { selectCode(code); });
    }
}

void LanguageDropdown::selectCode(const QString &code)
{
    m_currentCode = code;
    m_currentLanguage = languageFromCode(code);
    updateMainButtonText();
    if (m_popupVisible)
        closePopup();
    emit languageChanged(languageFromCode(code));
}

TranslationService::Language LanguageDropdown::languageFromCode(const QString &code)
{
    static const QMap<QString, int> table = {
        {QStringLiteral("auto"), 0}, {QStringLiteral("zh"), 1}, {QStringLiteral("en"), 3},
        {QStringLiteral("ja"), 4},   {QStringLiteral("ko"), 5}, {QStringLiteral("fr"), 6},
        {QStringLiteral("de"), 7},   {QStringLiteral("es"), 8}, {QStringLiteral("ru"), 9},
        {QStringLiteral("it"), 10},  {QStringLiteral("pt"), 11}, {QStringLiteral("ar"), 13},
    };
    const auto known = table.constFind(code);
    if (known != table.cend())
        return TranslationService::Language(*known);
    // The service's own codes ("jp", "kor", "fra", "spa", "ara", "cht", ...)
    // are the catalogue's codes for most languages.
    const int fromCatalogue = LanguageUtils::languageForCode(code);
    return TranslationService::Language(fromCatalogue >= 0 ? fromCatalogue : int(TranslationService::English));
}

void LanguageDropdown::setCurrentLanguage(TranslationService::Language language)
{
    if (language != m_currentLanguage)
        selectLanguage(language);
}

void LanguageDropdown::selectLanguage(TranslationService::Language language)
{
    m_currentLanguage = language;
    updateMainButtonText();
    for (auto it = m_buttonLanguages.cbegin(); it != m_buttonLanguages.cend(); ++it) {
        if (it.value() == language) {
            it.key()->setChecked(true);
            break;
        }
    }
}

void LanguageDropdown::setPlaceholderText(const QString &text)
{
    m_placeholderText = text;
    updateMainButtonText();
}

void LanguageDropdown::setShowAutoDetect(bool show)
{
    if (show == m_showAutoDetect)
        return;
    m_showAutoDetect = show;
    rebuildPopup();
}

void LanguageDropdown::setLanguageNameMap(const QMap<QString, QString> &names)
{
    m_codeNames = names;
    m_codeMode = true;
    rebuildPopup();
}

void LanguageDropdown::onLanguageSelected(TranslationService::Language language)
{
    if (language != m_currentLanguage)
        selectLanguage(language);
    emit languageChanged(language);
    if (m_popupVisible)
        closePopup();
}

void LanguageDropdown::onSearchTextChanged(const QString &text)
{
    packLanguageButtons(m_grid, m_languageButtons, kColumns, text);
}

void LanguageDropdown::onMainButtonClicked()
{
    if (m_popupVisible)
        closePopup();
    else
        showPopup();
}

void LanguageDropdown::closePopup()
{
    if (m_popup)
        m_popup->hide();
    m_popupVisible = false;
}

void LanguageDropdown::hidePopup()
{
    if (m_popupVisible)
        closePopup();
}

void LanguageDropdown::showPopup()
{
    if (m_popupVisible || !m_popup)
        return;
    const QPoint anchor = mapToGlobal(QPoint(0, height()));
    QRect screenArea(0, 0, 1920, 1080);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        screenArea = screen->availableGeometry();
    const QWidget *top = window();
    const int rightLimit = top ? top->geometry().right() : screenArea.right();
    const int popupWidth = m_popup->width();
    const int popupHeight = m_popup->height();

    int x = anchor.x();
    if (x + popupWidth - 1 > rightLimit) {
        const int end = mapToGlobal(QPoint(width(), 0)).x();
        x = end > rightLimit ? rightLimit - popupWidth : end - popupWidth;
    }
    if (x + popupWidth - 1 > screenArea.right())
        x = screenArea.right() - popupWidth;
    int y = anchor.y();
    if (y + popupHeight > screenArea.bottom())
        y = mapToGlobal(QPoint(0, 0)).y() - popupHeight;

    m_popup->move(x, y);
    m_popup->show();
    m_popup->raise();
    m_popup->activateWindow();
    m_popupVisible = true;

    QTimer::singleShot(100, this, [this] {
        if (!m_popupVisible || !m_searchField)
            return;
        {
            const QSignalBlocker blocker(m_searchField);
            m_searchField->clear();
        }
        // An empty field shows every language: a grid still filtered by the
        // last search under an empty field would hide languages for no
        // visible reason.
        onSearchTextChanged(QString());
        m_searchField->setFocus(Qt::OtherFocusReason);
    });
}

bool LanguageDropdown::eventFilter(QObject *watched, QEvent *event)
{
    if (m_popupVisible && m_popup) {
        if (event->type() == QEvent::MouseButtonPress) {
            const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            const QRect own(mapToGlobal(QPoint(0, 0)), size());
            if (!m_popup->geometry().contains(global) && !own.contains(global)) {
                closePopup();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress
                   && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            closePopup();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
