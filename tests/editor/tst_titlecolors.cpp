#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "ui/editor/ColorDialog.h"
#include "ui/editor/ScriptDialog.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>

class TestTitleColors : public QObject
{
    Q_OBJECT

    static void setDefaults(const QString &background, const QString &text)
    {
        AppSettings &s = AppSettings::instance();
        s.settings().remove("General/customScriptTitleColor");
        s.settings().setValue("General/defaultScriptTitleColor", background);
        s.settings().setValue("General/defaultScriptTitleTextColor", text);
        s.load();
    }

    static QList<QPushButton *> swatches(ScriptDialog &d)
    {
        QList<QPushButton *> out;
        auto *grid = d.findChild<QWidget *>("titleSwatchContainer");
        auto *layout = qobject_cast<QGridLayout *>(grid->layout());
        for (int i = 0; i < layout->count(); ++i)
            out << qobject_cast<QPushButton *>(layout->itemAt(i)->widget());
        return out;
    }

    static QPushButton *swatchFor(ScriptDialog &d, const QString &value)
    {
        for (QPushButton *b : swatches(d))
            if (b->property("colorValue").toString() == value)
                return b;
        return nullptr;
    }

private slots:
    void cleanup() { ColorDialog::setColorPickerForTesting({}); }

    void gridsAndMarks()
    {
        setDefaults("", "");
        ScriptDialog dialog(nullptr, 0);
        dialog.setEditMode(0);
        QCOMPARE(swatches(dialog).size(), 16);
        auto *grid = qobject_cast<QGridLayout *>(dialog.findChild<QWidget *>("titleSwatchContainer")->layout());
        QCOMPARE(grid->rowCount(), 3);
        QCOMPARE(swatchFor(dialog, "")->text(), QString("✓"));
        QVERIFY(swatchFor(dialog, "")->styleSheet().contains("#111827"));
        QCOMPARE(dialog.findChild<QLineEdit *>("titleLineEdit")->styleSheet(), QString("color: #000000;"));

        dialog.findChild<QPushButton *>("titleTextTargetButton")->click();
        QCOMPARE(swatches(dialog).size(), 11);
        QCOMPARE(swatchFor(dialog, "")->text(), QString("✓"));
        dialog.findChild<QPushButton *>("titleBackgroundTargetButton")->click();
        QCOMPARE(swatches(dialog).size(), 16);
        QCOMPARE(swatches(dialog).last()->property("colorValue").toString(), QString("__custom__"));
    }

    void defaultsAndEditedColour()
    {
        setDefaults("#eaf3fc", "");
        ScriptDialog add(nullptr, 0);
        add.setEditMode(0);
        QVERIFY(add.findChild<QLineEdit *>("titleLineEdit")->styleSheet().startsWith("background-color: #eaf3fc;"));
        QCOMPARE(swatchFor(add, "#EAF3FC")->text(), QString("✓"));
        // The stored default is rewritten in its stored form.
        QCOMPARE(AppSettings::instance().defaultScriptTitleColor(), QString("#EAF3FC"));

        ScriptDialog edit(nullptr, 1);
        Script s;
        s.plainContent = "x";
        s.color = "#FED7AA";
        edit.setScriptContent(s);
        // The grid is filled when the dialog runs or a target button is clicked.
        QVERIFY(swatches(edit).isEmpty());
        edit.findChild<QPushButton *>("titleBackgroundTargetButton")->click();
        QVERIFY(edit.findChild<QLineEdit *>("titleLineEdit")->styleSheet().startsWith("background-color: #fed7aa;"));
        QCOMPARE(swatchFor(edit, "#EAF3FC")->text(), QString("✓"));
        QCOMPARE(swatchFor(edit, "#FED7AA")->text(), QString());

        // A gradient swatch click is saved as the gradient value.
        swatchFor(edit, "gradient:#10B981,#3B82F6")->click();
        QSignalSpy spy(&edit, &ScriptDialog::saveRequestedWithChanges);
        edit.findChild<QPushButton *>("saveButton")->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<Script>().color, QString("gradient:#10B981,#3B82F6"));
    }

    void customColours()
    {
        setDefaults("", "");
        ScriptDialog dialog(nullptr, 0);
        dialog.setEditMode(0);
        ColorDialog::setColorPickerForTesting([](QWidget *, const QString &, const QColor &) { return QColor("#336699"); });
        swatchFor(dialog, "__custom__")->click();
        QCOMPARE(dialog.currentTitleBackground(), QString("#336699"));
        QCOMPARE(AppSettings::instance().customScriptTitleColor(), QString("#336699"));
        QCOMPARE(swatchFor(dialog, "__custom__")->property("forcedToolTip").toString(), QString("右键改色"));

        dialog.findChild<QPushButton *>("titleTextTargetButton")->click();
        ColorDialog::setColorPickerForTesting([](QWidget *, const QString &, const QColor &) { return QColor("#FEF08A"); });
        bool warned = false;
        QTimer::singleShot(0, [&] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                warned = true;
                box->close();
            }
        });
        swatchFor(dialog, "__custom__")->click();
        QVERIFY(warned);
        QCOMPARE(dialog.script().textColor, QString());
        ColorDialog::setColorPickerForTesting([](QWidget *, const QString &, const QColor &) { return QColor("#333333"); });
        swatchFor(dialog, "__custom__")->click();
        QCOMPARE(dialog.script().textColor, QString("#333333"));
        QCOMPARE(dialog.customTextColor(), QString("#333333"));
        QVERIFY(swatchFor(dialog, "__custom__")->styleSheet().contains("#333333"));
        QVERIFY(dialog.findChild<QLineEdit *>("titleLineEdit")->styleSheet().endsWith("color: #333333;"));
    }
};

TIVRA_TEST_MAIN(TestTitleColors)
#include "tst_titlecolors.moc"
