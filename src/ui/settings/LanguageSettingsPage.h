#pragma once

#include <QWidget>

class QComboBox;
class QEvent;
class QLabel;

// The "语言设置" page: the interface language in a drop-down list. Choosing
// another entry stores it and switches the running program at once: the
// installed translators are replaced and every window translates its texts
// again, while a small hint shows that the switch is under way.
//
// The list offers the three languages the program ships and opens on the one
// the interface runs in (opening it stores nothing).
class LanguageSettingsPage : public QWidget
{
    Q_OBJECT

public:
    explicit LanguageSettingsPage(QWidget *parent = nullptr);

    // Stores the language and switches the program to it (nothing when it is
    // the stored one and the interface runs in it).
    void switchTo(const QString &code);
    // The language the interface runs in; the stored or the system's when no
    // catalogue of the program is installed.
    static QString currentLanguage();

    QComboBox *languageList() const { return m_list; }
    QLabel *hintLabel() const { return m_hint; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupUi();
    void loadCurrentLanguage();
    void retranslateUi();
    void onLanguageChanged(int index);

    QComboBox *m_list = nullptr;
    QLabel *m_caption = nullptr;
    QLabel *m_hint = nullptr;
};
