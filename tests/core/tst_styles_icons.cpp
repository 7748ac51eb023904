#include "support/TestEnvironment.h"

#include "core/ScriptTitleIcons.h"
#include "core/StyleHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

QColor pixelAt(QWidget &w, QPoint p)
{
    return w.grab().toImage().pixelColor(p);
}

bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class StylesIconsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A sheet Qt cannot parse only warns and falls back to the plain look.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("stylesheet|style sheet"),
                                                QRegularExpression::CaseInsensitiveOption));
    }

    void buttonColours_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("text");
        QTest::newRow("primary") << primaryButtonStyle() << true << "#4D6BFE" << "#FFFFFF";
        QTest::newRow("primary disabled") << primaryButtonStyle() << false << "#C0C4CC" << "#FFFFFF";
        QTest::newRow("secondary") << secondaryButtonStyle() << true << "#F5F6FA" << "#4A5160";
        QTest::newRow("secondary disabled keeps light background")
            << secondaryButtonStyle() << false << "#F5F6FA" << "#C0C4CC";
        QTest::newRow("danger") << dangerButtonStyle() << true << "#F56C6C" << "#FFFFFF";
        QTest::newRow("danger disabled") << dangerButtonStyle() << false << "#C0C4CC" << "#FFFFFF";
        QTest::newRow("neutral") << neutralButtonStyle() << true << "#F5F6FA" << "#C0C4CC";
    }

    void buttonColours()
    {
        QFETCH(QString, sheet);
        QFETCH(bool, enabled);
        QFETCH(QString, background);
        QFETCH(QString, text);
        QVERIFY(sheet.startsWith(buttonBaseStyle()));

        QPushButton button(QStringLiteral("确定"));
        button.setStyleSheet(sheet);
        button.setEnabled(enabled);
        button.ensurePolished();
        QVERIFY(button.sizeHint().height() >= 28);
        QVERIFY(button.sizeHint().width() >= 64);
        QCOMPARE(button.font().pixelSize(), 13);
        button.resize(120, 32);
        QVERIFY(near(pixelAt(button, QPoint(8, 16)), QColor(background)));
        QCOMPARE(button.palette().color(QPalette::ButtonText), QColor(text));
    }

    void checkAndRadioStyles()
    {
        QCheckBox box(QStringLiteral("选项"));
        box.setStyleSheet(checkBoxStyle());
        box.ensurePolished();
        QCOMPARE(box.font().pixelSize(), 13);
        QCOMPARE(box.palette().color(QPalette::WindowText), QColor(QStringLiteral("#333333")));
        QVERIFY(radioButtonStyle().startsWith(QStringLiteral("QRadioButton {")));
    }

    // The transparent style hides the handle until the bar's property says
    // there is something to scroll; the property only counts after a re-polish.
    void scrollBarRevealsHandle()
    {
        QScrollArea area;
        area.setStyleSheet(transparentScrollAreaStyle());
        auto *content = new QWidget;
        content->setMinimumSize(100, 2000);
        area.setWidget(content);
        area.resize(200, 300);
        area.show();
        QScrollBar *bar = area.verticalScrollBar();
        QVERIFY(bar->maximum() >= 1);
        QCOMPARE(bar->width(), 6);
        const QPoint inHandle(bar->width() / 2, 10);

        const QColor hidden = pixelAt(*bar, inHandle);
        setScriptRevealProperty(bar, true);
        QCOMPARE(bar->property("scriptReveal").toBool(), true);
        const QColor shown = pixelAt(*bar, inHandle);
        QVERIFY2(hidden.alpha() == 0 && shown.alpha() >= 40,
                 qPrintable(hidden.name(QColor::HexArgb) + QStringLiteral(" -> ") + shown.name(QColor::HexArgb)));

        setScriptRevealProperty(bar, false);
        QCOMPARE(pixelAt(*bar, inHandle), hidden);
        setScriptRevealProperty(nullptr, true); // nothing happens
    }

    void altScrollBarAlwaysShowsHandle()
    {
        QScrollArea area;
        area.setStyleSheet(transparentScrollAreaStyleAlt());
        auto *content = new QWidget;
        content->setMinimumSize(100, 2000);
        area.setWidget(content);
        area.resize(200, 300);
        area.show();
        QScrollBar *bar = area.verticalScrollBar();
        QCOMPARE(bar->width(), 8);
        QVERIFY(near(pixelAt(*bar, QPoint(4, 10)), QColor(QStringLiteral("#BDBDBD")), 6));
    }

    // Every icon the program names is compiled in and renders.
    void interfaceFontFallsBackToSimplifiedChinese()
    {
        registerInterfaceFontSubstitutes();
        QFont font(QStringLiteral("Microsoft YaHei UI"));
        font.setPointSize(9);
        const QString family = QFontInfo(font).family();
        // fonts-noto-cjk is one of the build dependencies.
        QCOMPARE(family, QStringLiteral("Noto Sans CJK SC"));
    }

    void iconResourcesAreCompiledIn_data()
    {
        QTest::addColumn<QString>("path");
        const char *names[] = {
            "add.svg", "ai_assistant.svg", "ai_assistant_active.svg", "ai_optimize.svg", "ai_semantic_search.svg",
            "app.ico", "app.png", "attachment.svg", "autoreply_on.svg", "bookmark.svg", "category.png", "check.png",
            "checkbox_checked.svg", "checkbox_unchecked.svg", "chevron_down.svg", "chevron_right.svg", "clear.svg",
            "clear_input.svg", "color.svg", "copy.svg", "copy_image.svg", "copy_mixed.svg", "copy_text.svg",
            "delete.svg", "down.svg", "drag.svg", "dropdown_arrow.svg", "dropdown_arrow_hover.svg",
            "edge_hide_off.svg", "edge_hide_on.svg", "edit.svg", "emoji.png", "eye_closed.svg", "eye_open.svg",
            "eye_panel_closed.svg", "eye_panel_open.svg", "eyedropper.svg", "folder.svg", "folder_open.svg",
            "image.png", "keyboard.svg", "magnet_off.svg", "magnet_on.svg", "menu_check.svg", "move.svg", "pin.svg",
            "pin_off.svg", "pin_on.svg", "question.svg", "redo.png", "refresh.svg", "send.svg", "separator.svg",
            "settings.png", "settings.svg", "share.svg", "share_to_me.svg", "share_to_others.svg", "sort.svg",
            "sub.svg", "sync.png", "team.svg", "title.svg", "title_style.svg", "translate.svg", "undo.png", "up.svg",
            "user.svg"};
        for (const char *name : names)
            QTest::newRow(name) << QStringLiteral(":/icons/") + QString::fromLatin1(name);
    }

    void iconResourcesAreCompiledIn()
    {
        QFETCH(QString, path);
        QVERIFY(QFile::exists(path));
        const QPixmap pixmap = cachedIconPixmap(path, 16);
        QVERIFY(!pixmap.isNull());
        QCOMPARE(pixmap.size(), QSize(16, 16));
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = qAlpha(image.pixel(x, y)) > 0;
        }
        QVERIFY2(drawn, "the icon renders as an empty square");
    }

    void composedIconPrecedence()
    {
        QVERIFY(composeScriptTitleIcon(false, false, false, 16).isNull());

        const QImage pictures = cachedIconPixmap(QStringLiteral(":/icons/image.png"), 16).toImage();
        const QImage keyboard = cachedIconPixmap(QStringLiteral(":/icons/keyboard.svg"), 16).toImage();
        const QImage clip = cachedIconPixmap(QStringLiteral(":/icons/attachment.svg"), 16).toImage();

        QCOMPARE(composeScriptTitleIcon(true, false, false, 16).toImage(), pictures);
        QCOMPARE(composeScriptTitleIcon(false, true, false, 16).toImage(), keyboard);
        QCOMPARE(composeScriptTitleIcon(false, false, true, 16).toImage(), clip);
        // Hotkey wins over attachment when there are no pictures.
        QCOMPARE(composeScriptTitleIcon(false, true, true, 16).toImage(), keyboard);

        // Pictures and attachment: the attachment badge, and the hotkey is ignored.
        const QImage withClip = composeScriptTitleIcon(true, false, true, 16).toImage();
        QCOMPARE(composeScriptTitleIcon(true, true, true, 16).toImage(), withClip);
        QVERIFY(withClip != pictures);
        QCOMPARE(withClip.size(), QSize(16, 16));
        // Only the top-right corner changes: the badge is 10 pixels at 16.
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                if (x >= 6 && y < 10)
                    continue;
                QCOMPARE(withClip.pixel(x, y), pictures.pixel(x, y));
            }
        }
        // The badge's centre is covered by the white disc or the clip mark.
        QVERIFY(withClip.pixel(11, 5) != pictures.pixel(11, 5));

        // Pictures and hotkey: the small keyboard is painted into the top edge only.
        const QImage withKeys = composeScriptTitleIcon(true, true, false, 16).toImage();
        QVERIFY(withKeys != pictures);
        for (int y = 10; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                QCOMPARE(withKeys.pixel(x, y), pictures.pixel(x, y));
        }

        // Smaller sizes still compose (the badge keeps a minimum size).
        QCOMPARE(composeScriptTitleIcon(true, false, true, 14).size(), QSize(14, 14));
    }

    void missingIconIsCachedAsNull()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("late.png"));
        QVERIFY(cachedIconPixmap(path, 16).isNull());

        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path));
        // Not tried again at the same size ...
        QVERIFY(cachedIconPixmap(path, 16).isNull());
        // ... but another size is a new key.
        QVERIFY(!cachedIconPixmap(path, 20).isNull());
    }

    void textBadge()
    {
        const QPixmap badge = textBadgePixmap(QStringLiteral("⌨"), 16, QColor(QStringLiteral("#4D6BFE")));
        QCOMPARE(badge.size(), QSize(16, 16));
        QCOMPARE(badge.toImage().pixelColor(0, 0).alpha(), 0); // transparent background
        QVERIFY(!textBadgePixmap(QString(), 12).isNull());
    }

    void attachmentHints()
    {
        QVERIFY(ScriptAttachmentHints::localFileHint().startsWith(QStringLiteral("💡 提示：当前附件仅支持关联本地文件")));
        QCOMPARE(ScriptAttachmentHints::pinduoduoHint(), QStringLiteral("💡 说明：拼多多商家工作台不支持发送话术附件"));
    }
};

TIVRA_TEST_MAIN(StylesIconsTest)
#include "tst_styles_icons.moc"
