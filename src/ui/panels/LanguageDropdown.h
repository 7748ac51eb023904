#pragma once

#include "translation/TranslationService.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;

// Lays the shown buttons of `buttons` out in `grid`, `columns` to a row from
// the top-left cell: every button when `filter` is empty, else only those
// whose text contains it (case-insensitively); the others are hidden.
void packLanguageButtons(QGridLayout *grid, const QList<QPushButton *> &buttons, int columns,
                         const QString &filter = QString());

// A compact language picker: a white button with the chosen language and a
// down arrow opens a window below it with a search field and a four-column
// grid of languages. Either the language catalogue (language mode) or, after
// setLanguageNameMap, the translation service's codes (code mode).
// GUI thread only.
class LanguageDropdown : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kColumns = 4;

    explicit LanguageDropdown(QWidget *parent = nullptr);

    TranslationService::Language currentLanguage() const { return m_currentLanguage; }
    QString currentLanguageCode() const { return m_currentCode; }
    void setCurrentLanguage(TranslationService::Language language);
    void setPlaceholderText(const QString &text);
    void setShowAutoDetect(bool show);
    void setLanguageNameMap(const QMap<QString, QString> &names);
    void showPopup();
    void hidePopup();
    bool isPopupVisible() const { return m_popupVisible; }

    // The language a service code stands for: the well-known ISO codes, then
    // the catalogue's own codes; English for a code neither knows.
    static TranslationService::Language languageFromCode(const QString &code);

    QWidget *popup() const { return m_popup; }
    QPushButton *mainButton() const { return m_mainButton; }
    QLineEdit *searchField() const { return m_searchField; }
    QList<QPushButton *> languageButtons() const { return m_languageButtons; }

signals:
    void languageChanged(TranslationService::Language language);

public slots:
    void onMainButtonClicked();
    void onLanguageSelected(TranslationService::Language language);
    void onSearchTextChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateMainButtonText();
    void rebuildPopup();
    void buildCodeButtons();
    QPushButton *makeButton(const QString &text);
    void selectLanguage(TranslationService::Language language);
    void selectCode(const QString &code);
    void closePopup();

    QPushButton *m_mainButton = nullptr;
    QWidget *m_popup = nullptr;
    QLineEdit *m_searchField = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_gridContainer = nullptr;
    QGridLayout *m_grid = nullptr;
    QButtonGroup *m_buttonGroup = nullptr;
    TranslationService::Language m_currentLanguage = TranslationService::English;
    bool m_showAutoDetect = false;
    bool m_popupVisible = false;
    QString m_placeholderText;
    QMap<QPushButton *, TranslationService::Language> m_buttonLanguages;
    QList<QPushButton *> m_languageButtons;
    QMap<QString, QString> m_codeNames;
    bool m_codeMode = false;
    QString m_currentCode;
};
