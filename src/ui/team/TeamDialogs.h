#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The form for a new team: a name (1 to 50 characters once trimmed), an
// optional description (at most 200) and the member content policy. It only
// checks the input; the caller reads the values after an Accepted result and
// sends the request itself.
class CreateTeamDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMaxNameLength = 50;
    static constexpr int kMaxDescriptionLength = 200;

    explicit CreateTeamDialog(QWidget *parent = nullptr);

    QString teamName() const;
    QString teamDescription() const;
    QString contentPolicy() const;   // "team_only" or "both_visible"

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onAccept();
    void onInputChanged();

private:
    void showError(const QString &text);

    QLineEdit *m_nameEdit = nullptr;
    QPlainTextEdit *m_descriptionEdit = nullptr;
    QRadioButton *m_teamOnlyRadio = nullptr;
    QRadioButton *m_bothVisibleRadio = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_createButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

// Switches an existing team between the two member content policies. Accepted
// only when the chosen policy differs from the current one; saving an
// unchanged choice rejects the dialog, so the caller sends nothing.
class ChangeContentPolicyDialog : public QDialog
{
    Q_OBJECT

public:
    // A current policy other than the two known ones counts as "team_only".
    explicit ChangeContentPolicyDialog(const QString &currentPolicy, QWidget *parent = nullptr);

    QString selectedPolicy() const;
    QString currentPolicy() const { return m_currentPolicy; }

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onAccept();

private:
    QString m_currentPolicy;
    QRadioButton *m_teamOnlyRadio = nullptr;
    QRadioButton *m_bothVisibleRadio = nullptr;
    QLabel *m_noteLabel = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
