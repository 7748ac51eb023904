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
// This build offers one entry, "中文（简体）"; the switch itself works for every
// language whose catalogue is compiled in.
class LanguageSettingsPage : public QWidget
{
    Q_OBJECT

public:
    explicit LanguageSettingsPage(QWidget *parent = nullptr);

    // Stores the language and switches the program to it (nothing when it is
    // the stored one already).
    void switchTo(const QString &code);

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
