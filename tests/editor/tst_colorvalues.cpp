#include "core/AppSettings.h"
#include "support/TestEnvironment.h"
#include "ui/editor/ColorDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

class TestColorValues : public QObject
{
    Q_OBJECT

private:
    static void resetSettings(const QString &defaultTitle = QString())
    {
        AppSettings &s = AppSettings::instance();
        s.settings().remove(QStringLiteral("General/customScriptTitleColor"));
        s.settings().setValue(QStringLiteral("General/defaultScriptTitleColor"), defaultTitle);
        s.load();
    }

private slots:
    void init() { resetSettings(); }

    void normalizeHexColor_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("light white") << "#FFFFFF" << "";
        QTest::newRow("lightest dark preset") << "#B07F00" << "#B07F00";
        QTest::newRow("leading blank") << " #000000" << "";
        QTest::newRow("colour name") << "black" << "";
        QTest::newRow("lower case dark") << "#4d6bfe" << "#4D6BFE";
        QTest::newRow("eight digits drop alpha") << "#80112233" << "#112233";
        QTest::newRow("three digits") << "#123" << "#112233";
        QTest::newRow("unparsable") << "#GGGGGG" << "";
        // 299*176 + 587*128 + 114*0 = 127760 (dark); one step brighter in green is light.
        QTest::newRow("threshold light") << "#B08000" << "#B08000";
        QTest::newRow("just light") << "#B1FF00" << "";
    }
    void normalizeHexColor()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(ColorDialog::normalizeHexColor(input), expected);
    }

    void normalizeColorOrGradient_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("older colour to preset") << "#E6A23C" << "#FED7AA";
        QTest::newRow("older colour without preset successor") << "#F56C6C" << "#f56c6c";
        QTest::newRow("preset in lower case") << "#fed7aa" << "#FED7AA";
        QTest::newRow("preset by name") << "red" << "#FF0000";
        QTest::newRow("preset gradient") << "gradient:#F59E0B,#EF4444" << "gradient:#F59E0B,#EF4444";
        QTest::newRow("other gradient trimmed") << "gradient:#111111,#222222  " << "gradient:#111111,#222222";
        QTest::newRow("unparsable trimmed") << "  nonsense " << "nonsense";
        QTest::newRow("custom lower case") << "#ABCDEF" << "#abcdef";
        QTest::newRow("alpha dropped") << "#80ABCDEF" << "#abcdef";
    }
    void normalizeColorOrGradient()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(ColorDialog::normalizeColorOrGradient(input), expected);
    }

    void comparisons()
    {
        QVERIFY(ColorDialog::sameBackgroundColor("#9D66FF", "#DDD6FE"));
        QVERIFY(!ColorDialog::sameColor("#9D66FF", "#DDD6FE"));
        QVERIFY(ColorDialog::sameColor("#abcdef", "#ABCDEF"));
        QVERIFY(ColorDialog::sameColor("", ""));
        QVERIFY(!ColorDialog::sameColor("gradient:#aaaaaa,#bbbbbb", "gradient:#AAAAAA,#BBBBBB"));
        QVERIFY(ColorDialog::sameBackgroundColor("", ""));
        QVERIFY(!ColorDialog::sameBackgroundColor("", "#FFFFFF"));
        QCOMPARE(ColorDialog::colorKey("#abc"), QString("#AABBCC"));
        QCOMPARE(ColorDialog::colorKey(" gradient:x"), QString("gradient:x"));
        QVERIFY(ColorDialog::isBackgroundPreset("#eaf3fc"));
        QVERIFY(!ColorDialog::isBackgroundPreset(""));
        QVERIFY(ColorDialog::isTextPreset("#4d6bfe"));
        QVERIFY(!ColorDialog::isCustomBackgroundColor("#E6A23C")); // successor is a preset
        QVERIFY(ColorDialog::isCustomBackgroundColor("#F56C6C"));
        QVERIFY(!ColorDialog::isCustomBackgroundColor("gradient:#111111,#222222"));
        QVERIFY(!ColorDialog::isCustomBackgroundColor("nonsense"));
        QVERIFY(ColorDialog::isCustomColor("#123456", ColorDialog::TextMode));
        QVERIFY(!ColorDialog::isCustomColor("#4D6BFE", ColorDialog::TextMode));
        QVERIFY(!ColorDialog::isDarkColor(QColor()));
        QVERIFY(ColorDialog::isDarkColor(QColor("#B07F00")));
        for (const ColorPreset &p : ColorDialog::textPresets())
            QVERIFY2(ColorDialog::isDarkColor(QColor(p.value)), qPrintable(p.value));
        QCOMPARE(ColorDialog::backgroundPresets().size(), 14);
        QCOMPARE(ColorDialog::textPresets().size(), 9);
    }

    void names_data()
    {
        QTest::addColumn<bool>("background");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bg older colour with preset successor") << true << "#E6A23C" << "自定义颜色";
        QTest::newRow("bg preset lower case") << true << "#fed7aa" << "浅橙";
        QTest::newRow("bg empty") << true << "" << "无背景色";
        QTest::newRow("bg custom") << true << "#abcdef" << "#ABCDEF";
        QTest::newRow("bg gradient preset") << true << "gradient:#10B981,#3B82F6" << "绿青渐变";
        QTest::newRow("bg other gradient") << true << "gradient:#111111,#222222" << "自定义颜色";
        QTest::newRow("text empty") << false << "" << "自动";
        QTest::newRow("text preset") << false << "#4D6BFE" << "蓝";
        QTest::newRow("text custom dark") << false << "#123456" << "#123456";
        QTest::newRow("text light") << false << "#EBEEF5" << "自定义颜色";
    }
    void names()
    {
        QFETCH(bool, background);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(background ? ColorDialog::backgroundColorName(input) : ColorDialog::textColorName(input), expected);
    }

    void toQColor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("auto over black") << "" << "#000000" << QColor(Qt::white);
        QTest::newRow("auto over white") << "" << "#FFFFFF" << QColor(Qt::black);
        QTest::newRow("auto over gradient") << "" << "gradient:#FFFFFF,#FFFFFF" << QColor(Qt::white);
        QTest::newRow("auto over empty") << "" << "" << QColor(Qt::black);
        QTest::newRow("auto over unparsable") << "" << "nonsense" << QColor(Qt::black);
        QTest::newRow("dark text wins") << "#123456" << "#000000" << QColor("#123456");
        QTest::newRow("light text ignored") << "#FFFFFF" << "#000000" << QColor(Qt::white);
        QTest::newRow("light text ignored on white") << "#EEEEEE" << "#FFFFFF" << QColor(Qt::black);
    }
    void toQColor()
    {
        QFETCH(QString, text);
        QFETCH(QString, background);
        QFETCH(QColor, expected);
        QCOMPARE(ColorDialog::toQColor(text, background), expected);
    }

    void styleSheets()
    {
        QCOMPARE(ColorDialog::gradientStyleSheet("gradient:#FFFFFF"), QString());
        QCOMPARE(ColorDialog::swatchStyleSheet("gradient:#FFFFFF"), QString());
        QCOMPARE(ColorDialog::gradientStyleSheet("gradient: #111111 , #222222,#333333"),
                 QString("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #111111, stop:1 #222222); "
                         "color: white;"));
        QCOMPARE(ColorDialog::swatchStyleSheet("#FFFFFF"),
                 QString("background-color: #ffffff; color: #000000; border-radius: 4px; border: none;"));
        QCOMPARE(ColorDialog::swatchStyleSheet("#000000"),
                 QString("background-color: #000000; color: #FFFFFF; border-radius: 4px; border: none;"));
        QCOMPARE(ColorDialog::swatchStyleSheet(""), QString());
        QCOMPARE(ColorDialog::customSwatchStyleSheet("nonsense"), QString());
        QVERIFY(ColorDialog::customSwatchStyleSheet("#FFFFFF").contains("color: #111827;"));
    }

    void applyColorStyle()
    {
        QLineEdit edit;
        QVERIFY(!ColorDialog::applyColorStyle(nullptr, "#000000", "").isValid());
        QVERIFY(!ColorDialog::applyColorStyle(&edit, "gradient:#F59E0B,#EF4444", "").isValid());
        QCOMPARE(edit.property("gradientColor").toString(), QString("gradient:#F59E0B,#EF4444"));
        QVERIFY(edit.styleSheet().endsWith("color: #ffffff;"));
        const QColor solid = ColorDialog::applyColorStyle(&edit, "#FED7AA", "");
        QCOMPARE(solid, QColor("#FED7AA"));
        QVERIFY(!edit.property("gradientColor").isValid());
        QCOMPARE(edit.styleSheet(), QString("background-color: #fed7aa; color: #000000;"));
        QVERIFY(!ColorDialog::applyColorStyle(&edit, "", "#123456").isValid());
        QCOMPARE(edit.styleSheet(), QString("color: #123456;"));
        ColorDialog::applyColorStyle(&edit, "nonsense", "#123456");
        QCOMPARE(edit.styleSheet(), QString());
    }

    void rememberedColour()
    {
        AppSettings &s = AppSettings::instance();
        ColorDialog::rememberCustomColor("#FED7AA"); // preset: not remembered
        ColorDialog::rememberCustomColor("gradient:#111111,#222222");
        ColorDialog::rememberCustomColor("nonsense");
        QCOMPARE(s.customScriptTitleColor(), QString());
        ColorDialog::rememberCustomColor("#abcdef");
        QCOMPARE(s.customScriptTitleColor(), QString("#ABCDEF"));
        QCOMPARE(s.settings().value("General/customScriptTitleColor").toString(), QString("#ABCDEF"));
        ColorDialog::rememberCustomColor("#FF0000"); // preset never clears it
        QCOMPARE(s.customScriptTitleColor(), QString("#ABCDEF"));

        resetSettings("#12ab34");
        QCOMPARE(ColorDialog::rememberedCustomColor(), QString("#12AB34"));
        resetSettings("gradient:#F59E0B,#EF4444");
        QCOMPARE(ColorDialog::rememberedCustomColor(), QString());
        resetSettings("#E6A23C");
        QCOMPARE(ColorDialog::rememberedCustomColor(), QString());
    }

    void initialPickerColor()
    {
        QCOMPARE(ColorDialog::initialPickerColor(""), QColor(Qt::white));
        QCOMPARE(ColorDialog::initialPickerColor("gradient: #112233,#445566"), QColor("#112233"));
        QCOMPARE(ColorDialog::initialPickerColor("#445566"), QColor("#445566"));
        ColorDialog::rememberCustomColor("#abcdef");
        QCOMPARE(ColorDialog::initialPickerColor("nonsense"), QColor("#ABCDEF"));
    }

    // The dialog: swatches, no-colour, custom colour clicks and the light-text refusal.
    void dialogBackgroundMode()
    {
        ColorDialog::setColorPickerForTesting([](QWidget *, const QString &, const QColor &) {
            return QColor("#336699");
        });
        {
            ColorDialog dialog("", nullptr, ColorDialog::BackgroundMode);
            QCOMPARE(dialog.selectedColor(), QString());
            auto *custom = dialog.findChild<QPushButton *>("customColorButton");
            QVERIFY(custom);
            QCOMPARE(custom->text(), QString("自定义..."));
            // No remembered colour: the left click opens the picker.
            custom->click();
            QCOMPARE(dialog.selectedColor(), QString("#336699"));
            QCOMPARE(AppSettings::instance().customScriptTitleColor(), QString("#336699"));
            QCOMPARE(custom->text(), QString("自定义"));
            QCOMPARE(custom->property("forcedToolTip").toString(), QString("右键改色"));
            QVERIFY(custom->styleSheet().contains("border: 2px solid #111827;"));
            dialog.reject();
        }
        // A remembered colour is reused by one left click, without the picker.
        ColorDialog::setColorPickerForTesting([](QWidget *, const QString &, const QColor &) -> QColor {
            qFatal("picker must not open");
            return QColor();
        });
        ColorDialog dialog("gradient:#F59E0B,#EF4444", nullptr, ColorDialog::BackgroundMode);
        auto *custom = dialog.findChild<QPushButton *>("customColorButton");
        QVERIFY(!custom->styleSheet().contains("border: 2px solid #111827;"));
        custom->click();
        QCOMPARE(dialog.selectedColor(), QString("#336699"));
        ColorDialog::setColorPickerForTesting({});
    }

    void dialogTextMode()
    {
        ColorDialog::setColorPickerForTesting([](QWidget *, const QString &, const QColor &) {
            return QColor("#EEEEEE");
        });
        ColorDialog dialog("#FFFFFF", nullptr, ColorDialog::TextMode);
        QCOMPARE(dialog.selectedColor(), QString());
        auto *custom = dialog.findChild<QPushButton *>("customColorButton");
        // The light pick is refused with a warning box; close it when it shows.
        bool warned = false;
        QTimer::singleShot(0, [&] {
            if (QWidget *box = QApplication::activeModalWidget(); box && box != &dialog) {
                warned = true;
                box->close();
            }
        });
        custom->click();
        QVERIFY(warned);
        QCOMPARE(dialog.selectedColor(), QString());
        ColorDialog::setColorPickerForTesting([](QWidget *, const QString &, const QColor &) {
            return QColor("#123456");
        });
        custom->click();
        QCOMPARE(dialog.selectedColor(), QString("#123456"));
        QCOMPARE(custom->text(), QString("自定义"));
        // Text colours are never remembered as the custom background.
        QCOMPARE(AppSettings::instance().customScriptTitleColor(), QString());
        ColorDialog::setColorPickerForTesting({});
    }
};

TIVRA_TEST_MAIN(TestColorValues)
#include "tst_colorvalues.moc"
