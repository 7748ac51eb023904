// The search widgets: the row painter's measures and tag backgrounds, the
// result list's row data, hover, preview and send-button state on the
// virtual clock, and the recent-search chips with their keyboard selection,
// heights, presses and deletion menu.

#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "core/Global.h"
#include "platform/fake/FakePlatform.h"
#include "ui/panels/ScriptSearchItemDelegate.h"
#include "ui/panels/ScriptSearchResultList.h"
#include "ui/panels/SearchHistoryChipsPanel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>

using tivra::platform::ScopedPlatform;
using tivra::platform::testing::FakePlatform;

namespace {

Script script(int id, const QString &title, const QString &content, int itemType = 0)
{
    Script s;
    s.id = id;
    s.categoryId = 1;
    s.title = title;
    s.plainContent = content;
    s.itemType = itemType;
    return s;
}

// The list shown at 400 x 300 with the hits 1..count of "发货", each record
// (titled 发货<id>, its text `content`) fetched when the view asks for its
// row. True once shown.
bool showHits(ScriptSearchResultList &list, int count, const QString &content = QStringLiteral("已发货"))
{
    list.resize(400, 300);
    list.show();
    if (!QTest::qWaitForWindowExposed(&list))
        return false;
    QList<int> ids;
    for (int id = 1; id <= count; ++id)
        ids << id;
    list.setHits(ids, QStringLiteral("发货"), [content](const QList<int> &wanted) {
        QList<Script> found;
        for (int id : wanted)
            found << script(id, QStringLiteral("发货%1").arg(id), content);
        return found;
    });
    return true;
}

QColor pixelOfTag(const QString &value)
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    searchrow::fillTitleBackground(&painter, QRect(0, 0, 40, 20), value);
    painter.end();
    return image.pixelColor(20, 10);
}

// The leftmost column of image holding a pixel close to want, or -1.
int firstColumnWith(const QImage &image, const QColor &want, int tolerance = 40)
{
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - want.red()) + qAbs(c.green() - want.green()) + qAbs(c.blue() - want.blue()) < tolerance)
                return x;
        }
    }
    return -1;
}

bool hasColor(const QImage &image, const QColor &want, int tolerance = 40)
{
    return firstColumnWith(image, want, tolerance) >= 0;
}

// The two displays of the result rows, as the column "singleLine".
void displayRows()
{
    QTest::addColumn<bool>("singleLine");
    QTest::newRow("one-line rows") << true;
    QTest::newRow("wrapped rows") << false;
}

// A result list shown on the screen with three rows (the middle one a
// bookmark) and the pointer parked outside it.
struct ListOnScreen
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    QWidget window;
    ScriptSearchResultList *list = nullptr;

    ListOnScreen()
    {
        QCursor::setPos(1500, 1000);
        window.setGeometry(100, 100, 400, 300);
        list = new ScriptSearchResultList(&window);
        list->setGeometry(0, 0, 400, 300);
        list->setItems({script(1, QStringLiteral("退款"), QStringLiteral("退款流程说明")),
                        script(2, QStringLiteral("书签"), QString(), 1),
                        script(3, QStringLiteral("空"), QString())},
                       QStringLiteral("退款"), 0);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not exposed");
    }
    QPoint rowCentre(int row) const
    {
        return list->viewport()->mapToGlobal(list->visualRect(list->resultModel()->index(row)).center());
    }
    void pointAt(int row) { QCursor::setPos(rowCentre(row)); QCoreApplication::processEvents(); }
};

} // namespace

class SearchWidgetsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        AppSettings::instance().setListFontSize(13);
        AppSettings::instance().setScriptTitleWidthPercent(50);
        AppSettings::instance().setScriptSingleLineDisplay(true);
    }

    // ------------------------------------------------------------ painter

    void titleWidthFollowsTheRowWidth_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("iconSlot");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("expected");
        QTest::newRow("600 px row: half the row") << 584 << 0 << 0 << 292;
        QTest::newRow("no width yet: the minimum") << 0 << 0 << 0 << 78;
        QTest::newRow("little room left: the minimum") << 150 << 18 << 22 << 78;
        QTest::newRow("room left caps the tag") << 300 << 18 << 130 << 98;
    }
    void titleWidthFollowsTheRowWidth()
    {
        QFETCH(int, available);
        QFETCH(int, iconSlot);
        QFETCH(int, right);
        QFETCH(int, expected);
        QCOMPARE(searchrow::titleWidth(available, iconSlot, right), expected);
    }

    void matchAreaCountsEveryDrawnIcon_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("badge");
        QTest::addColumn<int>("expected");   // -1: the badge width plus 8
        QTest::newRow("nothing") << 0 << 0 << 0;
        QTest::newRow("title") << 1 << 0 << 22;
        QTest::newRow("title and content") << 3 << 0 << 38;
        QTest::newRow("highlight alone") << 8 << 0 << 22;
        // The highlight icon is drawn beside text-match icons: room for both.
        QTest::newRow("title and highlight") << 9 << 0 << 38;
        QTest::newRow("all four") << 15 << 0 << 70;
        QTest::newRow("generated badge") << 0 << 3 << -1;
    }
    void matchAreaCountsEveryDrawnIcon()
    {
        QFETCH(int, flags);
        QFETCH(int, badge);
        QFETCH(int, expected);
        const QFontMetrics fm(QApplication::font());
        if (expected < 0)
            expected = searchrow::badgeWidth(fm, badge) + 8;
        QCOMPARE(searchrow::matchAreaWidth(fm, flags, badge), expected);
        QCOMPARE(searchrow::badgeText(1), searchrow::badgeText(2));
        QVERIFY(searchrow::badgeText(0).isEmpty());
    }

    void tagBackgroundsParseOnlyTheirFormat()
    {
        QCOMPARE(pixelOfTag(QStringLiteral("#FFF")), QColor(Qt::white));
        QCOMPARE(pixelOfTag(QStringLiteral("#ffffff")), QColor(Qt::white));
        QCOMPARE(pixelOfTag(QStringLiteral("#4D6BFE")), QColor(QStringLiteral("#4D6BFE")));
        QCOMPARE(pixelOfTag(QStringLiteral("gradient:#F59E0B")).alpha(), 0);
        QCOMPARE(pixelOfTag(QStringLiteral("red")).alpha(), 0);
        QCOMPARE(pixelOfTag(QString()).alpha(), 0);
        QCOMPARE(pixelOfTag(QStringLiteral("gradient:#000000,nonsense")).alpha(), 0);
        QVERIFY(pixelOfTag(QStringLiteral("gradient:#FF0000, #0000FF")).alpha() > 0);
    }

    void singleLinePreviewDropsBreaksAndInvisibles()
    {
        const QString raw = QStringLiteral("  a\r\nb\nc\rd") + QChar(0x200B) + QChar(0xFFFC) + QStringLiteral("e  ");
        QCOMPARE(searchrow::singleLinePreview(raw), QStringLiteral("a b c de"));
    }

    void keywordsArePaintedInTheHighlightColour()
    {
        for (bool singleLine : {true, false}) {
            AppSettings::instance().setScriptSingleLineDisplay(singleLine);
            for (const QString &keyword : {QString(), QStringLiteral("REFUND 流程")}) {
                ScriptSearchResultList list;
                list.resize(420, 200);
                list.setItems({script(1, QString(), QStringLiteral("退款流程 refund refund"))}, keyword, 0);
                const QImage image = list.grab().toImage();
                QCOMPARE(hasColor(image, searchrow::highlightColor()), !keyword.isEmpty());
            }
        }
    }

    // Each search paints its own matches: the row of one search shown again
    // for another draws the other's matches, not the ones it drew before.
    void eachSearchPaintsItsOwnMatches_data() { displayRows(); }

    void eachSearchPaintsItsOwnMatches()
    {
        QFETCH(bool, singleLine);
        AppSettings::instance().setScriptSingleLineDisplay(singleLine);
        ScriptSearchResultList list;
        list.resize(420, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Where the first highlighted pixel of the row lies, from the left.
        const auto firstMatchAt = [&list](const QString &keyword) {
            list.setItems({script(1, QString(), QStringLiteral("退款流程说明"))}, keyword, 0);
            return firstColumnWith(list.grab().toImage(), searchrow::highlightColor());
        };
        const int refund = firstMatchAt(QStringLiteral("退款"));
        QVERIFY(refund >= 0);
        QVERIFY2(firstMatchAt(QStringLiteral("流程")) > refund + 10, "the matches of the search before were drawn");
        QCOMPARE(firstMatchAt(QStringLiteral("退款")), refund);
    }

    // An AI suggestion longer than its row at the main window's default
    // width ends in "…", bold keyword matches counted, and its tooltip holds
    // the whole line; a short one shows whole, with no tooltip.
    void longRowEndsInAnEllipsis_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<bool>("cut");
        const QString longText = QStringLiteral("您好，关于您的退款申请，我们已经收到并正在加急处理，预计一到三个工作日内原路退回，请留意账户变动，"
                                                "如有其他问题随时联系我们。");
        QTest::newRow("short") << QStringLiteral("好的，马上为您处理") << QString() << false;
        QTest::newRow("long") << longText << QString() << true;
        QTest::newRow("long, keywords bold") << longText << QStringLiteral("退款 处理 联系") << true;
        QTest::newRow("long, two lines") << QStringLiteral("第一行很短\n") + longText << QString() << true;
    }
    void longRowEndsInAnEllipsis()
    {
        QFETCH(QString, text);
        QFETCH(QString, keyword);
        QFETCH(bool, cut);
        QWidget window;
        window.resize(400, 300);
        auto *list = new ScriptSearchResultList(&window);
        list->setGeometry(0, 0, 400, 300);
        Script generated = script(ScriptSearchResultList::kAiGeneratedScriptId, QStringLiteral("✨ AI生成"), text);
        generated.isTemporary = true;
        list->setItems({generated}, keyword, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QModelIndex index = list->resultModel()->index(0);
        QStyleOptionViewItem option;
        option.rect = list->visualRect(index);
        option.font = list->font();
        auto *delegate = qobject_cast<ScriptSearchItemDelegate *>(list->itemDelegate());
        QVERIFY(delegate);
        const QString whole = searchrow::singleLinePreview(index.data().toString());
        const QString shown = delegate->shownLine(option, index);
        if (cut) {
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
            QVERIFY(whole.startsWith(shown.chopped(1)));
            QVERIFY(QFontMetrics(list->font()).horizontalAdvance(shown) < option.rect.width());
        } else {
            QCOMPARE(shown, whole);
        }

        QToolTip::hideText();
        const QPoint at = option.rect.center();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &help);
        if (cut)
            QTRY_COMPARE(QToolTip::text(), whole);
        else
            QVERIFY(!QToolTip::isVisible());
        QToolTip::hideText();
    }

    // A row draws only the part of its text that reaches the right edge:
    // the same pixels as the whole text, clipped, as a run and as a
    // rectangle's line; text whose layout could draw it narrower or
    // reordered is drawn whole.
    void textIsCutOnlyPastTheEdge_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("cut");
        const QString chinese = QStringLiteral("亲，您的订单已经安排发货了，默认发中通快递，需要顺丰请补运费差价。");
        QTest::newRow("chinese") << chinese.repeated(4) << false << true;
        QTest::newRow("chinese bold") << chinese.repeated(4) << true << true;
        QTest::newRow("kerned latin") << QStringLiteral("AVAWAY To Ty Yo fifl ").repeated(12) << false << true;
        QTest::newRow("mixed, supplementary han") << (chinese + QStringLiteral("VIP会员 ") + QString::fromUcs4(U"𠀀𠀁")).repeated(4)
                                                  << false << true;
        QTest::newRow("arabic") << QStringLiteral("مرحبا بك في متجرنا ").repeated(12) << false << false;
        QTest::newRow("latin, then hebrew") << QStringLiteral("order ") + QStringLiteral("שלום עולם ").repeated(12)
                                            << false << false;
        QTest::newRow("combining marks") << QStringLiteral("e\u0301a\u0300 ").repeated(40) << false << false;
        QTest::newRow("emoji sequence") << QString::fromUcs4(U"👨\u200D👩\u200D👧 ").repeated(30) << false << false;
        QTest::newRow("short") << QStringLiteral("发货") << false << false;
    }

    void textIsCutOnlyPastTheEdge()
    {
        QFETCH(QString, text);
        QFETCH(bool, bold);
        QFETCH(bool, cut);
        QFont font = QApplication::font();
        font.setBold(bold);
        const QFontMetrics metrics(font);
        const QRect rect(7, 0, 180, 30);
        const int length = searchrow::visibleTextLength(text, font, rect.width());
        QCOMPARE(length < text.size(), cut);
        const auto draw = [&](const QString &shown, bool asRun) {
            QImage image(260, 30, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setFont(font);
            painter.setPen(Qt::black);
            if (asRun) {
                painter.setClipRect(rect);
                painter.drawText(QPoint(rect.left(), 20), shown);
            } else {
                painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, shown);
            }
            painter.end();
            return image;
        };
        for (const bool asRun : {true, false})
            QCOMPARE(draw(text.left(length), asRun), draw(text, asRun));
        // A single-line row fits the same line as from the whole text.
        QCOMPARE(searchrow::fitLine(text, {}, font, rect.width()),
                 metrics.elidedText(text.left(rect.width() + 1), Qt::ElideRight, rect.width()));
    }

    // A single-line row with its matches in bold: the line, matches drawn
    // bold, fits the row and ends in an ellipsis after a head of the text,
    // leaving no more room than a few characters; whether bold makes the
    // matches wider (Latin) or not. The same line comes back each time.
    void boldMatchesFitTheLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keyword");
        const QString chinese = QStringLiteral("亲，您的订单已经安排发货了，默认发中通快递，需要顺丰请补运费差价。退款请联系客服。");
        QTest::newRow("chinese matches") << chinese.repeated(4) << QStringLiteral("退款 运费");
        QTest::newRow("latin matches, wider in bold") << QStringLiteral("your vip order ships today, ").repeated(10)
                                                      << QStringLiteral("vip order");
        QTest::newRow("every word a match") << QStringLiteral("mm ").repeated(60) << QStringLiteral("mm");
        QTest::newRow("mixed") << (chinese + QStringLiteral("VIP会员 wwww ")).repeated(4) << QStringLiteral("vip 发货 ww");
        QTest::newRow("no match") << chinese.repeated(4) << QStringLiteral("不在其中");
    }

    void boldMatchesFitTheLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, keyword);
        const QStringList keywords = Global::splitKeywords(keyword);
        const QFont font = QApplication::font();
        QFont bold = font;
        bold.setWeight(QFont::Bold);
        const QFontMetrics fm(font);
        const QFontMetrics boldFm(bold);
        const auto drawnWidth = [&](const QString &line) {
            int w = fm.horizontalAdvance(line);
            for (const Global::MatchRange &range : Global::findMatchRanges(line, keywords)) {
                const QString part = line.mid(range.first, range.second);
                w += boldFm.horizontalAdvance(part) - fm.horizontalAdvance(part);
            }
            return w;
        };
        for (const int width : {90, 180, 333}) {
            const QString line = searchrow::fitLine(text, keywords, font, width);
            QVERIFY2(line.endsWith(QChar(0x2026)), qPrintable(line));
            QVERIFY2(text.startsWith(line.chopped(1)), qPrintable(line));
            QVERIFY2(drawnWidth(line) <= width, qPrintable(QStringLiteral("%1 px at %2: %3").arg(drawnWidth(line)).arg(width).arg(line)));
            QVERIFY2(drawnWidth(line) > width - 4 * fm.height(), qPrintable(line));
            QCOMPARE(searchrow::fitLine(text, keywords, font, width), line);
        }
    }

    // ------------------------------------------------------------ result list

    // Tens of thousands of hits, one-line or wrapped, are laid out in one
    // pass: the view painted right after shows its first rows (laid out in
    // batches, it showed none until the last batch, seconds later for
    // wrapped rows).
    void manyHitsAreLaidOutAtOnce_data() { displayRows(); }

    void manyHitsAreLaidOutAtOnce()
    {
        QFETCH(bool, singleLine);
        AppSettings::instance().setScriptSingleLineDisplay(singleLine);
        ScriptSearchResultList list;
        QVERIFY(showHits(list, 20000));
        list.doItemsLayout();
        QCOMPARE(list.indexAt(QPoint(5, 5)).row(), 0);
        QVERIFY(list.indexAt(QPoint(5, list.viewport()->height() - 5)).row() > 0);
    }

    // A row's background and separator: white with a light line at its
    // foot, the selected row tinted.
    void rowsKeepTheListLook()
    {
        AppSettings::instance().setScriptSingleLineDisplay(true);
        ScriptSearchResultList list;
        list.resize(400, 200);
        list.setItems({script(1, QString(), QStringLiteral("退款流程")), script(2, QString(), QStringLiteral("退款")),
                       script(3, QString(), QStringLiteral("发货"))},
                      QString(), 0);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.doItemsLayout();
        list.selectionModel()->select(list.model()->index(1, 0), QItemSelectionModel::Select);
        const QRect selected = list.visualRect(list.model()->index(1, 0));
        const QRect plain = list.visualRect(list.model()->index(2, 0));
        const QImage image = list.viewport()->grab().toImage();
        const auto at = [&](int x, int y) { return QColor(image.pixel(x, y)).name(); };
        const int x = plain.right() - 2;   // right of the text
        QCOMPARE(at(x, selected.top() + 2), QStringLiteral("#e0e7fd"));
        QCOMPARE(at(x, selected.bottom()), QStringLiteral("#eeeeee"));
        QCOMPARE(at(x, plain.top() + 2), QStringLiteral("#ffffff"));
        QCOMPARE(at(x, plain.bottom()), QStringLiteral("#eeeeee"));
        QCOMPARE(at(x, plain.bottom() + 1), QStringLiteral("#ffffff"));
    }

    // A search with many hits hands the view only a slice of its rows, so
    // laying it out costs the same for any number of hits; scrolled to its
    // end, the view is handed the rest, the rows in sight staying in place.
    // A hit removed or edited before its row was handed over shows the
    // change once it is.
    void manyHitsReachTheViewASliceAtATime_data()
    {
        QTest::addColumn<bool>("singleLine");
        QTest::addColumn<int>("hits");
        QTest::newRow("one-line rows") << true << 20000;
        QTest::newRow("wrapped rows") << false << 3000;
    }

    void manyHitsReachTheViewASliceAtATime()
    {
        QFETCH(bool, singleLine);
        QFETCH(int, hits);
        AppSettings::instance().setScriptSingleLineDisplay(singleLine);
        ScriptSearchResultList list;
        QVERIFY(showHits(list, hits));
        list.doItemsLayout();
        ScriptResultModel *model = list.resultModel();
        QCOMPARE(list.count(), hits);
        QVERIFY2(model->rowCount() <= 1000, qPrintable(QString::number(model->rowCount())));
        QCOMPARE(list.indexAt(QPoint(5, 5)).row(), 0);

        const int removed = hits - 2000;
        const int renamed = hits - 1000;
        list.removeScript(removed);
        QCOMPARE(list.count(), hits - 1);
        QCOMPARE(list.idAt(hits - 2), hits);
        list.updateScript(script(renamed, QStringLiteral("改过的标题"), QStringLiteral("已发货")));
        QCOMPARE(list.scriptAt(renamed - 2).title, QStringLiteral("改过的标题"));

        // The scroll bar taken to its end (dragged, or the wheel turned)
        // until nothing more comes; it never goes back on its own.
        QScrollBar *bar = list.verticalScrollBar();
        int reached = 0;
        bool wentBack = false;
        const auto atTheEnd = [&] {
            wentBack = wentBack || bar->value() < reached;
            reached = bar->maximum();
            bar->setValue(reached);
            wentBack = wentBack || bar->value() < reached;
            return model->rowCount() == hits - 1 && !model->canFetchMore(QModelIndex())
                && list.viewport()->rect().intersects(list.visualRect(model->index(hits - 2)));
        };
        QTRY_VERIFY_WITH_TIMEOUT(atTheEnd(), 20000);
        QVERIFY(!wentBack);
        QCOMPARE(model->index(hits - 2).data(SearchRole::ScriptId).toInt(), hits);
        QCOMPARE(model->index(hits - 2).data(SearchRole::Title).toString(), QStringLiteral("发货%1").arg(hits));
        for (int row = 0; row < model->rowCount(); ++row) {
            const int want = row + 1 < removed ? row + 1 : row + 2;
            QCOMPARE(model->index(row).data(SearchRole::ScriptId).toInt(), want);
        }
        QCOMPARE(model->index(renamed - 2).data(SearchRole::Title).toString(), QStringLiteral("改过的标题"));
    }

    // One-line rows are as wide as the view shows them (the match icons at
    // their right end in sight) and one line tall, whatever their texts: a
    // long text does not widen the rows past the view.
    void oneLineRowsFitTheView_data()
    {
        QTest::addColumn<int>("repeats");
        QTest::newRow("short texts") << 1;
        QTest::newRow("texts far wider than the view") << 40;
    }

    void oneLineRowsFitTheView()
    {
        QFETCH(int, repeats);
        AppSettings::instance().setScriptSingleLineDisplay(true);
        ScriptSearchResultList list;
        QVERIFY(showHits(list, 300, QStringLiteral("已发货，您好 abc ").repeated(repeats)));
        list.doItemsLayout();
        ScriptResultModel *model = list.resultModel();
        QVERIFY(model->rowCount() > 1);
        const int width = list.viewport()->width();
        for (int row : {0, 1, model->rowCount() - 1}) {
            const QRect rect = list.visualRect(model->index(row));
            QCOMPARE(rect.width(), width);
            QVERIFY2(rect.height() >= ScriptSearchItemDelegate::kMinRowHeight && rect.height() <= 2 * list.fontMetrics().height() + 8,
                     qPrintable(QString::number(rect.height())));
        }
    }

    // The rows' size follows a style sheet set after they were laid out.
    void oneLineRowsFollowTheStyleSheet()
    {
        AppSettings::instance().setScriptSingleLineDisplay(true);
        ScriptSearchResultList list;
        QVERIFY(showHits(list, 40));
        list.doItemsLayout();
        const QModelIndex first = list.resultModel()->index(0);
        const int before = list.visualRect(first).height();
        list.setStyleSheet(list.styleSheet() + QStringLiteral(" QListView::item { padding: 30px; }"));
        list.doItemsLayout();
        QVERIFY2(list.visualRect(first).height() >= before + 40,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(list.visualRect(first).height())));
    }

    // The list's least size (what its scroll bar needs) is kept, yet
    // follows a style sheet that widens the scroll bar, set on the list or
    // on the widget it lies in.
    void minimumSizeFollowsTheStyle()
    {
        QWidget window;
        auto *list = new ScriptSearchResultList(&window);
        list->setGeometry(0, 0, 400, 300);
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize before = list->minimumSizeHint();
        QCOMPARE(list->minimumSizeHint(), before);
        const QString wider = QStringLiteral(" QScrollBar:vertical { width: 40px; }");
        list->setStyleSheet(list->styleSheet() + wider);
        QVERIFY2(list->minimumSizeHint().width() >= before.width() + 30,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before.width()).arg(list->minimumSizeHint().width())));
        const QSize wide = list->minimumSizeHint();
        window.setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 90px; }"));
        list->setStyleSheet(QStringLiteral("QListView { border: none; }"));
        QVERIFY2(list->minimumSizeHint().width() >= wide.width() + 40,
                 qPrintable(QStringLiteral("%1 -> %2").arg(wide.width()).arg(list->minimumSizeHint().width())));
    }

    // A wrapped row keeps the height measured for its text until the text
    // changes: an edit that makes it longer makes the row taller.
    void wrappedRowGrowsWithItsText()
    {
        AppSettings::instance().setScriptSingleLineDisplay(false);
        ScriptSearchResultList list;
        QVERIFY(showHits(list, 40));
        list.doItemsLayout();
        ScriptResultModel *model = list.resultModel();
        const int before = list.visualRect(model->index(1)).height();
        QCOMPARE(list.visualRect(model->index(2)).height(), before);
        list.updateScript(script(2, QStringLiteral("发货2"), QStringLiteral("已发货，").repeated(40)));
        list.doItemsLayout();
        QVERIFY2(list.visualRect(model->index(1)).height() > before,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(list.visualRect(model->index(1)).height())));
        QCOMPARE(list.visualRect(model->index(2)).height(), before);
    }

    void rowsCarryTheScriptAndItsMatchFlags()
    {
        ScriptSearchResultList list;
        Script byKeyword = script(4, QStringLiteral("物流"), QStringLiteral("发货时间"));
        byKeyword.matchKeywords = QStringLiteral("退款");
        Script generated = script(ScriptSearchResultList::kAiGeneratedScriptId, QStringLiteral("✨ AI生成"),
                                  QStringLiteral("退款请稍候"));
        generated.isTemporary = true;
        list.setItems({script(1, QStringLiteral("退款"), QStringLiteral("退款流程")),
                       script(2, QStringLiteral("其他"), QStringLiteral("退款")), byKeyword, generated},
                      QStringLiteral("退款"), 2);
        QCOMPARE(list.count(), 4);
        const auto flags = [&](int row) { return list.resultModel()->index(row).data(SearchRole::MatchFlags).toInt(); };
        QCOMPARE(flags(0), MatchFlag::Title | MatchFlag::Content);
        QCOMPARE(flags(1), MatchFlag::Content | MatchFlag::Highlighted);
        QCOMPARE(flags(2), int(MatchFlag::Keywords));
        QCOMPARE(flags(3), 0);
        QCOMPARE(list.resultModel()->index(3).data(SearchRole::ScriptId).toInt(), ScriptSearchResultList::kAiGeneratedScriptId);
        QCOMPARE(list.scriptAt(-1).id, 0);
        QCOMPARE(list.scriptAt(4).id, 0);

        // Updates and removals act on every row of the script, ids below 1
        // are ignored.
        Script renamed = list.scriptAt(0);
        renamed.title = QStringLiteral("新标题");
        list.updateScript(renamed);
        QCOMPARE(list.resultModel()->index(0).data(SearchRole::Title).toString(), QStringLiteral("新标题"));
        QCOMPARE(list.resultModel()->index(0).data(SearchRole::MatchFlags).toInt(), int(MatchFlag::Content));
        list.removeScript(-10001);
        QCOMPARE(list.count(), 4);
        list.removeScript(2);
        QCOMPARE(list.count(), 3);
        QCOMPARE(list.scriptAt(1).id, 4);
        list.clearResults();
        QCOMPARE(list.count(), 0);
        QVERIFY(list.keyword().isEmpty());
    }

    void restingOnARowRequestsItsPreviewAfter300ms()
    {
        ListOnScreen s;
        QSignalSpy previews(s.list, &ScriptSearchResultList::previewRequested);
        QSignalSpy closes(s.list, &ScriptSearchResultList::previewCloseRequested);
        s.pointAt(0);
        QCOMPARE(s.list->hoveredRow(), 0);
        QVERIFY(s.list->sendButton()->isVisible());
        s.fake.advance(299);
        QCOMPARE(previews.size(), 0);
        s.fake.advance(1);
        QCOMPARE(previews.size(), 1);
        QCOMPARE(previews.first().at(2).toInt(), 1);
        QVERIFY(previews.first().at(0).toString().contains(QStringLiteral("退款流程说明")));

        // Another row closes the open preview first; an empty script previews
        // as the grey notice.
        const int closedBefore = int(closes.size());
        s.pointAt(2);
        QVERIFY(closes.size() > closedBefore);
        s.fake.advance(300);
        QCOMPARE(previews.size(), 2);
        QVERIFY(previews.last().at(0).toString().contains(QStringLiteral("此话术没有内容")));

        // Leaving before the delay requests nothing.
        s.pointAt(0);
        s.fake.advance(299);
        QCursor::setPos(1500, 1000);
        QCoreApplication::processEvents();
        s.fake.advance(500);
        QCOMPARE(previews.size(), 2);
        QCOMPARE(s.list->hoveredRow(), -1);
        QVERIFY(!s.list->sendButton()->isVisible());
    }

    void bookmarkRowsGetNoButtonNoPreviewButStillReportDoubleClicks()
    {
        ListOnScreen s;
        QSignalSpy previews(s.list, &ScriptSearchResultList::previewRequested);
        QSignalSpy doubles(s.list, &ScriptSearchResultList::scriptDoubleClicked);
        s.pointAt(1);
        QCOMPARE(s.list->hoveredRow(), 1);
        QVERIFY(!s.list->sendButton()->isVisible());
        s.fake.advance(1000);
        QCOMPARE(previews.size(), 0);
        emit s.list->doubleClicked(s.list->resultModel()->index(1));
        QCOMPARE(doubles.size(), 1);
        QCOMPARE(doubles.first().first().toInt(), 2);
    }

    void sendButtonSendsTheHoveredScriptEvenWithPreviewOff()
    {
        ListOnScreen s;
        s.list->setHoverPreviewEnabled(false);
        QSignalSpy previews(s.list, &ScriptSearchResultList::previewRequested);
        QSignalSpy sends(s.list, &ScriptSearchResultList::hoverSendRequested);
        s.pointAt(2);
        QVERIFY(s.list->sendButton()->isVisible());
        // Onto the button: the row stays hovered.
        QCursor::setPos(s.list->sendButton()->mapToGlobal(QPoint(8, 8)));
        QCoreApplication::processEvents();
        QCOMPARE(s.list->hoveredRow(), 2);
        s.list->sendButton()->click();
        QCOMPARE(sends.size(), 1);
        QCOMPARE(sends.first().first().toInt(), 3);
        s.fake.advance(1000);
        QCOMPARE(previews.size(), 0);
    }

    void removingTheHoveredRowResetsTheHover()
    {
        ListOnScreen s;
        s.pointAt(2);
        QCOMPARE(s.list->hoveredRow(), 2);
        QSignalSpy closes(s.list, &ScriptSearchResultList::previewCloseRequested);
        QSignalSpy previews(s.list, &ScriptSearchResultList::previewRequested);
        s.list->removeScript(3);
        QVERIFY(closes.size() >= 1);
        QVERIFY(!s.list->sendButton()->isVisible());
        s.fake.advance(1000);
        QCOMPARE(previews.size(), 0);
        QCOMPARE(s.list->count(), 2);

        // A script that fills two rows loses both.
        s.list->setItems({script(1, QStringLiteral("a"), QStringLiteral("x")), script(5, QStringLiteral("b"), QString()),
                          script(1, QStringLiteral("a"), QStringLiteral("x"))},
                         QString(), 0);
        s.list->removeScript(1);
        QCOMPARE(s.list->count(), 1);
        QCOMPARE(s.list->scriptAt(0).id, 5);
    }

    void contextMenuRequestsSuppressThePreviewUntilResumed()
    {
        ListOnScreen s;
        QSignalSpy requests(s.list, &ScriptSearchResultList::scriptContextMenuRequested);
        QSignalSpy suppressed(s.list, &ScriptSearchResultList::previewSuppressRequested);
        QSignalSpy previews(s.list, &ScriptSearchResultList::previewRequested);
        s.pointAt(0);

        const QPoint local = s.list->visualRect(s.list->resultModel()->index(0)).center();
        QContextMenuEvent onRow(QContextMenuEvent::Mouse, local, s.list->viewport()->mapToGlobal(local));
        QApplication::sendEvent(s.list->viewport(), &onRow);
        QVERIFY(onRow.isAccepted());
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().first().toInt(), 0);
        QCOMPARE(suppressed.size(), 1);
        QVERIFY(s.list->isPreviewSuppressed());
        QVERIFY(!s.list->sendButton()->isVisible());
        s.fake.advance(1000);
        QCOMPARE(previews.size(), 0);

        // Back on the same row: no new preview until another row is reached.
        s.list->resumePreview();
        QVERIFY(!s.list->isPreviewSuppressed());
        QVERIFY(s.list->sendButton()->isVisible());
        s.fake.advance(1000);
        QCOMPARE(previews.size(), 0);

        const QPoint below(10, s.list->viewport()->height() - 2);
        QContextMenuEvent onEmpty(QContextMenuEvent::Mouse, below, s.list->viewport()->mapToGlobal(below));
        onEmpty.accept();
        QApplication::sendEvent(s.list->viewport(), &onEmpty);
        QCOMPARE(requests.size(), 1);
    }

    // ------------------------------------------------------------ chips

    void chipsShowTrimmedNonBlankQueries()
    {
        for (bool header : {true, false}) {
            SearchHistoryChipsPanel panel(nullptr, header);
            panel.setQueries({QStringLiteral("  a "), QString(), QStringLiteral("   "), QStringLiteral("发票")});
            QCOMPARE(panel.chipQueries(), (QStringList{QStringLiteral("a"), QStringLiteral("发票")}));
            QVERIFY(panel.hasQueries());
            if (!header)
                QCOMPARE(panel.chipLayout()->itemAt(0)->widget(), panel.label());
            panel.clearQueries();
            QVERIFY(!panel.hasQueries());
            if (!header) {
                QCOMPARE(panel.chipLayout()->count(), 1);
                QCOMPARE(panel.chipLayout()->itemAt(0)->widget(), panel.label());
            }
        }
    }

    void emptyPanelHeights()
    {
        SearchHistoryChipsPanel heading(nullptr, true);
        heading.setQueries({});
        QCOMPARE(heading.heightForWidth(300), 35);
        SearchHistoryChipsPanel inlinePanel(nullptr, false);
        inlinePanel.setQueries({});
        QCOMPARE(inlinePanel.heightForWidth(300), 40);
        // A query wider than the panel sits alone on its own row, shown whole.
        heading.setQueries({QStringLiteral("短"), QString(80, QLatin1Char('x'))});
        const QList<QWidget *> chips = heading.chipWidgets();
        QVERIFY(chips.at(1)->sizeHint().width() > 300);
        QCOMPARE(heading.heightForWidth(300), 35 + 24 + 4 + 24);   // two rows of chips
    }

    void keyboardSelectionWrapsAround_data()
    {
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<QList<int>>("selected");
        QTest::newRow("down from none: first") << QList<int>{1} << QList<int>{0};
        QTest::newRow("up from none: last") << QList<int>{-1} << QList<int>{2};
        QTest::newRow("down, up, down") << QList<int>{1, -1, 1} << QList<int>{0, 2, 0};
        QTest::newRow("step 0 changes nothing") << QList<int>{1, 0} << QList<int>{0, 0};
        QTest::newRow("past the end") << QList<int>{1, 1, 1, 1} << QList<int>{0, 1, 2, 0};
    }
    void keyboardSelectionWrapsAround()
    {
        QFETCH(QList<int>, moves);
        QFETCH(QList<int>, selected);
        SearchHistoryChipsPanel panel;
        panel.setQueries({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")});
        const QList<QWidget *> chips = panel.chipWidgets();
        for (int i = 0; i < moves.size(); ++i) {
            QVERIFY(panel.moveSelection(moves.at(i)));
            QCOMPARE(panel.selectedIndex(), selected.at(i));
            QCOMPARE(panel.selectedQuery(), panel.chipQueries().at(selected.at(i)));
            for (int c = 0; c < chips.size(); ++c)
                QCOMPARE(static_cast<SearchHistoryChip *>(chips.at(c))->isSelected(), c == selected.at(i));
        }
        panel.setQueries({QStringLiteral("新")});
        QVERIFY(panel.selectedQuery().isEmpty());
        panel.clearQueries();
        QVERIFY(!panel.moveSelection(1));
    }

    void pressesButtonsAndTheDeleteEntryReport()
    {
        QWidget window;
        window.resize(400, 120);
        auto *panel = new SearchHistoryChipsPanel(&window, true);
        panel->setGeometry(0, 0, 400, 120);
        panel->setQueries({QStringLiteral(" 退款 "), QStringLiteral("发票")});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicked(panel, &SearchHistoryChipsPanel::queryClicked);
        QSignalSpy deleted(panel, &SearchHistoryChipsPanel::queryDeleteRequested);
        QSignalSpy cleared(panel, &SearchHistoryChipsPanel::clearAllRequested);
        QSignalSpy closed(panel, &SearchHistoryChipsPanel::closeRequested);
        QWidget *chip = panel->chipWidgets().first();

        QTest::mousePress(chip, Qt::RightButton);
        QCOMPARE(clicked.size(), 0);
        QTest::mousePress(chip, Qt::LeftButton);   // on the press, not the release
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first().first().toString(), QStringLiteral("退款"));

        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&poll] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                poll.stop();
                menu->setActiveAction(menu->actions().first());
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        poll.start();
        static_cast<SearchHistoryChip *>(chip)->showContextMenuAt(chip->mapToGlobal(QPoint(2, 2)));
        QTRY_COMPARE(deleted.size(), 1);
        QCOMPARE(deleted.first().first().toString(), QStringLiteral("退款"));

        panel->clearButton()->click();
        panel->closeButton()->click();
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(closed.size(), 1);
    }

    void insideTheOverlayIsRecognisedByName()
    {
        QVERIFY(!isInsideSearchHistoryOverlay(nullptr));
        SearchHistoryChipsPanel panel;
        panel.setQueries({QStringLiteral("一")});
        QWidget *chip = panel.chipWidgets().first();
        QVERIFY(isInsideSearchHistoryOverlay(chip->findChild<QPushButton *>()));
        QWidget overlay;
        overlay.setObjectName(QStringLiteral("SearchHistoryOverlay"));
        QWidget inner(&overlay);
        QVERIFY(isInsideSearchHistoryOverlay(&inner));
        QWidget other;
        QVERIFY(!isInsideSearchHistoryOverlay(&other));
    }
};

TIVRA_TEST_MAIN(SearchWidgetsTest)
#include "tst_searchwidgets.moc"
