// The category reorder dialog and its batch re-sort against the devserver:
// selection and right-button drags over the tabs (single tabs and gapped
// selections), the request of only the changed categories, the local write
// in one transaction, the outcome messages for faults, the 10 s wait on the
// virtual clock, and the dialog's close after a successful save.

#include "cloud/ApiManager.h"
#include "core/DeviceIdManager.h"
#include "library/categories/CategoryDragMoveProcessor.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "library/categories/widgets/CategoryDragMoveDialog.h"
#include "library/categories/widgets/FloatingStatusLabel.h"
#include "platform/fake/FakePlatform.h"
#include "storage/CategoryFixtures.h"
#include "storage/ScriptFixtures.h"
#include "support/DevServerProcess.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

using tivra::platform::ScopedPlatform;
using tivra::platform::testing::FakePlatform;

namespace {

constexpr int kUserId = 5150;
const QString kPath = QStringLiteral("/api/v1/syncs/categories/batch-sort");
const QString kDevice = QStringLiteral("dev-resort-01");
const QString kUser = QStringLiteral("resorter");
const QString kPassword = QStringLiteral("pa55word!");

QByteArray toJson(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

Category category(int id, const QString &name, int sortOrder, int cloudId)
{
    Category c;
    c.id = id;
    c.name = name;
    c.sortOrder = sortOrder;
    c.cloudId = cloudId;
    return c;
}

QStringList tabNames(const CategoryDragMoveDialog &dialog)
{
    QStringList names;
    for (int i = 0; i < dialog.tabs()->count(); ++i)
        names << dialog.tabs()->tabFullText(i);
    return names;
}

QStringList workingNames(const CategoryDragMoveDialog &dialog)
{
    QStringList names;
    for (const Category &c : dialog.workingOrder())
        names << c.name;
    return names;
}

} // namespace

class CategoryResortTest : public QObject
{
    Q_OBJECT

    tivra::test::DevServerProcess m_server;
    qint64 m_userId = 0;
    QList<int> m_cloudIds;   // A, B, C in the cloud, sort orders 10, 20, 30
    QList<int> m_localIds;

    QList<QJsonObject> sentBodies() const
    {
        QList<QJsonObject> bodies;
        for (const QJsonValue &e : m_server.requestLog()) {
            const QJsonObject entry = e.toObject();
            if (entry.value(QStringLiteral("path")).toString() == kPath)
                bodies << QJsonDocument::fromJson(entry.value(QStringLiteral("body")).toString().toUtf8()).object();
        }
        return bodies;
    }

    int localSortOrder(int cloudId) const
    {
        return categorytest::value(QStringLiteral("SELECT sort_order FROM categories WHERE cloud_id = ?"), {cloudId})
            .toInt();
    }

    QList<Category> givenCategories() const
    {
        return {category(m_localIds.at(0), QStringLiteral("A"), 10, m_cloudIds.at(0)),
                category(m_localIds.at(1), QStringLiteral("B"), 20, m_cloudIds.at(1)),
                category(m_localIds.at(2), QStringLiteral("C"), 30, m_cloudIds.at(2))};
    }

    // Runs a right-button drag from tab `from` over tab `over` of a shown dialog.
    static void rightDrag(CategoryDragMoveDialog &dialog, int from, int over)
    {
        QPushButton *source = dialog.tabs()->tabButton(from);
        QPushButton *target = dialog.tabs()->tabButton(over);
        QTest::mousePress(source, Qt::RightButton, Qt::NoModifier, source->rect().center());
        const QPoint at = source->mapFromGlobal(target->mapToGlobal(target->rect().center()));
        QTest::mouseMove(source, at);
        QTest::mouseRelease(source, Qt::RightButton, Qt::NoModifier, at);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start({QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")}));
        const auto created = m_server.request(
            "POST", QStringLiteral("/__test/accounts"),
            toJson({{"username", kUser}, {"password", kPassword}, {"email", "r@example.test"}}));
        QCOMPARE(created.status, 200);
        m_userId = created.json().value("data").toObject().value("user_id").toInteger();
        const auto token = m_server.request(
            "POST", QStringLiteral("/__test/tokens"),
            toJson({{"username", kUser}, {"password", kPassword}, {"device_id", kDevice}}));
        DeviceIdManager::instance()->storeDeviceId(kDevice);
        ApiManager::instance()->setApiBaseUrl(m_server.baseUrl());
        ApiManager::instance()->setAuthToken(token.json().value("data").toObject().value("token").toString());
        ApiManager::instance()->setRetryEnabled(false);
        scripttest::openFreshAccount(kUserId);
    }

    void init()
    {
        m_server.clearFaults();
        QVERIFY(categorytest::resetLibrary());
        // A fresh group with three categories in the cloud and locally.
        const auto group = m_server.request(
            "POST", QStringLiteral("/__test/library/records"),
            toJson({{"username", kUser},
                    {"ops", QJsonArray{QJsonObject{{"op", "create"}, {"type", "category_group"},
                                                   {"fields", QJsonObject{{"name", "售前"}, {"sort_order", 1}}}}}}}));
        const qint64 groupCloudId = group.json().value("data").toObject().value("ids").toArray().first().toInteger();
        QJsonArray ops;
        for (int i = 0; i < 3; ++i)
            ops.append(QJsonObject{{"op", "create"},
                                   {"type", "category"},
                                   {"fields", QJsonObject{{"name", QString(QChar('A' + i))},
                                                          {"group_id", groupCloudId},
                                                          {"sort_order", 10 * (i + 1)}}}});
        const auto cats = m_server.request("POST", QStringLiteral("/__test/library/records"),
                                           toJson({{"username", kUser}, {"ops", ops}}));
        QCOMPARE(cats.status, 200);
        m_cloudIds.clear();
        m_localIds.clear();
        const int localGroup = categorytest::insertGroup(QStringLiteral("售前"), 1, int(groupCloudId));
        for (const QJsonValue &id : cats.json().value("data").toObject().value("ids").toArray()) {
            m_cloudIds << int(id.toInteger());
            m_localIds << categorytest::insertCategory(QString(QChar(char16_t('A' + m_localIds.size()))), localGroup,
                                                       10 * (m_localIds.size() + 1), int(id.toInteger()));
        }
        m_server.clearRequestLog();
    }

    void processorSendsAndWritesTheCloudsOrder()
    {
        CategoryDragMoveProcessor processor;
        QSignalSpy done(&processor, &CategoryDragMoveProcessor::reorderDone);
        const QJsonObject request{{"categories", QJsonArray{QJsonObject{{"cloud_id", m_cloudIds.at(2)}, {"sort_order", 1}},
                                                            QJsonObject{{"cloud_id", m_cloudIds.at(0)}, {"sort_order", 2}},
                                                            QJsonObject{{"cloud_id", m_cloudIds.at(1)}, {"sort_order", 3}}}}};
        processor.sendBatchSortRequest(request);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).toBool(), true);
        QCOMPARE(done.first().at(1).toString(), QStringLiteral("分类批量排序成功"));
        const QList<QJsonObject> bodies = sentBodies();
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.first().value("device_id").toString(), kDevice);
        QCOMPARE(localSortOrder(m_cloudIds.at(2)), 1);
        QCOMPARE(localSortOrder(m_cloudIds.at(0)), 2);
        QCOMPARE(localSortOrder(m_cloudIds.at(1)), 3);
        // The server's stamp, unchanged.
        QVERIFY(categorytest::value(QStringLiteral("SELECT updated_at FROM categories WHERE cloud_id = ?"),
                                    {m_cloudIds.at(2)})
                    .toString()
                    != QStringLiteral("2020-01-01 00:00:00"));
    }

    void processorFaults_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("options");
        QTest::addColumn<QString>("message");
        QTest::newRow("code 0 with a text") << "status"
                                            << QJsonObject{{"status", 200}, {"body", QJsonObject{{"code", 0}, {"msg", "排序冲突"}, {"data", QJsonObject{}}}}}
                                            << "排序冲突";
        QTest::newRow("code 0 without a text") << "status"
                                               << QJsonObject{{"status", 200}, {"body", QJsonObject{{"code", 0}, {"msg", ""}}}}
                                               << "服务器处理失败";
        QTest::newRow("HTTP 500") << "status" << QJsonObject{{"status", 500}} << "";
        QTest::newRow("not JSON") << "nonjson" << QJsonObject{} << "";
    }
    void processorFaults()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, options);
        QFETCH(QString, message);
        QVERIFY(m_server.injectFault(kPath, action, options));
        CategoryDragMoveProcessor processor;
        QSignalSpy done(&processor, &CategoryDragMoveProcessor::reorderDone);
        processor.sendBatchSortRequest(
            {{"categories", QJsonArray{QJsonObject{{"cloud_id", m_cloudIds.at(0)}, {"sort_order", 3}}}}});
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).toBool(), false);
        const QString text = done.first().at(1).toString();
        if (message.isEmpty())
            QVERIFY(!text.isEmpty());
        else
            QCOMPARE(text, message);
        QCOMPARE(localSortOrder(m_cloudIds.at(0)), 10); // nothing written
    }

    void noReplyTimesOutOnTheVirtualClock()
    {
        FakePlatform fake;
        ScopedPlatform use{fake};
        QVERIFY(m_server.injectFault(kPath, QStringLiteral("drop")));
        CategoryDragMoveProcessor processor;
        QSignalSpy done(&processor, &CategoryDragMoveProcessor::reorderDone);
        bool early = false;
        // Inside the wait: 9.9 s change nothing, the next 0.1 s end it.
        QTimer::singleShot(0, &processor, [&] {
            fake.advance(CategoryDragMoveProcessor::kReplyTimeoutMs - 100);
            early = done.count() > 0;
            fake.advance(100);
        });
        processor.sendBatchSortRequest(
            {{"categories", QJsonArray{QJsonObject{{"cloud_id", m_cloudIds.at(0)}, {"sort_order", 3}}}}});
        QVERIFY(!early);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(1).toString(), QStringLiteral("批量排序请求超时"));
        QCOMPARE(localSortOrder(m_cloudIds.at(0)), 10);
    }

    void localWriteIsAllOrNothing()
    {
        CategoryDragMoveProcessor processor;
        QSignalSpy done(&processor, &CategoryDragMoveProcessor::reorderDone);
        // The second row refuses its update: the first one is rolled back too.
        QVERIFY(categorytest::exec(QStringLiteral("CREATE TRIGGER fail_update BEFORE UPDATE ON categories "
                                                  "WHEN OLD.cloud_id = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                       .arg(m_cloudIds.at(1))));
        processor.sendBatchSortRequest(
            {{"categories", QJsonArray{QJsonObject{{"cloud_id", m_cloudIds.at(0)}, {"sort_order", 2}},
                                       QJsonObject{{"cloud_id", m_cloudIds.at(1)}, {"sort_order", 1}}}}});
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).toBool(), false);
        QCOMPARE(done.first().at(1).toString(), QStringLiteral("云端排序成功，但本地数据库更新失败"));
        QCOMPARE(localSortOrder(m_cloudIds.at(0)), 10);
        QCOMPARE(localSortOrder(m_cloudIds.at(1)), 20);
    }

    void rightClickWithoutMoveChangesNothing()
    {
        QList<Category> ordered = givenCategories();
        for (int i = 0; i < ordered.size(); ++i)
            ordered[i].sortOrder = i + 1;
        CategoryDragMoveDialog dialog(ordered, ordered.at(1).id);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QPushButton *tab = dialog.tabs()->tabButton(1);
        QTest::mouseClick(tab, Qt::RightButton, Qt::NoModifier, tab->rect().center());
        QVERIFY(!dialog.okButton()->isEnabled());
        QCOMPARE(dialog.selectedIndices(), QList<int>{1});
    }

    void storedOrdersOtherThanPositionsAreRenumbered()
    {
        FakePlatform fake;
        ScopedPlatform use{fake};
        CategoryDragMoveDialog dialog(givenCategories(), -1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!dialog.okButton()->isEnabled());
        QPushButton *tab = dialog.tabs()->tabButton(0);
        QTest::mouseClick(tab, Qt::RightButton, Qt::NoModifier, tab->rect().center());
        QVERIFY(dialog.okButton()->isEnabled()); // 10, 20, 30 are not 1, 2, 3

        dialog.onConfirmReorder();
        const QList<QJsonObject> bodies = sentBodies();
        QCOMPARE(bodies.size(), 1);
        const QJsonArray sent = bodies.first().value("categories").toArray();
        QCOMPARE(sent.size(), 3);
        for (int p = 1; p <= 3; ++p) {
            QCOMPARE(sent.at(p - 1).toObject().value("cloud_id").toInt(), m_cloudIds.at(p - 1));
            QCOMPARE(sent.at(p - 1).toObject().value("sort_order").toInt(), p);
            QCOMPARE(localSortOrder(m_cloudIds.at(p - 1)), p);
        }
        QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("排序保存成功"));
        // Locked until it closes, half a second later.
        dialog.reject();
        QVERIFY(dialog.isVisible());
        fake.advance(400);
        QVERIFY(dialog.isVisible());
        fake.advance(200);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void dragsMoveSingleTabsAndGappedSelections_data()
    {
        QTest::addColumn<QList<int>>("select");   // left click, then Ctrl+left clicks
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("over");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QList<int>>("selection");
        QTest::newRow("{B, D} over A") << QList<int>{1, 3} << 1 << 0 << QStringList{"B", "A", "D", "C", "E"}
                                       << QList<int>{0, 2};
        QTest::newRow("{A, B} over D") << QList<int>{0, 1} << 0 << 3 << QStringList{"C", "D", "E", "A", "B"}
                                       << QList<int>{3, 4};
        QTest::newRow("{B, D} over C: inside") << QList<int>{1, 3} << 1 << 2 << QStringList{"A", "B", "C", "D", "E"}
                                               << QList<int>{1, 3};
        QTest::newRow("one tab E over B") << QList<int>{} << 4 << 1 << QStringList{"A", "E", "B", "C", "D"}
                                          << QList<int>{1};
    }
    void dragsMoveSingleTabsAndGappedSelections()
    {
        QFETCH(QList<int>, select);
        QFETCH(int, from);
        QFETCH(int, over);
        QFETCH(QStringList, order);
        QFETCH(QList<int>, selection);
        QList<Category> five;
        for (int i = 0; i < 5; ++i)
            five << category(100 + i, QString(QChar('A' + i)), i + 1, 900 + i);
        CategoryDragMoveDialog dialog(five, -1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (int i = 0; i < select.size(); ++i) {
            QPushButton *tab = dialog.tabs()->tabButton(select.at(i));
            QTest::mouseClick(tab, Qt::LeftButton, i == 0 ? Qt::NoModifier : Qt::ControlModifier,
                              tab->rect().center());
        }
        rightDrag(dialog, from, over);
        QCOMPARE(workingNames(dialog), order);
        QCOMPARE(tabNames(dialog), order);
        QCOMPARE(dialog.selectedIndices(), selection);
        QVERIFY(dialog.okButton()->isEnabled());
        for (int i : selection)
            QVERIFY(dialog.tabs()->tabButton(i)->styleSheet().contains(QStringLiteral("border: 2px solid #4D6BFE")));
    }

    void dragThereAndBackSendsNothing()
    {
        QList<Category> ordered = givenCategories();
        for (int i = 0; i < ordered.size(); ++i)
            ordered[i].sortOrder = i + 1;
        CategoryDragMoveDialog dialog(ordered, -1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        rightDrag(dialog, 0, 2);
        QCOMPARE(workingNames(dialog), (QStringList{"B", "C", "A"}));
        rightDrag(dialog, 2, 0);
        QCOMPARE(workingNames(dialog), (QStringList{"A", "B", "C"}));
        QVERIFY(dialog.okButton()->isEnabled());
        dialog.onConfirmReorder();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(sentBodies().isEmpty());

        // A left drag moves nothing.
        CategoryDragMoveDialog other(ordered, -1);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QPushButton *a = other.tabs()->tabButton(0);
        QPushButton *c = other.tabs()->tabButton(2);
        QTest::mousePress(a, Qt::LeftButton, Qt::NoModifier, a->rect().center());
        const QPoint at = a->mapFromGlobal(c->mapToGlobal(c->rect().center()));
        QTest::mouseMove(a, at);
        QTest::mouseRelease(a, Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(workingNames(other), (QStringList{"A", "B", "C"}));
        QVERIFY(!other.okButton()->isEnabled());
    }

    void failedSaveLeavesTheDialogOpen()
    {
        FakePlatform fake;
        ScopedPlatform use{fake};
        QVERIFY(m_server.injectFault(kPath, QStringLiteral("status"), {{"status", 500}}));
        CategoryDragMoveDialog dialog(givenCategories(), -1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        rightDrag(dialog, 2, 0);
        dialog.onConfirmReorder();
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.okButton()->isEnabled() && dialog.cancelButton()->isEnabled());
        QCOMPARE(dialog.statusLabel()->statusStyle(), FloatingStatusLabel::Error);
        QVERIFY(dialog.statusLabel()->isVisible());
        fake.advance(2100);
        QVERIFY(!dialog.statusLabel()->isVisible());
        QCOMPARE(workingNames(dialog), (QStringList{"C", "A", "B"}));
        QCOMPARE(localSortOrder(m_cloudIds.at(2)), 30);
    }
};

TIVRA_TEST_MAIN(CategoryResortTest)
#include "tst_categoryresort.moc"
