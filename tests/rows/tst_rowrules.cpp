// The pure rules of the script rows and their popups, as tables over numbers
// and rectangles: title width, preview placement, guide bubble placement,
// single-line text, the menu duplicate guard, the team rule, the preview text
// and the preview popup's clean-up and limits.

#include "app/widgets/CornerNoticePopup.h"
#include "app/widgets/NewUserGuideOverlay.h"
#include "app/widgets/ScriptPreviewManager.h"
#include "app/widgets/ScriptPreviewPopup.h"
#include "app/widgets/ToastNotification.h"
#include "cloud/AccountContext.h"
#include "library/ScriptListItem.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>

class TestRowRules : public QObject
{
    Q_OBJECT

private slots:
    void titleWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("leading");   // summed widths of the widgets before the title
        QTest::addColumn<int>("leadingCount");
        QTest::addColumn<int>("expected");

        // No width yet: the minimum of the font size.
        QTest::newRow("no width fs11") << 0 << 11 << 50 << 0 << 0 << 72;
        QTest::newRow("no width fs12") << 0 << 12 << 50 << 0 << 0 << 72;
        QTest::newRow("no width fs13") << 0 << 13 << 50 << 0 << 0 << 78;
        QTest::newRow("no width fs14") << 0 << 14 << 50 << 0 << 0 << 84;
        QTest::newRow("no width fs15") << 0 << 15 << 50 << 0 << 0 << 90;
        QTest::newRow("no width fs16") << 0 << 16 << 50 << 0 << 0 << 90;
        // The share of the width, within the room left.
        QTest::newRow("half of 400") << 400 << 13 << 50 << 40 << 2 << 200;
        QTest::newRow("forty of 400") << 400 << 13 << 40 << 40 << 2 << 160;
        QTest::newRow("sixty of 400") << 400 << 13 << 60 << 40 << 2 << 240;
        // A narrow row: the share is below the minimum.
        QTest::newRow("share below minimum") << 150 << 13 << 40 << 0 << 0 << 78;
        // Little room: never narrower than the minimum.
        QTest::newRow("rest at minimum") << 200 << 13 << 50 << 72 << 2 << 78;
        QTest::newRow("rest below minimum") << 160 << 15 << 60 << 40 << 2 << 90;
        // Room left (rest = 300 - 200 - 50 - 5 = 45) is the cap... below minimum.
        QTest::newRow("crowded") << 300 << 13 << 60 << 200 << 4 << 78;
        // rest 250 - 0 - 50 - 5 = 195 is below 0.9 W = 225: the cap is the rest.
        QTest::newRow("rest caps the share") << 250 << 13 << 60 << 0 << 0 << 150;
        QTest::newRow("share capped by rest") << 250 << 13 << 60 << 60 << 0 << 135;
    }

    void titleWidth()
    {
        QFETCH(int, width);
        QFETCH(int, fontSize);
        QFETCH(int, percent);
        QFETCH(int, leading);
        QFETCH(int, leadingCount);
        QFETCH(int, expected);
        QCOMPARE(ScriptListItem::titleWidthFor(width, fontSize, percent, leading, leadingCount, 0, 5), expected);
    }

    void previewPlacement_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QSize>("popup");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QPoint>("expected");

        const QRect screen(0, 0, 1920, 1080);
        QTest::newRow("right of and below the pointer")
            << QPoint(500, 300) << QSize(300, 100) << screen << QRect() << QPoint(510, 310);
        QTest::newRow("near the right edge goes left")
            << QPoint(1850, 300) << QSize(300, 100) << screen << QRect() << QPoint(1540, 310);
        QTest::newRow("just fits on the right")
            << QPoint(1500, 300) << QSize(300, 100) << screen << QRect() << QPoint(1510, 310);
        QTest::newRow("touching the limit goes left")
            << QPoint(1600, 300) << QSize(300, 100) << screen << QRect() << QPoint(1290, 310);
        QTest::newRow("wider than the room: 10 px inside the left edge")
            << QPoint(100, 300) << QSize(1850, 100) << screen << QRect() << QPoint(10, 310);
        QTest::newRow("near the bottom goes above the pointer")
            << QPoint(500, 1000) << QSize(300, 100) << screen << QRect() << QPoint(510, 890);
        QTest::newRow("below its row")
            << QPoint(500, 300) << QSize(300, 100) << screen << QRect(400, 290, 380, 24) << QPoint(510, 319);
        QTest::newRow("row at the bottom: 6 px above the row")
            << QPoint(500, 1000) << QSize(300, 100) << screen << QRect(400, 990, 380, 24) << QPoint(510, 884);
        QTest::newRow("above the top edge is pulled in")
            << QPoint(500, 40) << QSize(300, 1040) << screen << QRect() << QPoint(510, 10);
        QTest::newRow("second screen")
            << QPoint(3700, 500) << QSize(300, 100) << QRect(1920, 0, 1920, 1040) << QRect() << QPoint(3390, 510);
        QTest::newRow("offset work area")
            << QPoint(20, 60) << QSize(300, 100) << QRect(0, 50, 1920, 1030) << QRect(0, 40, 380, 4)
            << QPoint(30, 60);
        QTest::newRow("no screen")
            << QPoint(1800, 1000) << QSize(300, 100) << QRect() << QRect() << QPoint(1490, 890);
    }

    void previewPlacement()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QSize, popup);
        QFETCH(QRect, available);
        QFETCH(QRect, anchor);
        QFETCH(QPoint, expected);
        QCOMPARE(ScriptPreviewManager::placePreview(pointer, popup, available, anchor), expected);
    }

    void guideBubble_data()
    {
        QTest::addColumn<QRect>("target");
        QTest::addColumn<QPoint>("expected");
        QTest::addColumn<bool>("above");

        // Overlay 400 x 720, bubble 280 x 160.
        QTest::newRow("upper half: below the target") << QRect(150, 100, 40, 24) << QPoint(29, 138) << false;
        QTest::newRow("lower half: above the target") << QRect(150, 600, 40, 24) << QPoint(29, 425) << true;
        QTest::newRow("exactly the middle counts as upper") << QRect(150, 360, 40, 24) << QPoint(29, 398) << false;
        QTest::newRow("left edge keeps 10 px") << QRect(0, 100, 20, 20) << QPoint(10, 134) << false;
        QTest::newRow("right edge keeps 10 px") << QRect(370, 100, 24, 24) << QPoint(110, 138) << false;
        QTest::newRow("bottom edge keeps 10 px") << QRect(150, 340, 40, 300) << QPoint(29, 550) << false;
        QTest::newRow("just past the middle: above") << QRect(150, 380, 40, 24) << QPoint(29, 205) << true;
        QTest::newRow("no target: centred at 100") << QRect() << QPoint(60, 100) << false;
    }

    void guideBubble()
    {
        QFETCH(QRect, target);
        QFETCH(QPoint, expected);
        QFETCH(bool, above);
        const auto placement = NewUserGuideOverlay::placeBubble(QSize(400, 720), QSize(280, 160), target);
        QCOMPARE(placement.topLeft, expected);
        if (!target.isNull())
            QCOMPARE(placement.above, above);
    }

    void noticePositions()
    {
        // Toast: centred, 20 px above the last row of the area.
        QCOMPARE(ToastNotification::bottomCentre(QRect(100, 50, 400, 720), QSize(201, 40)), QPoint(199, 709));
        QCOMPARE(ToastNotification::bottomCentre(QRect(0, 0, 1920, 1080), QSize(400, 60)), QPoint(760, 999));
        // Corner card: 16 px from the right and bottom of the work area.
        QCOMPARE(CornerNoticePopup::cornerPosition(QRect(0, 0, 1920, 1040), QSize(320, 100)), QPoint(1583, 923));
        QCOMPARE(CornerNoticePopup::cornerPosition(QRect(1920, 0, 1280, 1024), QSize(420, 200)), QPoint(2763, 807));
    }

    void singleLineText_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("expected");
        QTest::newRow("line breaks of every kind")
            << QStringLiteral("a\r\nb\nc\u200B") << QStringLiteral("a b c");
        QTest::newRow("carriage return alone") << QStringLiteral("a\rb") << QStringLiteral("a b");
        QTest::newRow("invisible marks") << QStringLiteral("\uFEFFx\uFFFCy\u200Dz\uFFFD") << QStringLiteral("xyz");
        QTest::newRow("inner blanks kept") << QStringLiteral("  a  b \n") << QStringLiteral("a  b");
        QTest::newRow("blank lines") << QStringLiteral("a\n\nb") << QStringLiteral("a  b");
    }

    void singleLineText()
    {
        QFETCH(QString, plain);
        QFETCH(QString, expected);
        QCOMPARE(ScriptListItem::singleLinePlainText(plain), expected);
    }

    void duplicateMenuGuard_data()
    {
        QTest::addColumn<qint64>("lastMs");
        QTest::addColumn<QPoint>("lastPos");
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("duplicate");
        const QPoint p(500, 300);
        QTest::newRow("399 ms, 6+6 px") << qint64(10000) << p << qint64(10399) << p + QPoint(6, 6) << true;
        QTest::newRow("400 ms") << qint64(10000) << p << qint64(10400) << p << false;
        QTest::newRow("13 px") << qint64(10000) << p << qint64(10100) << p + QPoint(7, -6) << false;
        QTest::newRow("no previous request") << qint64(0) << p << qint64(100) << p << false;
        QTest::newRow("same place at once") << qint64(1) << p << qint64(1) << p << true;
    }

    void duplicateMenuGuard()
    {
        QFETCH(qint64, lastMs);
        QFETCH(QPoint, lastPos);
        QFETCH(qint64, nowMs);
        QFETCH(QPoint, pos);
        QFETCH(bool, duplicate);
        QCOMPARE(ScriptListItem::isDuplicateMenuRequest(lastMs, lastPos, nowMs, pos), duplicate);
    }

    void teamRule_data()
    {
        QTest::addColumn<QString>("accountType");
        QTest::addColumn<QString>("policy");
        QTest::addColumn<int>("accountTeam");
        QTest::addColumn<int>("scriptTeam");
        QTest::addColumn<QString>("reason");   // empty: allowed

        const QString member = QStringLiteral("团队成员无权修改团队话术");
        const QString teamOnly = QStringLiteral("您当前处于团队同步模式，无法进行修改");
        QTest::newRow("personal account") << "personal" << "both_visible" << 0 << 0 << QString();
        QTest::newRow("owner, team script") << "team_owner" << "both_visible" << 7 << 7 << QString();
        QTest::newRow("member, own script") << "team_member" << "both_visible" << 7 << 0 << QString();
        QTest::newRow("member, team script") << "team_member" << "both_visible" << 7 << 7 << member;
        QTest::newRow("member without team id") << "team_member" << "both_visible" << 0 << 7 << QString();
        QTest::newRow("team only, own script") << "team_member" << "team_only" << 7 << 0 << teamOnly;
        QTest::newRow("team only, team script") << "team_member" << "team_only" << 7 << 7 << teamOnly;
        QTest::newRow("owner with team_only policy") << "team_owner" << "team_only" << 7 << 7 << QString();
    }

    void teamRule()
    {
        QFETCH(QString, accountType);
        QFETCH(QString, policy);
        QFETCH(int, accountTeam);
        QFETCH(int, scriptTeam);
        QFETCH(QString, reason);
        AccountContext account;
        account.accountType = accountType;
        account.contentPolicy = policy;
        account.teamId = accountTeam;
        Script script;
        script.teamId = scriptTeam;
        const ScriptListItem::EditRights rights = ScriptListItem::editRights(script, account);
        QCOMPARE(rights.allowed, reason.isEmpty());
        QCOMPARE(rights.reason, reason);
    }

    void previewText_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QStringLiteral("[]")
                               << QStringLiteral("<p style='color:#888888;'>此话术没有内容</p>");
        QTest::newRow("blank") << QStringLiteral("  \n ") << QStringLiteral("[]")
                               << QStringLiteral("<p style='color:#888888;'>此话术没有内容</p>");
        // Escaped once, by the content's own rendering.
        QTest::newRow("plain text with markup characters")
            << QStringLiteral("a & b \"c\"") << QStringLiteral("[]") << QStringLiteral("<p>a &amp; b &quot;c&quot;</p>");
        QTest::newRow("text that looks like a tag stays text")
            << QStringLiteral("<b>x</b>") << QStringLiteral("[]")
            << QStringLiteral("<p>&lt;b&gt;x&lt;/b&gt;</p>");
        QTest::newRow("items with line breaks")
            << QStringLiteral("a\nb") << QStringLiteral("[{\"type\":1,\"value\":\"a\\n<i>b</i>\"}]")
            << QStringLiteral("a<br>&lt;i&gt;b&lt;/i&gt;");
        QTest::newRow("an unknown picture is named, never loaded")
            << QString() << QStringLiteral("[{\"type\":2,\"value\":\"../../etc/x.png\"}]")
            << QStringLiteral("<p>[图片:../../etc/x.png]</p>");
    }

    void previewText()
    {
        QFETCH(QString, plain);
        QFETCH(QString, items);
        QFETCH(QString, expected);
        Script script;
        script.plainContent = plain;
        script.jsonData = items;
        QCOMPARE(ScriptListItem::previewHtmlFor(script), expected);
    }

    void previewNormalisation_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        QTest::newRow("minus one point") << QStringLiteral("<span style=\"font-size:-1pt\">a</span>")
                                         << QStringLiteral("<span style=\"font-size: 9pt\">a</span>");
        QTest::newRow("zero points with decimals") << QStringLiteral("<span style=\"font-size: 0.00 pt\">a</span>")
                                                   << QStringLiteral("<span style=\"font-size: 9pt\">a</span>");
        QTest::newRow("minus pixels") << QStringLiteral("<p style='font-size:-2.5px'>a</p>")
                                      << QStringLiteral("<p style='font-size: 12px'>a</p>");
        QTest::newRow("zero pixels") << QStringLiteral("<p style='font-size:0px'>a</p>")
                                     << QStringLiteral("<p style='font-size: 12px'>a</p>");
        QTest::newRow("ten points unchanged") << QStringLiteral("<p style='font-size:10pt'>a</p>")
                                              << QStringLiteral("<p style='font-size:10pt'>a</p>");
        QTest::newRow("id marker") << QStringLiteral(" [Script ID: 42]hello ") << QStringLiteral("hello");
        QTest::newRow("only an id marker") << QStringLiteral("[Script ID: 7]") << QString();
        QTest::newRow("whole document")
            << QStringLiteral("<!DOCTYPE html><html><head><style>p{}</style></head><body style='x'>\n<p>in</p>\n</body></html>")
            << QStringLiteral("<p>in</p>");
        QTest::newRow("body without a document stays")
            << QStringLiteral("<body><p>in</p></body>") << QStringLiteral("<body><p>in</p></body>");
        QTest::newRow("two images")
            << QStringLiteral("<IMG src=\"a.png\" width=\"500\"><img src='b.png'>")
            << QStringLiteral("<img src='a.png' width='100' style='max-width:100px; max-height:100px; "
                              "vertical-align:middle;'><img src='b.png' width='100' style='max-width:100px; "
                              "max-height:100px; vertical-align:middle;'>");
        QTest::newRow("image without source untouched")
            << QStringLiteral("x<img alt='a'>y") << QStringLiteral("x<img alt='a'>y");
    }

    void previewNormalisation()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(ScriptPreviewPopup::normalizeHtml(html), expected);
    }

    void previewLimits_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("full hd") << QSize(1920, 1040) << 768 << 280;
        QTest::newRow("small screen") << QSize(800, 500) << 320 << 150;
        QTest::newRow("tiny height") << QSize(800, 200) << 320 << 80;
        QTest::newRow("just above 202 px") << QSize(203, 600) << 81 << 180;
        QTest::newRow("202 px or less") << QSize(202, 600) << 80 << 180;
        QTest::newRow("tall screen") << QSize(1080, 1920) << 432 << 280;
        QTest::newRow("no screen") << QSize() << 768 << 280;
    }

    void previewLimits()
    {
        QFETCH(QSize, available);
        QFETCH(int, width);
        QFETCH(int, height);
        QCOMPARE(ScriptPreviewPopup::widthLimitFor(available), width);
        QCOMPARE(ScriptPreviewPopup::heightLimitFor(available), height);
    }
};

TIVRA_TEST_MAIN(TestRowRules)
#include "tst_rowrules.moc"
