// The size hints of a script row's content label. In single-line display a
// row of the main list answers them with an estimate instead of laying out
// its text: the row and its labels must take exactly the places they take
// with the text measured, for long, short, empty and mixed-script texts and
// every list font size. Compact rows measure, once, what QLabel measures.
// A wrapped row's label keeps its heights for the widths it was asked at:
// they stay QLabel's own through every change of text, font or margins.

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

// A plain QLabel that lays its text out as `from` does.
void copyLabel(const QLabel *from, QLabel *to)
{
    to->setFont(from->font());
    to->setTextFormat(from->textFormat());
    to->setWordWrap(from->wordWrap());
    to->setAlignment(from->alignment());
    to->setMargin(from->margin());
    to->setIndent(from->indent());
    to->setContentsMargins(from->contentsMargins());
    to->setMinimumSize(from->minimumSize());
    to->setMaximumSize(from->maximumSize());
    to->setSizePolicy(from->sizePolicy());
    to->setText(from->text());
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
        copyLabel(content, &reference);
        QCOMPARE(content->textFormat(), Qt::PlainText);
        QCOMPARE(content->sizeHint(), reference.sizeHint());
        QCOMPARE(content->minimumSizeHint(), reference.minimumSizeHint());
    }

    // A wrapped row's content label keeps its heights for the widths it was
    // asked at; after each change they must equal those of a label that
    // never measured before, at every width.
    void wrappedContentHeightsFollowTheText_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << QStringLiteral("nothing");
        QTest::newRow("script text") << QStringLiteral("script");
        QTest::newRow("search highlight") << QStringLiteral("highlight");
        QTest::newRow("text through QLabel") << QStringLiteral("qlabel text");
        QTest::newRow("font size") << QStringLiteral("font size");
        QTest::newRow("style sheet font") << QStringLiteral("style sheet");
        QTest::newRow("margins") << QStringLiteral("margins");
        QTest::newRow("indent") << QStringLiteral("indent");
        QTest::newRow("no wrapping") << QStringLiteral("no wrap");
    }

    void wrappedContentHeightsFollowTheText()
    {
        QFETCH(QString, change);
        AppSettings::instance().setScriptSingleLineDisplay(false);
        QString text;
        for (int i = 0; i < 40; ++i)
            text += QChar(0x4E00 + i * 13);
        QWidget parent;
        auto *row = new ScriptListItem(scriptWith(QStringLiteral("标题"), text), &parent);
        QLabel *content = row->contentLabel();
        QVERIFY(content->wordWrap());
        const QList<int> widths{90, 260, 90, 500};
        QList<int> before;
        for (int width : widths)
            before << content->heightForWidth(width);
        QVERIFY(before.first() > before.last());

        const QString longer = text.repeated(3) + QStringLiteral(" and a latin tail");
        if (change == QLatin1String("script")) {
            row->updateScript(scriptWith(QStringLiteral("标题"), longer));
        } else if (change == QLatin1String("highlight")) {
            row->setSearchHighlight(QString(text.at(3)));
        } else if (change == QLatin1String("qlabel text")) {
            content->setText(longer);
        } else if (change == QLatin1String("font size")) {
            QFont larger = content->font();
            larger.setPixelSize(30);
            content->setFont(larger);
        } else if (change == QLatin1String("style sheet")) {
            content->setStyleSheet(QStringLiteral("font-size: 30px;"));
        } else if (change == QLatin1String("margins")) {
            content->setContentsMargins(4, 20, 4, 20);
        } else if (change == QLatin1String("indent")) {
            content->setIndent(60);
        } else if (change == QLatin1String("no wrap")) {
            content->setWordWrap(false);
        }

        content->ensurePolished();
        QLabel fresh;
        copyLabel(content, &fresh);
        QList<int> after;
        for (int width : widths) {
            after << content->heightForWidth(width);
            QCOMPARE(after.last(), fresh.heightForWidth(width));
        }
        if (change == QLatin1String("nothing") || change == QLatin1String("highlight"))
            QCOMPARE(after, before);
        else
            QVERIFY2(after != before, qPrintable(change));
    }

    // The title label keeps its measured hints between calls; after each
    // change they must equal those of a label that never measured before.
    void titleHintsFollowTextAndFont_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("same text again") << QStringLiteral("same text");
        QTest::newRow("text") << QStringLiteral("text");
        QTest::newRow("text through QLabel") << QStringLiteral("qlabel text");
        QTest::newRow("text through slot") << QStringLiteral("slot text");
        QTest::newRow("cleared") << QStringLiteral("clear");
        QTest::newRow("number") << QStringLiteral("number");
        QTest::newRow("font size") << QStringLiteral("font size");
        QTest::newRow("font weight") << QStringLiteral("font weight");
        QTest::newRow("parent font") << QStringLiteral("parent font");
        QTest::newRow("style sheet font") << QStringLiteral("style sheet");
        QTest::newRow("margins") << QStringLiteral("margins");
        QTest::newRow("font then text") << QStringLiteral("font then text");
    }

    void titleHintsFollowTextAndFont()
    {
        QFETCH(QString, change);
        QWidget parent;
        QFont font = parent.font();
        font.setPixelSize(13);
        parent.setFont(font);
        auto *label = new GradientLabel(&parent);
        label->setText(QStringLiteral("退款 Refund"));
        const QSize before = label->sizeHint();
        QCOMPARE(label->minimumSizeHint(), before);

        const QString longer = QStringLiteral("订单 #123 已发货 ✓ 😀 and a longer latin tail");
        QFont larger = label->font();
        larger.setPixelSize(21);
        if (change == QLatin1String("same text"))
            label->setText(QStringLiteral("退款 Refund"));
        else if (change == QLatin1String("text"))
            label->setText(longer);
        else if (change == QLatin1String("qlabel text"))
            static_cast<QLabel *>(label)->setText(longer);
        else if (change == QLatin1String("slot text"))
            QVERIFY(QMetaObject::invokeMethod(label, "setText", Q_ARG(QString, longer)));
        else if (change == QLatin1String("clear"))
            label->clear();
        else if (change == QLatin1String("number"))
            label->setNum(123456789);
        else if (change == QLatin1String("font size"))
            label->setFont(larger);
        else if (change == QLatin1String("font weight")) {
            QFont bold = label->font();
            bold.setWeight(QFont::Black);
            label->setFont(bold);
        } else if (change == QLatin1String("parent font"))
            parent.setFont(larger);
        else if (change == QLatin1String("style sheet")) {
            label->setStyleSheet(QStringLiteral("font-size: 24px;"));
            label->ensurePolished();
        } else if (change == QLatin1String("margins"))
            label->setContentsMargins(7, 3, 9, 5);
        else if (change == QLatin1String("font then text")) {
            label->setFont(larger);
            label->sizeHint();
            label->setText(longer);
        }

        GradientLabel fresh;
        fresh.setFont(label->font());
        fresh.setContentsMargins(label->contentsMargins());
        fresh.setText(label->text());
        QCOMPARE(label->sizeHint(), fresh.sizeHint());
        QCOMPARE(label->minimumSizeHint(), fresh.minimumSizeHint());
        if (change != QLatin1String("same text") && change != QLatin1String("margins"))
            QVERIFY(label->sizeHint() != before);
    }
};

TIVRA_TEST_MAIN(ScriptRowHintsTest)
#include "tst_scriptrowhints.moc"
