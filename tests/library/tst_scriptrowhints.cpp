// The size hints of a script row's content label. In single-line display a
// row of the main list answers them with an estimate instead of laying out
// its text: the row and its labels must take exactly the places they take
// with the text measured, for long, short, empty and mixed-script texts and
// every list font size. Compact rows measure, once, what QLabel measures.

#include "app/widgets/GradientLabel.h"
#include "core/AppSettings.h"
#include "library/ScriptListItem.h"
#include "support/TestEnvironment.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QtTest/QtTest>

namespace {

Script scriptWith(const QString &title, const QString &plain, int itemType = 0)
{
    Script script;
    script.id = 7;
    script.categoryId = 3;
    script.title = title;
    script.plainContent = plain;
    script.sortOrder = 4;
    script.itemType = itemType;
    return script;
}

// Rows laid out in a list page of the given width; the geometry of each
// row and of its labels, in row coordinates.
struct Placed
{
    QList<QRect> rows;
    QList<QRect> titles;
    QList<QRect> contents;
};

Placed place(const QList<Script> &scripts, int width)
{
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->setAlignment(Qt::AlignTop);
    QList<ScriptListItem *> rows;
    for (const Script &script : scripts) {
        rows << new ScriptListItem(script, &page);
        layout->addWidget(rows.last());
    }
    page.resize(width, 400);
    page.show();
    layout->activate();
    QCoreApplication::processEvents();
    Placed placed;
    for (ScriptListItem *row : rows) {
        placed.rows << row->geometry();
        placed.titles << row->titleLabel()->geometry();
        placed.contents << row->contentLabel()->geometry();
    }
    return placed;
}

} // namespace

class ScriptRowHintsTest : public QObject
{
    Q_OBJECT

    bool m_singleLine = true;
    int m_fontSize = 13;

private slots:
    void init()
    {
        m_singleLine = AppSettings::instance().scriptSingleLineDisplay();
        m_fontSize = AppSettings::instance().listFontSize();
    }

    void cleanup()
    {
        ScriptListItem::setContentHintEstimatesEnabled(true);
        AppSettings::instance().setScriptSingleLineDisplay(m_singleLine);
        AppSettings::instance().setListFontSize(m_fontSize);
    }

    void estimatedHintsPlaceRowsAsMeasuredOnes_data()
    {
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<int>("width");
        for (int fontSize : {11, 13, 16}) {
            for (int width : {160, 480}) {
                QTest::addRow("font %d, width %d", fontSize, width) << fontSize << width;
            }
        }
    }

    void estimatedHintsPlaceRowsAsMeasuredOnes()
    {
        QFETCH(int, fontSize);
        QFETCH(int, width);
        AppSettings::instance().setScriptSingleLineDisplay(true);
        AppSettings::instance().setListFontSize(fontSize);
        QString longChinese;
        for (int i = 0; i < 160; ++i)
            longChinese += QChar(0x4E00 + i * 7);
        const QList<Script> scripts{
            scriptWith(QStringLiteral("退款"), longChinese),
            scriptWith(QStringLiteral("Refund"), QStringLiteral("Thanks for waiting, the parcel left today.")),
            scriptWith(QString(), QStringLiteral("短")),
            scriptWith(QStringLiteral("空"), QString()),
            scriptWith(QStringLiteral("混合 mixed"), QStringLiteral("订单 #123 已发货 ✓ 😀 ") + longChinese),
            scriptWith(QStringLiteral("分组"), QString(), 1),
        };
        ScriptListItem::setContentHintEstimatesEnabled(false);
        const Placed measured = place(scripts, width);
        ScriptListItem::setContentHintEstimatesEnabled(true);
        const Placed estimated = place(scripts, width);
        QCOMPARE(estimated.rows, measured.rows);
        QCOMPARE(estimated.titles, measured.titles);
        QCOMPARE(estimated.contents, measured.contents);
    }

    void compactRowsMeasureWhatQLabelMeasures_data()
    {
        QTest::addColumn<QString>("text");
        QString longChinese;
        for (int i = 0; i < 120; ++i)
            longChinese += QChar(0x4E00 + i * 11);
        QTest::newRow("empty") << QString();
        QTest::newRow("latin") << QStringLiteral("Thanks for waiting, the parcel left today.");
        QTest::newRow("chinese") << longChinese;
        QTest::newRow("mixed with tabs") << QStringLiteral("订单\t#123 已发货 ✓ 😀");
    }

    void compactRowsMeasureWhatQLabelMeasures()
    {
        QFETCH(QString, text);
        ScriptListItem row(scriptWith(QStringLiteral("标题"), text), nullptr, true);
        QLabel *content = row.contentLabel();
        QLabel reference;
        reference.setFont(content->font());
        reference.setTextFormat(content->textFormat());
        reference.setWordWrap(content->wordWrap());
        reference.setAlignment(content->alignment());
        reference.setMargin(content->margin());
        reference.setContentsMargins(content->contentsMargins());
        reference.setMinimumSize(content->minimumSize());
        reference.setMaximumSize(content->maximumSize());
        reference.setSizePolicy(content->sizePolicy());
        reference.setText(content->text());
        QCOMPARE(content->textFormat(), Qt::PlainText);
        QCOMPARE(content->sizeHint(), reference.sizeHint());
        QCOMPARE(content->minimumSizeHint(), reference.minimumSizeHint());
    }
};

TIVRA_TEST_MAIN(ScriptRowHintsTest)
#include "tst_scriptrowhints.moc"
