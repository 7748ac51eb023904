#pragma once

#include "translation/TranslationService.h"

#include <QList>
#include <QMap>
#include <QWidget>

class QButtonGroup;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;

// An inline language picker: six quick tabs for the most used languages, a
// search field that filters the grid, and a six-column grid of 33 languages
// (with "自动检测" first while auto-detect is shown).
// GUI thread only.
class LanguageSelector : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kGridColumns = 6;

    explicit LanguageSelector(QWidget *parent = nullptr);

    TranslationService::Language currentLanguage() const { return m_currentLanguage; }
    void setCurrentLanguage(TranslationService::Language language);
    void setShowAutoDetect(bool show);
    // Stored only: the grid keeps six columns.
    void setColumns(int columns);
    int columns() const { return m_columns; }

    // The fixed grid languages, in order.
    static const QList<int> &gridLanguages();

    QList<QPushButton *> gridButtons() const { return m_gridButtons; }
    QList<QPushButton *> quickButtons() const { return m_quickButtons; }
    QLineEdit *searchField() const { return m_searchField; }

signals:
    void languageChanged(TranslationService::Language language);

public slots:
    void onLanguageButtonClicked();

private:
    void rebuildGrid();
    void selectLanguage(TranslationService::Language language);

    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_gridContainer = nullptr;
    QGridLayout *m_grid = nullptr;
    QButtonGroup *m_buttonGroup = nullptr;
    TranslationService::Language m_currentLanguage = TranslationService::English;
    bool m_showAutoDetect = true;
    int m_columns = 4;
    QMap<QPushButton *, TranslationService::Language> m_buttonLanguages;
    QList<QPushButton *> m_gridButtons;
    QList<QPushButton *> m_quickButtons;
    QLineEdit *m_searchField = nullptr;
};
