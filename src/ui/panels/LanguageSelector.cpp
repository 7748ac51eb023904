#include "ui/panels/LanguageSelector.h"

#include "translation/LanguageUtils.h"
#include "ui/panels/LanguageDropdown.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const char *const kQuickTabStyle =
    "QPushButton { background: transparent; border: none; border-bottom: 2px solid transparent; padding: 8px 16px;"
    " font-size: 13px; color: #6B7280; font-weight: 500; }"
    "QPushButton:hover { color: #374151; background: #F9FAFB; }"
    "QPushButton:checked { color: #3B82F6; border-bottom-color: #3B82F6; font-weight: 600; }";
const char *const kSearchStyle =
    "QLineEdit { border: 1px solid #D1D5DB; border-radius: 8px; padding: 8px 12px; font-size: 14px;"
    " background: #F9FAFB; }"
    "QLineEdit:focus { border-color: #3B82F6; background: white; }";
const char *const kGridButtonStyle =
    "QPushButton { background: white; border: 1px solid #E5E7EB; border-radius: 4px; padding: 6px 8px;"
    " font-size: 13px; color: #374151; text-align: center; font-weight: 400; }"
    "QPushButton:hover { background: #F8FAFC; border-color: #D1D5DB; color: #1F2937; }"
    "QPushButton:checked { background: #EBF4FF; border-color: #3B82F6; color: #1E40AF; font-weight: 500; }"
    "QPushButton:pressed { background: #DBEAFE; }";

} // namespace

const QList<int> &LanguageSelector::gridLanguages()
{
    // Ordered by the languages' English names.
    static const QList<int> languages = {13, 28, 19, 1,  26, 22, 12, 3, 29, 23, 6,  7,  24, 18, 25, 17, 10,
                                         4,  5,  30, 31, 16, 20, 27, 11, 34, 9, 33, 32, 8,  21, 14, 15};
    return languages;
}

LanguageSelector::LanguageSelector(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(12);

    auto *quickRow = new QHBoxLayout;
    quickRow->setSpacing(2);
    const QList<QPair<QString, int>> quick = {
        {QStringLiteral("中文"), 1},     {QStringLiteral("English"), 3},  {QStringLiteral("日本語"), 4},
        {QStringLiteral("한국어"), 5},    {QStringLiteral("Français"), 6}, {QStringLiteral("Deutsch"), 7},
    };
    for (const auto &entry : quick) {
        auto *button = new QPushButton(entry.first, this);
        button->setCheckable(true);
        button->setStyleSheet(QLatin1String(kQuickTabStyle));
        const auto language = TranslationService::Language(entry.second);
        connect(button, &QPushButton::clicked, this, [this, language] {
            if (language != m_currentLanguage)
                selectLanguage(language);
            emit languageChanged(m_currentLanguage);
        });
        quickRow->addWidget(button);
        m_quickButtons.append(button);
    }
    quickRow->addStretch();
    layout->addLayout(quickRow);

    m_searchField = new QLineEdit(this);
    m_searchField->setPlaceholderText(tr("搜索语言..."));
    m_searchField->setStyleSheet(QLatin1String(kSearchStyle));
    connect(m_searchField, &QLineEdit::textChanged, this,
            [this](const QString &text) { packLanguageButtons(m_grid, m_gridButtons, kGridColumns, text); });
    layout->addWidget(m_searchField);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setStyleSheet(QStringLiteral("QScrollArea { background-color: transparent; }"));
    m_gridContainer = new QWidget;
    m_grid = new QGridLayout(m_gridContainer);
    m_grid->setSpacing(6);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_scrollArea->setWidget(m_gridContainer);
    layout->addWidget(m_scrollArea);

    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->setExclusive(true);
    connect(m_buttonGroup, &QButtonGroup::buttonClicked, this, [this](QAbstractButton *button) {
        const auto it = m_buttonLanguages.constFind(static_cast<QPushButton *>(button));
        if (it == m_buttonLanguages.cend())
            return;
        m_currentLanguage = *it;
        emit languageChanged(m_currentLanguage);
    });

    rebuildGrid();
}

void LanguageSelector::rebuildGrid()
{
    for (QPushButton *button : std::as_const(m_gridButtons)) {
        m_buttonGroup->removeButton(button);
        m_grid->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    m_gridButtons.clear();
    m_buttonLanguages.clear();

    QList<int> values;
    if (m_showAutoDetect)
        values << TranslationService::Auto;
    values += gridLanguages();
    for (int value : std::as_const(values)) {
        const auto language = TranslationService::Language(value);
        auto *button = new QPushButton(LanguageUtils::languageName(language), this);
        button->setCheckable(true);
        button->setMinimumHeight(32);
        button->setMaximumHeight(32);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setStyleSheet(QLatin1String(kGridButtonStyle));
        m_buttonGroup->addButton(button);
        m_buttonLanguages.insert(button, language);
        m_gridButtons.append(button);
        button->setChecked(language == m_currentLanguage);
    }
    packLanguageButtons(m_grid, m_gridButtons, kGridColumns, m_searchField ? m_searchField->text() : QString());
    for (int column = 0; column < kGridColumns; ++column)
        m_grid->setColumnStretch(column, 1);
}

void LanguageSelector::selectLanguage(TranslationService::Language language)
{
    m_currentLanguage = language;
    for (auto it = m_buttonLanguages.cbegin(); it != m_buttonLanguages.cend(); ++it) {
        if (it.value() == language) {
            it.key()->setChecked(true);
            return;
        }
    }
    // A language outside the grid: no grid button stays checked.
    if (QAbstractButton *checked = m_buttonGroup->checkedButton()) {
        m_buttonGroup->setExclusive(false);
        checked->setChecked(false);
        m_buttonGroup->setExclusive(true);
    }
}

void LanguageSelector::setCurrentLanguage(TranslationService::Language language)
{
    if (language != m_currentLanguage)
        selectLanguage(language);
}

void LanguageSelector::setShowAutoDetect(bool show)
{
    if (show == m_showAutoDetect)
        return;
    m_showAutoDetect = show;
    rebuildGrid();
}

void LanguageSelector::setColumns(int columns)
{
    if (columns == m_columns || columns <= 0)
        return;
    m_columns = columns;
    rebuildGrid();
}

void LanguageSelector::onLanguageButtonClicked()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    const auto it = m_buttonLanguages.constFind(button);
    if (!button || it == m_buttonLanguages.cend())
        return;
    if (*it != m_currentLanguage)
        selectLanguage(*it);
    emit languageChanged(m_currentLanguage);
}
