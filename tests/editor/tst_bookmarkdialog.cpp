#include "support/TestEnvironment.h"

#include "core/AppSettings.h"
#include "ui/editor/BookmarkDialog.h"
#include "ui/editor/ColorDialog.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

class TestBookmarkDialog : public QObject
{
    Q_OBJECT

    static QPushButton *swatch(BookmarkDialog &d, const QString &value)
    {
        auto *layout = d.findChild<QWidget *>("bookmarkSwatches")->layout();
        for (int i = 0; i < layout->count(); ++i) {
            auto *b = qobject_cast<QPushButton *>(layout->itemAt(i)->widget());
            if (b && b->isVisibleTo(&d) && b->property("colorValue").toString() == value)
                return b;
        }
        return nullptr;
    }

private slots:
    void init()
    {
        AppSettings &s = AppSettings::instance();
        s.settings().remove("General/customScriptTitleColor");
        s.settings().remove("General/defaultBookmarkTitleColor");
        s.settings().remove("General/defaultBookmarkTitleTextColor");
        s.load();
    }
    void cleanup() { ColorDialog::setColorPickerForTesting({}); }

    void defaultsAndName()
    {
        BookmarkDialog dialog(false);
        QCOMPARE(dialog.windowTitle(), QString("添加书签"));
        auto *ok = dialog.findChild<QPushButton *>("bookmarkOkButton");
        QCOMPARE(ok->text(), QString("添加"));
        QVERIFY(!ok->isEnabled());
        QCOMPARE(swatch(dialog, "#EAF3FC")->text(), QString("✓"));
        QVERIFY(swatch(dialog, "#EAF3FC")->styleSheet().contains("color: #111827;"));
        auto *name = dialog.findChild<QLineEdit *>("bookmarkNameEdit");
        QVERIFY(name->styleSheet().startsWith("background-color: #eaf3fc; color: #000000;"));
        name->setText("   ");
        QVERIFY(!ok->isEnabled());
        name->setText("  售后流程 ");
        QVERIFY(ok->isEnabled());
        QCOMPARE(dialog.bookmarkName(), QString("售后流程"));
    }

    void coloursAndTargets()
    {
        BookmarkDialog dialog(true);
        QCOMPARE(dialog.windowTitle(), QString("编辑书签"));
        dialog.setBackgroundColor("#9D66FF");
        QCOMPARE(dialog.backgroundColor(), QString("#DDD6FE"));
        QCOMPARE(swatch(dialog, "#DDD6FE")->text(), QString("✓"));
        swatch(dialog, "gradient:#6366F1,#8B5CF6")->click();
        QCOMPARE(dialog.backgroundColor(), QString("gradient:#6366F1,#8B5CF6"));
        QVERIFY(swatch(dialog, "gradient:#6366F1,#8B5CF6")->styleSheet().contains("color: #FFFFFF;"));
        dialog.setTextColor("#FFFFFF");
        QCOMPARE(dialog.textColor(), QString());
        dialog.findChild<QPushButton *>("bookmarkTextTarget")->click();
        QCOMPARE(swatch(dialog, "")->text(), QString("✓"));
        QVERIFY(swatch(dialog, "#4D6BFE"));
        QVERIFY(!swatch(dialog, "#EAF3FC"));

        // Custom background: the first click opens the picker, the next reuses it.
        dialog.findChild<QPushButton *>("bookmarkBackgroundTarget")->click();
        int picks = 0;
        ColorDialog::setColorPickerForTesting([&](QWidget *, const QString &, const QColor &) {
            ++picks;
            return QColor("#123456");
        });
        swatch(dialog, "__custom__")->click();
        QCOMPARE(picks, 1);
        QCOMPARE(dialog.backgroundColor(), QString("#123456"));
        QCOMPARE(swatch(dialog, "__custom__")->text(), QString("✓"));
        swatch(dialog, "#FF0000")->click();
        swatch(dialog, "__custom__")->click();
        QCOMPARE(picks, 1);
        QCOMPARE(dialog.backgroundColor(), QString("#123456"));
        dialog.reject();
        QCOMPARE(AppSettings::instance().customScriptTitleColor(), QString("#123456"));
    }
};

TIVRA_TEST_MAIN(TestBookmarkDialog)
#include "tst_bookmarkdialog.moc"
