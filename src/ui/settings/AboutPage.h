#pragma once

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// The "关于我们" page: the support contacts, the running version, the user
// guide's address on the product's web site and a button that asks the
// program's update service for a newer version. The texts are set once; the
// settings window rebuilds the page after a language change.
class AboutPage : public QWidget
{
    Q_OBJECT

public:
    explicit AboutPage(QWidget *parent = nullptr);

    // The guide's address for a web base address: a missing scheme becomes
    // "https://", "www." is put after the scheme when absent, then "help".
    static QString guideUrl(const QString &webBase);

    QPushButton *checkButton() const { return m_checkButton; }
    QLabel *tipLabel() const { return m_tip; }
    QLabel *versionLabel() const { return m_version; }
    QLabel *guideLabel() const { return m_guide; }

private:
    void setupUi();
    void fillTexts();
    void onCheckUpdateClicked();
    void endCheck();
    void showTip(const QString &text, int milliseconds);

    QLabel *m_contactCaption = nullptr;
    QLabel *m_version = nullptr;
    QLabel *m_guide = nullptr;
    QPushButton *m_checkButton = nullptr;
    QLabel *m_tip = nullptr;
    QList<QMetaObject::Connection> m_checkConnections;
};
