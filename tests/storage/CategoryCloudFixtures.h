#pragma once

// The fake cloud of the category model tests that write through the cloud
// first (single categories and groups).

#include "support/FakeSync.h"

#include "storage/CategoryModel.h"
#include "storage/DatabaseManager.h"

#include <QTest>

namespace categorytest {

// A category model on the open account whose fake cloud answers the next
// category call with reply. Without connected the model has no cloud and
// writes locally only, and the fake shows that nothing was sent.
struct CloudCategoryModel {
    explicit CloudCategoryModel(const tivra::test::FakeCategorySyncHandler::Result &reply, bool connected = true)
    {
        service.categories()->nextResults << reply;
        if (connected)
            model.setSyncService(&service);
    }

    tivra::test::FakeSyncService service;
    CategoryModel model{DatabaseManager::instance()};
};

// The cases of a delete through the cloud of a record synchronised under
// cloudId: a record never synchronised is deleted locally without asking
// (its cloud would refuse), the cloud's yes deletes it, its no keeps all.
inline void addCloudDeleteRows(int cloudId)
{
    QTest::addColumn<int>("cloudId");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<int>("cloudCalls");

    QTest::newRow("never synchronised: local only") << 0 << false << true << 0;
    QTest::newRow("cloud deletes") << cloudId << true << true << 1;
    QTest::newRow("cloud refuses: nothing local") << cloudId << false << false << 1;
}

} // namespace categorytest
