// What the script rows, their title label and the preview popup look like:
// rendered into images and sampled, with the widgets' own state checked where
// a picture cannot say it (badges, widths, visibility, wrapping).

#include "app/widgets/GradientLabel.h"
#include "app/widgets/ScriptPreviewPopup.h"
#include "core/AppSettings.h"
#include "library/ScriptListItem.h"
#include "support/TestEnvironment.h"
#include "RowFixtures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

Script makeScript(int id, const QString &title, const QString &plain, int itemType = 0, const QString &color = {})
{
    return rowfixtures::script(id, id, title, plain, itemType, color);
}

// The widget drawn over a plain colour (a parentless widget's own window
// background is left out).
QImage renderWidget(QWidget *widget, const QColor &under = Qt::white)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(under);
    widget->render(&image, QPoint(), QRegion(),
                   widget->isWindow() ? QWidget::DrawChildren : QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

bool near(const QColor &actual, const QColor &expected, int tolerance = 3)
{
    return qAbs(actual.red() - expected.red()) <= tolerance && qAbs(actual.green() - expected.green()) <= tolerance
           && qAbs(actual.blue() - expected.blue()) <= tolerance;
}

QColor over(const QColor &base, const QColor &layer)
{
    const double a = layer.alphaF();
    return QColor(int(base.red() * (1 - a) + layer.red() * a + 0.5), int(base.green() * (1 - a) + layer.green() * a + 0.5),
                  int(base.blue() * (1 - a) + layer.blue() * a + 0.5));
}

int countNear(const QImage &image, const QColor &colour, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += near(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
    return n;
}

// A list page: rows in a container that carries the list's style sheet.
struct Page {
    QWidget container;
    QVBoxLayout *layout = new QVBoxLayout(&container);
    QList<ScriptListItem *> rows;

    Page()
    {
        container.setStyleSheet(QStringLiteral(
            "ScriptListItem { background-color: transparent; }"
            "ScriptListItem[itemState=\"hovered\"] { background-color: #F5F6FA; }"
            "ScriptListItem[itemState=\"selected\"] { background-color: #DFE6FC; }"));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        container.resize(400, 300);
    }
    ScriptListItem *add(const Script &s, bool compact = false)
    {
        auto *row = new ScriptListItem(s, &container, compact);
        layout->addWidget(row);
        rows << row;
        return row;
    }
    void lay()
    {
        container.show();
        container.layout()->activate();
    }
};

} // namespace

class TestRowDisplay : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        AppSettings::instance().setListFontSize(13);
        AppSettings::instance().setScriptSingleLineDisplay(true);
        AppSettings::instance().setShowListNumbers(true);
        AppSettings::instance().setScriptTitleWidthPercent(50);
    }

    void bookmarkBackground_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<int>("state");   // 0 none, 1 hovered, 2 selected
        QTest::addColumn<QColor>("left");
        QTest::addColumn<QColor>("right");

        const QColor dark(0x1F, 0x29, 0x37), light(0xFF, 0xE4, 0xB5);
        const QColor whiteVeil(255, 255, 255, 28), blackVeil(0, 0, 0, 18), blueVeil(64, 158, 255, 48);
        QTest::newRow("dark colour") << "#1F2937" << 0 << dark << dark;
        QTest::newRow("dark colour hovered") << "#1F2937" << 1 << over(dark, whiteVeil) << over(dark, whiteVeil);
        QTest::newRow("light colour hovered") << "#FFE4B5" << 1 << over(light, blackVeil) << over(light, blackVeil);
        QTest::newRow("light colour selected") << "#FFE4B5" << 2 << over(light, blueVeil) << over(light, blueVeil);
        QTest::newRow("gradient left to right") << "gradient:#FF0000,#0000FF" << 0 << QColor(Qt::red)
                                                << QColor(Qt::blue);
        QTest::newRow("gradient hovered takes the white veil")
            << "gradient:#FF0000,#0000FF" << 1 << over(Qt::red, whiteVeil) << over(Qt::blue, whiteVeil);
        // Values that give no fill: the list's standard background (white here).
        QTest::newRow("one-colour gradient") << "gradient:#FF0000" << 0 << QColor(Qt::white) << QColor(Qt::white);
        QTest::newRow("invalid colour") << "gradient:#FF0000,nope" << 0 << QColor(Qt::white) << QColor(Qt::white);
        QTest::newRow("no colour, selected by the list's sheet")
            << "" << 2 << QColor(0xDF, 0xE6, 0xFC) << QColor(0xDF, 0xE6, 0xFC);
    }

    void bookmarkBackground()
    {
        QFETCH(QString, color);
        QFETCH(int, state);
        QFETCH(QColor, left);
        QFETCH(QColor, right);
        Page page;
        ScriptListItem *row = page.add(makeScript(1, QStringLiteral("Section"), QString(), 1, color));
        page.lay();
        if (state == 1)
            row->setHovered(true);
        if (state == 2)
            row->setSelected(true);
        const QImage image = renderWidget(row);
        const int y = image.height() - 2;
        QVERIFY2(near(image.pixelColor(1, y), left), qPrintable(image.pixelColor(1, y).name()));
        QVERIFY2(near(image.pixelColor(image.width() - 2, y), right),
                 qPrintable(image.pixelColor(image.width() - 2, y).name()));
    }

    void bookmarkChevronTakesTheTextColour_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("textColor");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("dark background: white") << "#1F2937" << "" << QColor(Qt::white);
        QTest::newRow("light background: black") << "#FFE4B5" << "" << QColor(Qt::black);
        QTest::newRow("gradient: white") << "gradient:#FF0000,#0000FF" << "" << QColor(Qt::white);
        QTest::newRow("own text colour") << "#FFE4B5" << "#E53935" << QColor(0xE5, 0x39, 0x35);
    }

    void bookmarkChevronTakesTheTextColour()
    {
        QFETCH(QString, color);
        QFETCH(QString, textColor);
        QFETCH(QColor, expected);
        Script s = makeScript(1, QStringLiteral("Section"), QString(), 1, color);
        s.textColor = textColor;
        ScriptListItem row(s);
        for (bool expanded : {true, false}) {
            row.setBookmarkExpanded(expanded);
            const QImage icon = row.expandButton()->icon().pixmap(14, 14).toImage();
            int drawn = 0;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x) {
                    const QColor c = icon.pixelColor(x, y);
                    if (c.alpha() >= 160) {   // the stroke, not its antialiased edge
                        ++drawn;
                        QVERIFY2(near(c, expected, 8), qPrintable(c.name()));
                    }
                }
            QVERIFY(drawn > 4);
        }
        QCOMPARE(row.titleLabel()->textColor(), expected);
    }

    void scriptRowFollowsTheListSheet()
    {
        Page page;
        ScriptListItem *row = page.add(makeScript(1, QStringLiteral("Hello"), QStringLiteral("Welcome")));
        page.lay();
        QCOMPARE(row->property("itemState").toString(), QString());
        row->setHovered(true);
        QCOMPARE(row->property("itemState").toString(), QStringLiteral("hovered"));
        QVERIFY(near(renderWidget(row).pixelColor(row->width() - 2, 1), QColor(0xF5, 0xF6, 0xFA), 1));
        row->setSelected(true);   // selection wins over hover
        QCOMPARE(row->property("itemState").toString(), QStringLiteral("selected"));
        QVERIFY(near(renderWidget(row).pixelColor(row->width() - 2, 1), QColor(0xDF, 0xE6, 0xFC), 1));
        // A coloured script row keeps the list's background: only its title is coloured.
        Script coloured = row->script();
        coloured.color = QStringLiteral("#1F2937");
        row->updateScript(coloured);
        row->setSelected(false);
        row->setHovered(false);
        QVERIFY(near(renderWidget(row).pixelColor(row->width() - 2, 1), Qt::white, 1));
        QCOMPARE(row->titleLabel()->backgroundColor(), QColor(0x1F, 0x29, 0x37));
        QCOMPARE(row->titleLabel()->textColor(), QColor(Qt::white));
    }

    void titleColours_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("gradient");
        QTest::addColumn<QColor>("background");   // after a start from "#00FF00"
        QTest::newRow("none") << "" << false << QColor(Qt::transparent);
        QTest::newRow("solid") << "#112233" << false << QColor(0x11, 0x22, 0x33);
        QTest::newRow("gradient") << "gradient:#FF0000,#0000FF" << true << QColor(0, 255, 0);
        QTest::newRow("one-colour gradient: unchanged") << "gradient:#FF0000" << false << QColor(0, 255, 0);
        QTest::newRow("bad gradient: unchanged") << "gradient:#FF0000,#GG0000" << false << QColor(0, 255, 0);
        QTest::newRow("bad colour: unchanged") << "#GG1122" << false << QColor(0, 255, 0);
        QTest::newRow("unknown form: unchanged") << "red" << false << QColor(0, 255, 0);
    }

    void titleColours()
    {
        QFETCH(QString, color);
        QFETCH(bool, gradient);
        QFETCH(QColor, background);
        ScriptListItem row(makeScript(1, QStringLiteral("Title"), QStringLiteral("x"), 0, QStringLiteral("#00FF00")));
        Script s = row.script();
        s.color = color;
        row.updateScript(s);
        QCOMPARE(row.titleLabel()->isGradientEnabled(), gradient);
        QCOMPARE(row.titleLabel()->backgroundColor(), background);
        if (gradient) {
            QCOMPARE(row.titleLabel()->gradientStart(), QColor(Qt::red));
            QCOMPARE(row.titleLabel()->textColor(), QColor(Qt::white));
        }
    }

    void gradientLabelPainting()
    {
        GradientLabel label;
        label.resize(120, 24);
        label.setText(QString());
        label.setGradientColors(Qt::red, Qt::blue);
        label.setGradientEnabled(true);
        label.setBackgroundColor(Qt::green);   // the gradient wins
        QImage image = renderWidget(&label, Qt::white);
        QVERIFY(near(image.pixelColor(3, 3), Qt::red, 20));
        QVERIFY(near(image.pixelColor(116, 20), Qt::blue, 20));
        QVERIFY(near(image.pixelColor(0, 0), Qt::white, 60));   // rounded corner
        label.setGradientEnabled(false);
        image = renderWidget(&label, Qt::white);
        QVERIFY(near(image.pixelColor(60, 12), Qt::green, 1));
        label.setBackgroundColor(Qt::transparent);
        image = renderWidget(&label, Qt::white);
        QCOMPARE(countNear(image, Qt::white, 0), 120 * 24);   // only the (empty) text: nothing drawn
    }

    void gradientLabelHighlight()
    {
        GradientLabel label;
        QFont font = label.font();
        font.setPixelSize(14);
        label.setFont(font);
        label.resize(400, 24);
        label.setTextColor(Qt::black);
        label.setText(QStringLiteral("refund within seven days"));
        label.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const QColor highlight(0x4D, 0x6B, 0xFE);
        QCOMPARE(countNear(renderWidget(&label), highlight, 40), 0);

        label.setHighlightKeywords({QStringLiteral("REFUND")});
        const QImage lit = renderWidget(&label);
        QVERIFY(countNear(lit, highlight, 40) > 10);
        // With a keyword found the text starts at the left edge, whatever the alignment.
        int leftmost = lit.width();
        for (int y = 0; y < lit.height(); ++y)
            for (int x = 0; x < lit.width(); ++x)
                if (lit.pixelColor(x, y).lightness() < 200)
                    leftmost = qMin(leftmost, x);
        QVERIFY2(leftmost < 12, qPrintable(QString::number(leftmost)));

        // A keyword cut off by the ellipsis is not highlighted.
        label.resize(70, 24);
        label.setHighlightKeywords({QStringLiteral("days")});
        QCOMPARE(countNear(renderWidget(&label), highlight, 40), 0);
        label.clearHighlightKeywords();
        QVERIFY(label.highlightKeywords().isEmpty());

        const QFontMetrics metrics(label.font());
        QCOMPARE(label.sizeHint(), metrics.size(0, label.text()) + QSize(15, 6));
        QCOMPARE(label.minimumSizeHint(), label.sizeHint());
        QCOMPARE(label.minimumWidth(), 10);
    }

    void titleAndContent()
    {
        Page page;
        ScriptListItem *blank = page.add(makeScript(1, QStringLiteral("  "), QStringLiteral("a\r\nb\nc\u200B")));
        ScriptListItem *section = page.add(makeScript(2, QString(), QString(), 1));
        ScriptListItem *colon = page.add(makeScript(3, QStringLiteral("T"), QStringLiteral("：reply")));
        page.lay();
        QVERIFY(blank->titleLabel()->isHidden());
        QVERIFY(!blank->hasDisplayableTitle());
        QVERIFY(!section->titleLabel()->isHidden());
        QVERIFY(section->hasDisplayableTitle());
        QCOMPARE(blank->contentLabel()->text(), QStringLiteral("a b c"));
        QCOMPARE(blank->contentLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(colon->displayedContentText(), QStringLiteral("reply"));
        QCOMPARE(section->contentLabel()->text(), QString());
        QVERIFY(section->orderLabel()->isHidden());
        QVERIFY(!section->sendButton() && !section->indicatorLabel());
        QVERIFY(section->expandButton() && section->expandButton()->isHidden());
        QCOMPARE(section->titleLabel()->font().weight(), QFont::DemiBold);
        // The content label is single-line: a fixed, bounded height.
        QCOMPARE(blank->contentLabel()->maximumHeight(), 17);
        QVERIFY(!blank->hasHeightForWidth());

        // A search highlight marks the words in the content (escaped text, line breaks kept).
        AppSettings::instance().setScriptSingleLineDisplay(false);
        ScriptListItem multi(makeScript(4, QStringLiteral("T"), QStringLiteral("x <y>\nrefund now")));
        multi.setSearchHighlight(QStringLiteral("  refund  "));
        QCOMPARE(multi.searchHighlight(), QStringLiteral("refund"));
        const QString html = multi.highlightedContentHtml();
        QVERIFY2(html.startsWith(QStringLiteral("x &lt;y&gt;<br><span")), qPrintable(html));
        QVERIFY(html.contains(QStringLiteral("#4D6BFE")));
        QCOMPARE(multi.titleLabel()->highlightKeywords(), QStringList{QStringLiteral("refund")});
        multi.setSearchHighlight(QString());
        QVERIFY(multi.titleLabel()->highlightKeywords().isEmpty());
    }

    void multiLineRowsReserveTheTitleWidth()
    {
        AppSettings::instance().setScriptSingleLineDisplay(false);
        Page page;
        ScriptListItem *row = page.add(makeScript(1, QStringLiteral("Greeting"),
                                                  QStringLiteral("Hello, thank you for waiting. How may I help?")));
        ScriptListItem *compact = page.add(makeScript(2, QStringLiteral("Short"), QStringLiteral("a\nb")), true);
        page.lay();
        QVERIFY(row->hasHeightForWidth());
        QCOMPARE(row->contentLabel()->textFormat(), Qt::RichText);
        QVERIFY(row->contentLabel()->wordWrap());
        const int w = row->width();
        QVERIFY(w > 100);
        QCOMPARE(row->titleLabel()->width(), row->computeTitleWidth(w));
        QCOMPARE(row->titleLabel()->minimumWidth(), row->titleLabel()->maximumWidth());
        // A narrow width wraps the content: the row grows.
        QVERIFY(row->heightForWidth(160) > row->heightForWidth(400));
        QVERIFY(row->heightForWidth(400) >= 13 + 8);
        // Compact rows ignore the setting.
        QVERIFY(!compact->hasHeightForWidth());
        QCOMPARE(compact->contentLabel()->text(), QStringLiteral("a b"));
        QCOMPARE(compact->titleLabel()->maximumWidth(), 16777215);

        // The batch override decides for a page of rows, then the setting again.
        ScriptListItem::setBatchSingleLineOverride(true);
        ScriptListItem batch(makeScript(3, QStringLiteral("B"), QStringLiteral("a\nb")));
        QVERIFY(batch.isSingleLineDisplay());
        ScriptListItem::clearBatchSingleLineOverride();
        QVERIFY(!batch.isSingleLineDisplay());
    }

    void orderNumbers()
    {
        Page page;
        ScriptListItem *a = page.add(makeScript(1, QStringLiteral("A"), QStringLiteral("a")));
        ScriptListItem *mark = page.add(makeScript(2, QStringLiteral("M"), QString(), 1));
        ScriptListItem *b = page.add(makeScript(3, QStringLiteral("B"), QStringLiteral("b")));
        page.lay();
        QCOMPARE(a->orderLabel()->text(), QStringLiteral("1."));
        QVERIFY(!a->orderLabel()->isHidden());
        a->setDisplayOrder(1);
        b->setDisplayOrder(120);
        mark->setDisplayOrder(5000);   // bookmark numbers do not count
        ScriptListItem::syncOrderLabelWidths(page.rows);
        QCOMPARE(a->orderWidthReference(), 120);
        QCOMPARE(b->orderWidthReference(), 120);
        QCOMPARE(mark->orderWidthReference(), 0);
        QCOMPARE(a->orderLabel()->width(), b->orderLabel()->width());
        const QFontMetrics metrics(b->orderLabel()->font());
        QCOMPARE(b->orderLabel()->width(), metrics.horizontalAdvance(QStringLiteral("120.")) + 4);

        a->setDisplayOrder(0);
        b->setDisplayOrder(-3);
        ScriptListItem::syncOrderLabelWidths(page.rows);
        QCOMPARE(a->orderWidthReference(), 1);

        // Hidden numbers by the list's switch.
        b->setOrderNumberVisible(false);
        QVERIFY(b->orderLabel()->isHidden());
    }

    void quickPickBadges()
    {
        Script s = makeScript(1, QStringLiteral("Pick"), QStringLiteral("content"));
        ScriptListItem row(s, nullptr, true, true);
        QVERIFY(row.orderLabel()->isHidden());
        QCOMPARE(row.quickPickNumber(), 0);
        for (int n = 1; n <= 9; ++n) {
            row.setQuickPickNumber(n);
            QCOMPARE(row.orderLabel()->text(), QString::number(n));
            QVERIFY(!row.orderLabel()->isHidden());
            QCOMPARE(row.orderLabel()->height(), 20);
            QVERIFY(row.orderLabel()->width() >= 20);
        }
        row.setQuickPickNumber(10);
        QCOMPARE(row.quickPickNumber(), 0);
        QVERIFY(row.orderLabel()->isHidden());
        QCOMPARE(row.orderLabel()->maximumWidth(), 0);
        // Display order and the number switch keep the badge rule.
        row.setQuickPickNumber(3);
        row.setDisplayOrder(7);
        row.setOrderNumberVisible(false);
        QCOMPARE(row.orderLabel()->text(), QStringLiteral("3"));
        QVERIFY(!row.orderLabel()->isHidden());
        // Without pictures or attachment the pick-list row has no mark icon.
        QCOMPARE(row.indicatorLabel()->maximumWidth(), 0);
        // Ordinary rows ignore quick-pick numbers.
        ScriptListItem plain(s);
        plain.setQuickPickNumber(2);
        QCOMPARE(plain.quickPickNumber(), 0);
    }

    void matchBadgesAndStats()
    {
        ScriptListItem::resetCreationStats();
        QCOMPARE(ScriptListItem::creationStatsSummary(), QStringLiteral("count=0"));
        ScriptListItem row(makeScript(1, QStringLiteral("T"), QStringLiteral("c")));
        ScriptListItem other(makeScript(2, QStringLiteral("U"), QStringLiteral("d")));
        const QString summary = ScriptListItem::creationStatsSummary();
        QVERIFY2(QRegularExpression(QStringLiteral(
                     "^count=2 \\| initUI=\\d+us \\(layout=\\d+ bookmark=\\d+ imageIcon=\\d+ order=\\d+ title=\\d+ "
                     "content=\\d+ layoutAdd=\\d+ transparentAttr=\\d+ metrics=\\d+\\) \\| updateStyleSheet=\\d+us \\| "
                     "newTimer=\\d+us \\| misc=\\d+us \\| sumAvg=\\d+us/item$"))
                     .match(summary)
                     .hasMatch(),
                 qPrintable(summary));

        row.setMatchBadges(1 | 8 | 16);
        QList<QLabel *> icons;
        for (QLabel *label : row.findChildren<QLabel *>())
            if (label->size() == QSize(14, 14))
                icons << label;
        QCOMPARE(icons.size(), 3);
        QStringList tips;
        for (QLabel *label : icons)
            tips << label->toolTip();
        QVERIFY(tips.contains(QStringLiteral("AI 语义最匹配")));
        QVERIFY(tips.contains(QStringLiteral("AI 基于候选话术生成")));
        row.setMatchBadges(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int left = 0;
        for (QLabel *label : row.findChildren<QLabel *>())
            left += label->size() == QSize(14, 14) ? 1 : 0;
        QCOMPARE(left, 0);
    }

    void previewPopupSizes()
    {
        const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
        const int widthLimit = ScriptPreviewPopup::widthLimitFor(available);
        const int heightLimit = ScriptPreviewPopup::heightLimitFor(available);
        ScriptPreviewPopup popup;

        popup.setPreviewContent(QStringLiteral("Hi"), nullptr);
        QVERIFY(!popup.isWrapped());
        QCOMPARE(popup.width(), 80);   // a few characters: never narrower than 80
        QVERIFY(popup.shownHtml().contains(QStringLiteral("white-space: nowrap")));

        popup.setPreviewContent(QStringLiteral("A somewhat longer single line"), nullptr);
        QVERIFY(!popup.isWrapped());
        QVERIFY(popup.width() > 80);

        popup.setPreviewContent(QStringLiteral("<p>Hi</p>"), nullptr);   // a paragraph always wraps
        QVERIFY(popup.isWrapped());
        QVERIFY(popup.width() >= 120 && popup.width() <= qMin(352, widthLimit));

        popup.setPreviewContent(QStringLiteral("x<BR>y"), nullptr);
        QVERIFY(popup.isWrapped());

        popup.setPreviewContent(QStringLiteral("word ").repeated(120), nullptr);   // wider than 400 px
        QVERIFY(popup.isWrapped());
        QVERIFY(popup.width() >= 120 && popup.width() <= qMin(352, widthLimit));
        QVERIFY(popup.shownHtml().contains(QStringLiteral("max-width: ")));

        popup.setPreviewContent(QStringLiteral("line<br>").repeated(200), nullptr);
        QCOMPARE(popup.height(), heightLimit);

        popup.show();
        popup.hide();
        QCOMPARE(popup.size(), QSize(80, 14));
        QCOMPARE(popup.shownHtml(), QString());

        popup.setPreviewContent(QStringLiteral("  [Script ID: 12]  "), nullptr);
        QCOMPARE(popup.size(), QSize(80, 14));
        QVERIFY(popup.testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(popup.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    }
};

TIVRA_TEST_MAIN(TestRowDisplay)
#include "tst_rowdisplay.moc"
