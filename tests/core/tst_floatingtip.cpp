// The floating tip shows outside texts (a server's error message) as they
// are: markup in them is neither rendered nor followed.

#include "support/TestEnvironment.h"

#include "core/CustomMessageBox.h"

#include <QLabel>
#include <QWidget>
#include <QSignalSpy>
#include <QTest>

class FloatingTipTest : public QObject
{
    Q_OBJECT

private slots:
    void markupIsShownLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("bold") << QStringLiteral("<b>x</b>");
        QTest::newRow("image from a file") << QStringLiteral("保存失败 <img src=\"file:///etc/passwd\">");
        QTest::newRow("link") << QStringLiteral("<a href=\"http://example.invalid\">点此</a>");
    }

    void markupIsShownLiterally()
    {
        QFETCH(QString, text);
        QWidget parent;
        showFloatingTip(&parent, text, 5000);
        QWidget *tip = parent.findChild<QWidget *>(QStringLiteral("FloatingTip"));
        QVERIFY(tip);
        QLabel *label = tip->findChild<QLabel *>();
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), text);
        delete tip;
    }
};

TIVRA_TEST_MAIN(FloatingTipTest)
#include "tst_floatingtip.moc"
