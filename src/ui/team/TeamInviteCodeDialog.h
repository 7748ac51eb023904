#pragma once

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;

// The 8-character invite code of a team, typed into eight one-character
// cells that behave like one field: typing moves forward, Backspace moves
// back, a pasted text is spread over the cells, and only A-Z and 0-9 (upper
// case) ever stay in a cell. The dialog only collects the code: it hands it
// over with submitRequested() and waits, submitting, until its owner calls
// setSubmitting(false), showError() or closes it.
class TeamInviteCodeDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kCodeLength = 8;

    explicit TeamInviteCodeDialog(QWidget *parent = nullptr);

    // Trimmed, upper case, only A-Z and 0-9, at most 8 characters.
    static QString normalizeCode(const QString &text);

    QString code() const;
    bool isSubmitting() const { return m_submitting; }
    void setSubmitting(bool on);
    // Leaves the submitting state, empties the cells and shows the message
    // (a default one when empty); the first cell takes the focus.
    void showError(const QString &message);
    void focusFirstCell();
    // Spreads the clipboard's text over the cells.
    void pasteCode();

    QLineEdit *cell(int index) const { return m_cells.value(index); }
    QPushButton *confirmButton() const { return m_confirmButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QLabel *errorLabel() const { return m_errorLabel; }

signals:
    void submitRequested(const QString &code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void onInputChanged();
    void onConfirmClicked();
    void onCancelClicked();

private:
    bool isComplete() const { return code().size() == kCodeLength; }
    void focusCell(int index);

    QLabel *m_promptLabel = nullptr;
    QLabel *m_hintLabel = nullptr;
    QLabel *m_errorLabel = nullptr;
    QList<QLineEdit *> m_cells;
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    bool m_submitting = false;
};
