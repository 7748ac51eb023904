#pragma once

#include <QLineEdit>

// The customer-question line edit of the script editor: a paste with the
// paste key turns a column of phrases into one line separated by "，".
class MatchKeywordsLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

    // The text a multi-line paste inserts: line breaks become "，".
    static QString joinPastedLines(QString text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
