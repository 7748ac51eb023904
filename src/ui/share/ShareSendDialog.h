#pragma once

#include <QDialog>
#include <QJsonArray>
#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The modal window that shares categories: it says what will be shared, asks
// for a share code when the user presses the create button (shareRequested;
// the share manager asks the cloud), shows the six-digit code and copies it.
// A failed request is shown in the window and the create button is offered
// again.
class ShareSendDialog : public QDialog
{
    Q_OBJECT

public:
    // After a copy the copy button rests this long (on the platform clock).
    static constexpr int kCopyLockMs = 2000;

    explicit ShareSendDialog(QWidget *parent = nullptr);

    void setCategories(const QList<int> &categoryIds);
    void setCategoryName(const QString &name);
    void showShareCode(const QString &shareCode, const QJsonArray &categories, int totalCount);
    void showShareFailed(const QString &error);

    QString shareCode() const { return m_shareCode; }
    QLabel *infoLabel() const { return m_infoLabel; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QList<QLineEdit *> codeBoxes() const { return m_codeBoxes; }
    QPushButton *createButton() const { return m_createButton; }
    QPushButton *copyButton() const { return m_copyButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

signals:
    void shareRequested();

public slots:
    void onCreateShareClicked();
    void onCopyShareCodeClicked();
    void onCloseClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateInfoLabel();
    void showToast(const QString &text);
    // "分享分类：<b>name</b>" with the name shown as text.
    static QString namedShareText(const QString &name);

    QLabel *m_infoLabel = nullptr;
    QLabel *m_errorLabel = nullptr;
    QList<QLineEdit *> m_codeBoxes;
    QPushButton *m_createButton = nullptr;
    QPushButton *m_copyButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QLabel *m_toast = nullptr;
    QList<int> m_categoryIds;
    QString m_categoryName;
    QString m_shareCode;
};
