// Live drag reordering of list rows with real (offscreen) mouse gestures:
// single rows and blocks, the start-drag distance, Ctrl selection, rows of
// another category, automatic scrolling at the viewport's edges on the
// virtual clock, a row destroyed mid-drag; and the batch reorder dialog's
// confirmation, save outcomes and lock.

#include "library/ScriptListItem.h"
#include "library/categories/widgets/FloatingStatusLabel.h"
#include "library/categories/widgets/RealtimeDragger.h"
#include "library/categories/widgets/ScriptDragMoveDialog.h"
#include "platform/fake/FakePlatform.h"
#include "core/Translations.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using tivra::platform::ScopedPlatform;
using tivra::platform::testing::FakePlatform;

namespace {

constexpr int kCategory = 7;

Script script(int id, int sortOrder, int category = kCategory)
{
    Script s;
    s.id = id;
    s.categoryId = category;
    s.sortOrder = sortOrder;
    s.title = QStringLiteral("话术%1").arg(id);
    s.plainContent = QStringLiteral("内容%1").arg(id);
    return s;
}

// A scrolling list of rows with a dragger, as the reorder dialog sets it up.
struct DragList {
    QScrollArea area;
    QWidget *container = nullptr;
    QVBoxLayout *layout = nullptr;
    QList<ScriptListItem *> rows;
    RealtimeDraggerHandler handler;

    DragList(int count, int height, QList<int> categories = {})
    {
        container = new QWidget;
        layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        layout->setAlignment(Qt::AlignTop);
        area.setWidget(container);
        area.setWidgetResizable(true);
        area.resize(420, height);
        handler.setContainer(container);
        handler.setScrollArea(&area);
        handler.setLayout(layout);
        handler.setCategoryId(kCategory);
        handler.setEnabled(true);
        for (int i = 0; i < count; ++i) {
            auto *row = new ScriptListItem(script(i + 1, i + 1, categories.value(i, kCategory)), container);
            row->setHoverPreviewEnabled(false);
            handler.addWidget(row);
            layout->addWidget(row);
            rows << row;
        }
        area.show();
    }

    QList<int> order() const
    {
        QList<int> ids;
        for (QWidget *w : handler.orderedWidgets())
            ids << static_cast<ScriptListItem *>(w)->scriptId();
        return ids;
    }

    // Drags row `from` (pressed at its centre) so that the pointer ends at
    // y in the container's coordinates; the moves go through the window.
    void drag(ScriptListItem *from, int containerY, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPoint start = from->rect().center();
        QTest::mousePress(from, Qt::LeftButton, mods, start);
        const QPoint target = from->mapFrom(container, QPoint(from->x() + start.x(), containerY));
        const QPoint step = start + QPoint(0, (target.y() > start.y() ? 1 : -1) * (QApplication::startDragDistance() + 2));
        QTest::mouseMove(from, step);
        QTest::mouseMove(from, target);
        QTest::mouseRelease(from, Qt::LeftButton, Qt::NoModifier, target);
    }

    void ctrlClick(ScriptListItem *row)
    {
        QTest::mousePress(row, Qt::LeftButton, Qt::ControlModifier, row->rect().center());
        QTest::mouseRelease(row, Qt::LeftButton, Qt::ControlModifier, row->rect().center());
    }
};

} // namespace

class DragReorderTest : public QObject
{
    Q_OBJECT

private slots:
    void singleRowDragsToTheTopAndBottom()
    {
        DragList list(6, 600);
        QVERIFY(QTest::qWaitForWindowExposed(&list.area));
        QSignalSpy finished(&list.handler, &RealtimeDraggerHandler::dragFinished);
        QSignalSpy renumber(&list.handler, &RealtimeDraggerHandler::sortOrderUpdateRequested);

        list.drag(list.rows.at(5), list.rows.at(0)->y() + 2);
        QCOMPARE(list.order(), (QList<int>{6, 1, 2, 3, 4, 5}));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(renumber.count(), 1);
        QCOMPARE(list.layout->indexOf(list.rows.at(5)), 0);

        ScriptListItem *first = list.rows.at(5);
        list.drag(first, list.container->height() - 2);
        QCOMPARE(list.order(), (QList<int>{1, 2, 3, 4, 5, 6}));
        QVERIFY(first->isSelected());
    }

    void blockOfTheSelectionMovesAsOne()
    {
        DragList list(8, 700);
        QVERIFY(QTest::qWaitForWindowExposed(&list.area));
        // Rows 2 and 5 (positions from 0) selected; the whole range 2..5 moves.
        list.ctrlClick(list.rows.at(2));
        list.ctrlClick(list.rows.at(5));
        QVERIFY(list.rows.at(2)->isSelected() && list.rows.at(5)->isSelected());
        QCOMPARE(list.handler.dragger()->firstSelectedIndex(), 2);
        QCOMPARE(list.handler.dragger()->lastSelectedIndex(), 5);
        list.drag(list.rows.at(2), list.rows.at(0)->y() + 2);
        QCOMPARE(list.order(), (QList<int>{3, 4, 5, 6, 1, 2, 7, 8}));
        QVERIFY(list.rows.at(2)->isSelected() && list.rows.at(5)->isSelected());
        QVERIFY(!list.rows.at(3)->isSelected());

        // While the pointer stays inside the block nothing moves.
        ScriptListItem *inside = list.rows.at(3);
        list.drag(list.rows.at(2), inside->y() + inside->height() / 2 + 1);
        QCOMPARE(list.order(), (QList<int>{3, 4, 5, 6, 1, 2, 7, 8}));

        // Ctrl on a selected row deselects it and starts no drag.
        QSignalSpy started(&list.handler, &RealtimeDraggerHandler::dragStarted);
        list.ctrlClick(list.rows.at(5));
        QVERIFY(!list.rows.at(5)->isSelected());
        QCOMPARE(started.count(), 0);
    }

    void shortMovesAndOtherCategoriesDoNothing()
    {
        DragList list(4, 400, {kCategory, kCategory, 99, kCategory});
        QVERIFY(QTest::qWaitForWindowExposed(&list.area));
        QSignalSpy renumber(&list.handler, &RealtimeDraggerHandler::sortOrderUpdateRequested);
        ScriptListItem *row = list.rows.at(3);
        QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
        QTest::mouseMove(row, row->rect().center() - QPoint(0, 1));
        QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, row->rect().center() - QPoint(0, 1));
        QCOMPARE(renumber.count(), 0);
        QCOMPARE(list.order(), (QList<int>{1, 2, 3, 4}));

        // The row of another category is not handled by the dragger.
        list.drag(list.rows.at(2), list.rows.at(0)->y() + 2);
        QCOMPARE(renumber.count(), 0);
        QCOMPARE(list.order(), (QList<int>{1, 2, 3, 4}));

        // Switched off: nothing at all.
        list.handler.setEnabled(false);
        list.drag(list.rows.at(3), list.rows.at(0)->y() + 2);
        QCOMPARE(list.order(), (QList<int>{1, 2, 3, 4}));
    }

    void autoScrollFollowsAndStopsAtTheTop()
    {
        FakePlatform fake;
        ScopedPlatform use{fake};
        DragList list(30, 220);
        QVERIFY(QTest::qWaitForWindowExposed(&list.area));
        QScrollBar *bar = list.area.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 200);
        bar->setValue(bar->maximum());
        ScriptListItem *last = list.rows.last();
        RealtimeDragger *dragger = list.handler.dragger();

        // Hold the pointer 10 px below the viewport's top edge.
        const QPoint start = last->rect().center();
        QTest::mousePress(last, Qt::LeftButton, Qt::NoModifier, start);
        const QPoint nearTop = last->mapFrom(list.area.viewport(), QPoint(start.x(), 10));
        QTest::mouseMove(last, start - QPoint(0, QApplication::startDragDistance() + 2));
        QTest::mouseMove(last, nearTop);
        QVERIFY(dragger->isDragging());
        QCOMPARE(dragger->scrollDirection(), -1);
        const int before = bar->value();
        fake.advance(RealtimeDragger::kAutoScrollIntervalMs);
        QCOMPARE(bar->value(), before - RealtimeDragger::kAutoScrollStep);
        fake.advance(RealtimeDragger::kAutoScrollIntervalMs);
        QCOMPARE(bar->value(), before - 2 * RealtimeDragger::kAutoScrollStep);

        // The block follows the content; at the top, with the block first,
        // the scrolling ends.
        QVERIFY(fake.runUntil([&] { return !dragger->isAutoScrolling(); }, 60000));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(dragger->firstSelectedIndex(), 0);
        QTest::mouseRelease(last, Qt::LeftButton, Qt::NoModifier, nearTop);
        QCOMPARE(list.order().first(), 30);
    }

    void destroyingTheDraggedRowEndsTheDragSilently()
    {
        DragList list(4, 400);
        QVERIFY(QTest::qWaitForWindowExposed(&list.area));
        QSignalSpy finished(&list.handler, &RealtimeDraggerHandler::dragFinished);
        QSignalSpy renumber(&list.handler, &RealtimeDraggerHandler::sortOrderUpdateRequested);
        ScriptListItem *row = list.rows.at(1);
        QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
        QTest::mouseMove(row, row->rect().center() + QPoint(0, QApplication::startDragDistance() + 2));
        QVERIFY(list.handler.dragger()->isDragging());
        delete row;
        QVERIFY(!list.handler.dragger()->isDragging());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(renumber.count(), 0);
        QCOMPARE(list.order(), (QList<int>{1, 3, 4}));
        QCOMPARE(list.handler.dragger()->firstSelectedIndex(), -1);
    }

    void reorderDialogConfirmation_data()
    {
        QTest::addColumn<int>("firstSortOrder");
        QTest::addColumn<bool>("saves");
        QTest::newRow("stored 1..N: accepted without a save") << 1 << false;
        QTest::newRow("stored 0..N-1: renumbered") << 0 << true;
    }
    void reorderDialogConfirmation()
    {
        QFETCH(int, firstSortOrder);
        QFETCH(bool, saves);
        ScriptDragMoveDialog dialog(kCategory, nullptr);
        dialog.setScriptsProvider([&](int) {
            return QList<Script>{script(1, firstSortOrder), script(2, firstSortOrder + 1),
                                 script(3, firstSortOrder + 2)};
        });
        QList<int> sent;
        dialog.setSaver([&](int category, const QList<int> &ids, const QList<Script> &) {
            QCOMPARE(category, kCategory);
            sent = ids;
        }, [] {});
        dialog.onConfirmReorder();
        QCOMPARE(dialog.result(), saves ? int(QDialog::Rejected) : int(QDialog::Accepted));
        QCOMPARE(sent.isEmpty(), !saves);
        QCOMPARE(dialog.isProcessing(), saves);
        if (saves) {
            QCOMPARE(sent, (QList<int>{1, 2, 3}));
            QVERIFY(!dialog.okButton()->isEnabled());
            QVERIFY(!dialog.dragHandler()->isEnabled());
            QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("正在保存排序..."));
        }
    }

    void reorderDialogDragThenSaveOutcomes()
    {
        FakePlatform fake;
        ScopedPlatform use{fake};
        ScriptDragMoveDialog dialog(kCategory, nullptr);
        dialog.setScriptsProvider(
            [](int) { return QList<Script>{script(1, 1), script(2, 2), script(3, 3), script(4, 4)}; });
        QList<int> sent;
        int cancels = 0;
        dialog.setSaver([&](int, const QList<int> &ids, const QList<Script> &) { sent = ids; }, [&] { ++cancels; });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.rows().size(), 4);

        // The last row dragged to the top; the rows show 1..N in their new order.
        ScriptListItem *last = dialog.rows().last();
        const QPoint start = last->rect().center();
        QTest::mousePress(last, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(last, start - QPoint(0, QApplication::startDragDistance() + 2));
        const QPoint top = last->mapFrom(dialog.listContainer(), QPoint(start.x(), dialog.rows().first()->y() + 2));
        QTest::mouseMove(last, top);
        QTest::mouseRelease(last, Qt::LeftButton, Qt::NoModifier, top);
        QCOMPARE(dialog.orderedIds(), (QList<int>{4, 1, 2, 3}));
        QCOMPARE(last->displayOrder(), 1);
        QCOMPARE(last->sortOrder(), 1);

        dialog.onConfirmReorder();
        QCOMPARE(sent, (QList<int>{4, 1, 2, 3}));
        // Escape and the close button do nothing while the save runs.
        dialog.reject();
        QVERIFY(dialog.isVisible());

        // A failure without a message: the fallback text, red, for 5 s.
        dialog.onReorderFailed(QString());
        QVERIFY(!dialog.isProcessing());
        QVERIFY(dialog.okButton()->isEnabled() && dialog.cancelButton()->isEnabled());
        QVERIFY(dialog.dragHandler()->isEnabled());
        QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("排序保存失败，请检查网络连接"));
        QCOMPARE(dialog.statusLabel()->statusStyle(), FloatingStatusLabel::Error);
        fake.advance(4900);
        QVERIFY(dialog.statusLabel()->isVisible());
        fake.advance(200);
        QVERIFY(!dialog.statusLabel()->isVisible());
        QCOMPARE(dialog.orderedIds(), (QList<int>{4, 1, 2, 3})); // the arrangement stays

        // A failed completion, then a success that closes 1.5 s later.
        dialog.onConfirmReorder();
        dialog.onReorderCompleted(false, {});
        QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("排序保存失败，请重试"));
        dialog.onConfirmReorder();
        dialog.onReorderCompleted(true, {});
        QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("排序保存成功！"));
        QCOMPARE(dialog.statusLabel()->statusStyle(), FloatingStatusLabel::Success);
        fake.advance(1400);
        QVERIFY(dialog.isVisible());
        fake.advance(200);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(cancels, 0);
    }

    // The hint is shown whole, clear of the buttons, at the dialog's
    // smallest size in every interface language.
    void reorderDialogHintFitsAtTheSmallestSize_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("Chinese") << QString();
        QTest::newRow("English") << QStringLiteral("en_US");
        QTest::newRow("Japanese") << QStringLiteral("ja_JP");
    }

    void reorderDialogHintFitsAtTheSmallestSize()
    {
        QFETCH(QString, language);
        QObject translators;
        if (!language.isEmpty())
            QVERIFY(loadAppTranslator(&translators, language));
        ScriptDragMoveDialog dialog(kCategory, nullptr);
        dialog.setScriptsProvider([](int) { return QList<Script>{script(1, 1), script(2, 2)}; });
        dialog.show();
        dialog.resize(dialog.minimumSize());
        QTRY_COMPARE(dialog.size(), dialog.minimumSize());
        QApplication::processEvents();
        const QString hintText = QCoreApplication::translate(
            "ScriptDragMoveDialog", "操作方法：鼠标左键拖拽单个话术，Ctrl+左键多选后拖拽多个话术");
        QLabel *hint = nullptr;
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            if (label->text() == hintText)
                hint = label;
        }
        QVERIFY(hint);
        QVERIFY(!hint->text().isEmpty());
        QVERIFY(hint->isVisible());
        QVERIFY(dialog.rect().contains(hint->geometry()));
        QVERIFY(hint->width() >= hint->minimumSizeHint().width());
        QVERIFY(hint->height() >= hint->heightForWidth(hint->width()));
        for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
            if (!button->isVisible())
                continue;
            const QRect buttonRect(button->mapTo(&dialog, QPoint(0, 0)), button->size());
            QVERIFY2(!buttonRect.intersects(hint->geometry()), qPrintable(button->text()));
        }
    }

    void reorderDialogCancelAndEmptyCategory()
    {
        ScriptDragMoveDialog dialog(kCategory, nullptr);
        dialog.setScriptsProvider([](int) { return QList<Script>{script(1, 5), script(2, 9)}; });
        int cancels = 0;
        dialog.setSaver([](int, const QList<int> &, const QList<Script> &) {}, [&] { ++cancels; });
        dialog.onConfirmReorder();
        QVERIFY(dialog.isProcessing());
        dialog.onCancelReorder();
        QCOMPARE(cancels, 1);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ScriptController未设置")));
        ScriptDragMoveDialog empty(kCategory, nullptr);
        empty.onConfirmReorder();
        QVERIFY(!empty.isProcessing());
        QCOMPARE(empty.result(), int(QDialog::Rejected));
    }
};

TIVRA_TEST_MAIN(DragReorderTest)
#include "tst_dragreorder.moc"
