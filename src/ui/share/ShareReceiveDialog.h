#pragma once

#include <QDialog>
#include <QJsonArray>
#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

// The window in which a user enters a six-digit share code, sees what the
// share holds and who made it, and confirms the import. It is not modal and
// makes no cloud call itself: shareCodeEntered asks for the look-up (the
// sixth digit starts it), importConfirmed for the import; the share manager
// answers through showShareCategories, showError, setImportInProgress and
// resetImportButton, and accepts the dialog when an import succeeds. While an
// import runs the dialog cannot be closed and its boxes take no keys.
class ShareReceiveDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ShareReceiveDialog(QWidget *parent = nullptr);

    void showShareCategories(const QString &shareCode, const QJsonArray &categories, const QString &creatorUsername);
    void showError(const QString &text);
    void setImportInProgress(bool busy);
    void resetImportButton();

    QString shareCode() const { return m_shareCode; }
    QString enteredCode() const;
    bool isImportInProgress() const { return m_importInProgress; }
    bool areCategoriesShown() const { return m_categoriesShown; }
    QList<QLineEdit *> codeBoxes() const { return m_codeBoxes; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QLabel *previewLabel() const { return m_previewLabel; }
    QListWidget *categoryList() const { return m_categoryList; }
    QPushButton *confirmButton() const { return m_confirmButton; }
    QPushButton *importButton() const { return m_importButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QWidget *busyOverlay() const { return m_busyOverlay; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void shareCodeEntered(const QString &shareCode);
    void importConfirmed(const QString &shareCode);

public slots:
    void onConfirmClicked();
    void onImportClicked();
    void onCancelClicked();
    void onShareCodeChanged(const QString &text);
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static constexpr int kBaseHeight = 300;

    void onCodeInputChanged();
    void applyPastedCode(const QString &text);
    void updatePreview();
    void resetToInput();
    void fitHeightToContent();
    void placeBusyOverlay();
    bool handleBoxKey(int index, QKeyEvent *event);

    QList<QLineEdit *> m_codeBoxes;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_previewLabel = nullptr;
    QListWidget *m_categoryList = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_importButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QWidget *m_busyOverlay = nullptr;

    QString m_shareCode;
    QJsonArray m_categories;
    QString m_creatorUsername;
    bool m_categoriesShown = false;
    bool m_importInProgress = false;
};
