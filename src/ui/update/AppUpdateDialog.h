#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTextBrowser;

// Tells the user that a newer version of the program exists: the version,
// the package size and the release notes, with up to three choices (update
// now, remind later, skip this version). An enforced update offers only
// "update now", and the dialog cannot be dismissed in any other way (no close
// button; Escape and close requests are ignored).
//
// The dialog stores nothing and opens nothing: it reports the choice through
// its signals, each emitted before the dialog closes. Closing a dialog that
// is not enforced by its close button or Escape emits none.
class AppUpdateDialog : public QDialog
{
    Q_OBJECT

public:
    AppUpdateDialog(bool enforce, const QString &version, qint64 packageSize, const QString &upgradeText,
                    QWidget *parent = nullptr);

    // "500B", "1.5KB", "1.0MB" ... up to "TB"; empty below one byte.
    static QString formatSize(qint64 bytes);

    bool isEnforced() const { return m_enforce; }
    QLabel *headingLabel() const { return m_heading; }
    QTextBrowser *notesView() const { return m_notes; }
    QPushButton *updateButton() const { return m_updateButton; }
    QPushButton *remindButton() const { return m_remindButton; }  // null when enforced
    QPushButton *skipButton() const { return m_skipButton; }      // null when enforced

signals:
    void acceptedUpdate();
    void skipThisVersion();
    void remindLater();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setupUi(const QString &version, qint64 packageSize, const QString &upgradeText);

    const bool m_enforce;
    QLabel *m_heading = nullptr;
    QTextBrowser *m_notes = nullptr;
    QPushButton *m_updateButton = nullptr;
    QPushButton *m_remindButton = nullptr;
    QPushButton *m_skipButton = nullptr;
};
