#pragma once

// The AI assistant panel: the agent pastes or types the customer's chat (or,
// with a chat window docked, lets the program read it) and asks for reply
// suggestions. The panel does no AI work: it emits generateRequested and is
// driven back by the main window from the agent manager's signals.

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTextEdit;
class QTimer;
class QToolButton;

class AIAssistantWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AIAssistantWidget(QWidget *parent = nullptr);
    ~AIAssistantWidget() override;

    // Fills the box only while it holds nothing but blanks.
    void setInputText(const QString &text);
    // Replaces the box's text (a docked read's chat).
    void replaceInputText(const QString &text);
    void setStatusText(const QString &text);
    void showRecommendation(const QString &intent, const QString &emotion, const QString &urgency);
    void clearResult();
    void showMessage(const QString &message);
    void clearBusy();
    void setDocked(bool docked);

    bool isBusy() const { return m_busy; }
    bool isDocked() const { return m_docked; }
    QTextEdit *inputEdit() const { return m_input; }
    QPushButton *generateButton() const { return m_generateButton; }
    QToolButton *clearButton() const { return m_clearButton; }
    QLabel *hintLabel() const { return m_hintLabel; }
    QLabel *statusLabel() const { return m_statusLabel; }

signals:
    void generateRequested(const QString &customerMessage);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void onGenerateButtonClicked();
    void onClearInputClicked();
    void onInputTextChanged();
    void updateThinkingTime();

private:
    void setupUi();
    void retranslate();
    void setBusy(bool busy);
    void updateGenerateButtonState();
    void updateClearButtonState();
    void refreshAnalysisLabel();
    void placeOverlays();
    void placeHintLabel();
    void fitInputHeight();

    QString m_intent;
    QString m_emotion;
    QString m_urgency;
    bool m_docked = false;
    bool m_busy = false;
    QLabel *m_titleLabel = nullptr;
    QWidget *m_inputContainer = nullptr;
    QTextEdit *m_input = nullptr;
    QLabel *m_hintLabel = nullptr;
    QToolButton *m_clearButton = nullptr;
    QPushButton *m_generateButton = nullptr;
    QLabel *m_statusLabel = nullptr;
    QTimer *m_thinkingTimer = nullptr;
    qint64 m_thinkingStartedMs = -1;  // platform monotonic clock
};
