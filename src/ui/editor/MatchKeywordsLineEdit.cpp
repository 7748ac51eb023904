#include "ui/editor/MatchKeywordsLineEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRegularExpression>

QString MatchKeywordsLineEdit::joinPastedLines(QString text)
{
    static const QRegularExpression lineFeeds(QStringLiteral("\n+"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(lineFeeds, QStringLiteral("，"));
    return text;
}

void MatchKeywordsLineEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        const QString text = clipboard ? clipboard->text() : QString();
        if (!text.isEmpty() && (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))) {
            insert(joinPastedLines(text));
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}
