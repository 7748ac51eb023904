#pragma once

#include <QDialog>
#include <QIcon>
#include <QMap>
#include <QString>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The program's own message box: a white box, 400 pixels wide or as wide as
// its title needs (up to 640), with a round badge, a scrolling message and
// buttons styled by role, with optional parts for the jobs that recur: a text input, a typed confirmation before destructive
// deletions, a check box and a progress bar.
//
// Buttons are QMessageBox standard-button values combined as flags; Ok, Yes,
// No and Cancel are supported and shown in the order Cancel, No, Ok, Yes.
// Ok (or else Yes) is the marked button: it has the focus when the box shows
// and Enter presses it.
// exec() returns the value of the clicked button, QDialog::Accepted or
// Rejected for the keyboard fallbacks, and 0 when closed by the title bar.
//
// The message is shown as plain text: it often carries names and server
// messages from outside. A caller that composes its own mark-up asks for
// rich text with setTextFormat(Qt::RichText) and escapes what it inserts.
class CustomMessageBox : public QDialog
{
    Q_OBJECT

public:
    enum BoxType { NoIcon = 0, Information = 1, Warning = 2, Critical = 3, Question = 4 };

    CustomMessageBox(int type, const QString &title, const QString &text, int buttons, QWidget *parent = nullptr);
    explicit CustomMessageBox(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return messageText; }
    void setTextFormat(Qt::TextFormat format);
    void setType(int type);
    int type() const { return boxType; }
    void setStandardButtons(int buttons);
    void setButtonText(int button, const QString &caption);

    void setInputVisible(bool shown);
    void setInputText(const QString &text);
    void setInputMaxLength(int maxLength); // 0 or less: 32,767
    QString inputText() const;

    // Asks the user to type `word` before Ok/Yes is enabled. The prompt is
    // rich text (a default one is built when it is empty): escape any outside
    // text placed in it.
    void confirmByTyping(const QString &word, const QString &prompt = QString());

    void setCheckBoxVisible(bool shown);
    void setCheckBoxText(const QString &text);
    void setCheckBoxChecked(bool checked);
    bool isCheckBoxChecked() const;

    // While the progress bar is shown the buttons are hidden.
    void setProgressVisible(bool shown);
    void setProgress(int value, int maximum);

    void setAnchorToParent(bool anchor);
    void reposition();
    // Turns a progress box into an information box with only Ok.
    void finishWithMessage(const QString &text);

    // The value of the button that closed the box, 0 until one is clicked.
    int clickedButton() const { return clickedButtonValue; }

    static int information(QWidget *parent, const QString &title, const QString &text);
    static int warning(QWidget *parent, const QString &title, const QString &text);
    static int critical(QWidget *parent, const QString &title, const QString &text);
    static int question(QWidget *parent, const QString &title, const QString &text, int buttons,
                        const QIcon &windowIcon = QIcon());
    // The typed text (untrimmed) when the box closed with Ok, else empty;
    // *ok tells which. With anchor the box sits above its parent.
    static QString getText(QWidget *parent, const QString &title, const QString &label, const QString &text,
                           bool *ok, int maxLength, const QIcon &windowIcon = QIcon(), bool anchor = false);
    static QString getText(QWidget *parent, const QString &title, const QString &label,
                           const QString &text = QString(), bool *ok = nullptr, const QIcon &windowIcon = QIcon());

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void onButtonClicked();
    void updateConfirmInputState();

private:
    void buildUi();
    void updateIcon();
    void updateLayout();
    void rebuildButtons();
    QList<QPushButton *> rowButtons() const;
    QPushButton *firstAffirmativeButton() const;
    static QString defaultCaption(int button);

    QVBoxLayout *mainLayout = nullptr;
    QHBoxLayout *contentRow = nullptr;
    QHBoxLayout *buttonRow = nullptr;
    QLabel *iconLabel = nullptr;
    QLabel *messageLabel = nullptr;
    QWidget *textContainer = nullptr;
    QScrollArea *scrollArea = nullptr;
    QLineEdit *inputEdit = nullptr;
    QLabel *confirmLabel = nullptr;
    QPushButton *fillButton = nullptr;
    QCheckBox *checkBox = nullptr;
    QProgressBar *progressBar = nullptr;

    int boxType = NoIcon;
    QString messageText;
    int standardButtons = 0;
    int clickedButtonValue = 0;
    QMap<int, QString> buttonTexts;
    bool inputVisible = false;
    bool confirmMode = false;
    QString confirmWord;
    bool checkBoxVisible = false;
    bool progressVisible = false;
    bool anchorToParent = false;
};

// A short amber notice that takes no focus and closes itself after
// durationMs: centred near the bottom of a visible parent, otherwise near the
// bottom of the primary screen. Nothing happens for an empty text.
void showFloatingTip(QWidget *parent, const QString &text, int durationMs);
