// The shell's small windows: the toast, the corner notice, the custom title
// bar and the first-login guide (on the fake platform's virtual clock where
// they wait).

#include "app/UIManager.h"
#include "app/widgets/CornerNoticePopup.h"
#include "app/widgets/CustomTitleBar.h"
#include "app/widgets/NewUserGuideOverlay.h"
#include "app/widgets/ToastNotification.h"
#include "library/categories/CategoryGroupToolbarWidget.h"
#include "library/categories/MultiLineCategoryTabs.h"
#include "platform/fake/FakePlatform.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace tivra::platform;
using namespace tivra::platform::testing;

namespace {

void setGuideDone(bool done)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Calvenor"), QStringLiteral("settings"));
    if (done)
        settings.setValue(QStringLiteral("is_first_login_completed"), true);
    else
        settings.remove(QStringLiteral("is_first_login_completed"));
    settings.sync();
}

// Catches the help link instead of a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// A main window with its chrome, as the guide finds it after sign-in.
struct Chrome {
    QMainWindow window;
    UIManager *ui = nullptr;
    Chrome()
    {
        window.setGeometry(100, 50, 400, 720);
        ui = new UIManager(&window, &window);
        ui->setupLayout();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QRect inWindow(QWidget *w) const { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); }
};

} // namespace

class TestShellWidgets : public QObject
{
    Q_OBJECT

private slots:
    void toastKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QColor>("background");
        QTest::newRow("info") << 0 << QColor(50, 50, 50);
        QTest::newRow("warning") << 1 << QColor(255, 152, 0);
        QTest::newRow("error") << 2 << QColor(244, 67, 54);
        QTest::newRow("success") << 3 << QColor(76, 175, 80);
    }

    void toastKinds()
    {
        QFETCH(int, kind);
        QFETCH(QColor, background);
        FakePlatform fake;
        ScopedPlatform use(fake);
        ToastNotification toast;
        toast.showMessage(QStringLiteral("<b>saved</b>"), kind, 2000, false);
        QCOMPARE(toast.backgroundColor(), background);
        QCOMPARE(toast.messageLabel()->styleSheet(), QStringLiteral("color: #ffffff; font-size: 13px;"));
        QCOMPARE(toast.messageLabel()->textFormat(), Qt::PlainText);
        QImage image(toast.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        toast.render(&image);
        QCOMPARE(image.pixelColor(2, 2).rgb(), background.rgb());
        // An unknown kind keeps the colours of the message before.
        toast.showMessage(QStringLiteral("again"), 7, 2000, true);
        QCOMPARE(toast.backgroundColor(), background);
        QCOMPARE(toast.kind(), 7);
        QVERIFY(qAbs(toast.windowOpacity() - 0.7) < 0.01);   // stored in 8 bits
    }

    void toastTimingAndPlace()
    {
        FakePlatform fake;
        ScopedPlatform use(fake);
        QWidget parent;
        parent.setGeometry(200, 100, 600, 500);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        ToastNotification toast(&parent);
        QVERIFY(toast.isHidden());
        toast.showMessage(QStringLiteral("Copied"), 0, 1500, false);
        QVERIFY(toast.isVisible());
        QCOMPARE(toast.pos(), ToastNotification::bottomCentre(parent.geometry(), toast.size()));
        fake.advance(1499);
        QVERIFY(toast.isVisible());
        fake.advance(1);
        QVERIFY(toast.isHidden());

        // The mouse on the toast keeps it; one second after it leaves it goes.
        toast.showMessage(QStringLiteral("Copied"), 0, 1500, false);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&toast, &enter);
        fake.advance(10000);
        QVERIFY(toast.isVisible());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&toast, &leave);
        fake.advance(999);
        QVERIFY(toast.isVisible());
        fake.advance(1);
        QVERIFY(toast.isHidden());

        // Long texts wrap at 400 px, and the width stays for later messages.
        toast.showMessage(QStringLiteral("a long message ").repeated(40), 0, 0, false);
        QCOMPARE(toast.width(), 400);
        QVERIFY(toast.messageLabel()->wordWrap());
        fake.advance(0);   // a zero duration hides at the next turn
        QVERIFY(toast.isHidden());
        toast.showMessage(QStringLiteral("ok"), 3, 1000, false);
        QCOMPARE(toast.width(), 400);

        // With the parent hidden: the primary screen's full geometry.
        parent.hide();
        toast.showMessage(QStringLiteral("ok"), 3, 1000, false);
        QCOMPARE(toast.pos(),
                 ToastNotification::bottomCentre(QGuiApplication::primaryScreen()->geometry(), toast.size()));
    }

    void cornerNoticeIsOneCard()
    {
        QVERIFY(!CornerNoticePopup::liveNotice());
        CornerNoticePopup::showNotice(nullptr, QString(), QString());
        QVERIFY(!CornerNoticePopup::liveNotice());

        QWidget anchor;
        anchor.resize(200, 100);
        anchor.show();
        CornerNoticePopup::showNotice(&anchor, QStringLiteral("热键注册失败"), QStringLiteral("<b>Ctrl+Q</b>"));
        QPointer<CornerNoticePopup> card = CornerNoticePopup::liveNotice();
        QVERIFY(card && card->isVisible());
        QCOMPARE(card->objectName(), QStringLiteral("CornerNoticePopup"));
        QCOMPARE(card->bodyLabel()->text(), QStringLiteral("<b>Ctrl+Q</b>"));
        QCOMPARE(card->bodyLabel()->textFormat(), Qt::PlainText);   // outside text is never markup
        QVERIFY(card->width() >= 320 && card->width() <= 420);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(card->pos(), CornerNoticePopup::cornerPosition(available, card->size()));

        // A second notice: the same card with the new texts, placed again.
        CornerNoticePopup::showNotice(&anchor, QString(), QStringLiteral("long body ").repeated(60));
        QCOMPARE(CornerNoticePopup::liveNotice(), card.data());
        QVERIFY(card->titleLabel()->isHidden());
        QVERIFY(card->width() <= 420);
        QCOMPARE(card->pos(), CornerNoticePopup::cornerPosition(available, card->size()));
        // Empty texts leave the live card as it is.
        CornerNoticePopup::showNotice(&anchor, QString(), QString());
        QVERIFY(card->bodyLabel()->text().startsWith(QStringLiteral("long body")));

        QTest::mouseClick(card->closeButton(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(card.isNull());
        QVERIFY(!CornerNoticePopup::liveNotice());
        CornerNoticePopup::showNotice(nullptr, QStringLiteral("again"), QString());
        QVERIFY(CornerNoticePopup::liveNotice());
        QVERIFY(CornerNoticePopup::liveNotice() != nullptr);
        CornerNoticePopup::liveNotice()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!CornerNoticePopup::liveNotice());
    }

    void titleBar()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *bar = new CustomTitleBar(&window);
        layout->addWidget(bar);
        window.resize(400, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(bar->height(), 30);
        QSignalSpy moved(bar, &CustomTitleBar::windowMoveRequested);
        QSignalSpy closed(bar, &CustomTitleBar::closeRequested);
        QSignalSpy pinned(bar, &CustomTitleBar::pinToggleRequested);
        QSignalSpy files(bar, &CustomTitleBar::fileBrowserToggleRequested);

        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(100, 10));
        QTest::mouseMove(bar, QPoint(105, 13));
        QTest::mouseMove(bar, QPoint(95, 13));
        QCOMPARE(moved.count(), 2);
        QCOMPARE(moved.at(0).first().toPoint(), QPoint(5, 3));
        QCOMPARE(moved.at(1).first().toPoint(), QPoint(-10, 0));
        // Released outside the bar: later moves without the button do nothing.
        QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(300, 150));
        QTest::mouseMove(bar, QPoint(120, 15));
        QCOMPARE(moved.count(), 2);
        QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(100, 10));
        QVERIFY(!window.isMaximized());

        QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
        QTest::mouseClick(bar->pinButton(), Qt::LeftButton);
        QTest::mouseClick(bar->fileBrowserButton(), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(pinned.count(), 1);
        QCOMPARE(files.count(), 1);
        bar->setPinned(true);
        QCOMPARE(bar->pinButton()->toolTip(), QStringLiteral("取消置顶"));
        QVERIFY(bar->pinButton()->styleSheet().contains(QStringLiteral("rgba(77, 107, 254, 0.2)")));
        bar->setPinned(false);
        QCOMPARE(bar->pinButton()->toolTip(), QStringLiteral("置顶窗口"));

        CustomTitleBar noPin(nullptr, false);
        QVERIFY(!noPin.pinButton());
        noPin.setPinned(true);
        QVERIFY(noPin.isPinned());
        QCOMPARE(noPin.findChildren<QPushButton *>().size(), 2);
    }

    void guideShowsOnceAndNeverInDock()
    {
        setGuideDone(false);
        FakePlatform fake;
        ScopedPlatform use(fake);
        Chrome c;
        qApp->setProperty("dockMode", true);
        NewUserGuideOverlay::showIfNeeded(&c.window);
        fake.advance(2000);
        QVERIFY(!c.window.findChild<NewUserGuideOverlay *>());
        qApp->setProperty("dockMode", false);

        NewUserGuideOverlay::showIfNeeded(&c.window);
        fake.advance(999);
        QVERIFY(!c.window.findChild<NewUserGuideOverlay *>());
        fake.advance(1);
        QPointer<NewUserGuideOverlay> guide = c.window.findChild<NewUserGuideOverlay *>();
        QVERIFY(guide && guide->isVisible());
        QCOMPARE(guide->geometry(), c.window.rect());

        // Skipping on the first step stores the flag like finishing does.
        QTest::mouseClick(guide->skipButton(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guide.isNull());
        QVERIFY(NewUserGuideOverlay::isCompleted());
        NewUserGuideOverlay::showIfNeeded(&c.window);
        fake.advance(2000);
        QVERIFY(!c.window.findChild<NewUserGuideOverlay *>());

        // A window gone before the timer fires: nothing is made.
        setGuideDone(false);
        auto *doomed = new QMainWindow;
        NewUserGuideOverlay::showIfNeeded(doomed);
        delete doomed;
        fake.advance(2000);
    }

    // The last step points at the settings button while it is shown; else
    // at the help button, whose page "next" opens.
    void guideWalksItsSteps_data()
    {
        QTest::addColumn<bool>("settingsWindow");
        QTest::newRow("settings button shown") << true;
        QTest::newRow("settings button hidden") << false;
    }

    void guideWalksItsSteps()
    {
        QFETCH(bool, settingsWindow);
        setGuideDone(false);
        Chrome c;
        c.ui->setupStatusBar();
        QSignalSpy settingsOpened(c.ui, &UIManager::settingsWindowRequested);
        if (!settingsWindow)
            c.ui->settingsButton()->hide();
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        auto *guide = new NewUserGuideOverlay(&c.window);
        guide->show();
        QPointer<NewUserGuideOverlay> alive(guide);
        QWidget *targets[] = {c.ui->groupToolbar()->addGroupButton(), c.ui->categoryTabs()->addButton(),
                              c.ui->addScriptButton(),
                              settingsWindow ? c.ui->settingsButton() : c.ui->helpButton()};
        const QString titles[] = {QStringLiteral("👋 欢迎使用！"), QStringLiteral("创建分类"),
                                  QStringLiteral("创建话术"),
                                  settingsWindow ? QStringLiteral("设置") : QStringLiteral("帮助")};
        for (int step = 0; step < 4; ++step) {
            QCOMPARE(guide->step(), step);
            QCOMPARE(guide->titleLabel()->text(), titles[step]);
            QCOMPARE(guide->targetWidget(), targets[step]);
            if (!targets[step]->isVisible()) {
                QCOMPARE(guide->bubble()->pos(), QPoint((400 - 280) / 2, 100));
            } else {
                QCOMPARE(guide->targetRect(), c.inWindow(targets[step]));
                const auto placed = NewUserGuideOverlay::placeBubble(guide->size(), guide->bubble()->size(),
                                                                     guide->targetRect());
                QCOMPARE(guide->bubble()->pos(), placed.topLeft);
                QCOMPARE(guide->bubble()->property("showAbove").toBool(), placed.above);
            }
            // The bubble holds its whole text and both buttons.
            QVERIFY(guide->bubble()->height() >= guide->bubble()->layout()->totalHeightForWidth(280));
            QVERIFY(guide->nextButton()->width() >= guide->nextButton()->sizeHint().width());
            if (step < 3)
                QTest::mouseClick(guide->nextButton(), Qt::LeftButton);
        }
        QCOMPARE(guide->nextButton()->text(), settingsWindow ? QStringLiteral("去设置") : QStringLiteral("查看帮助"));
        QCOMPARE(guide->skipButton()->text(), QStringLiteral("我知道了"));

        // The help link goes to the desktop's URL handler, never opened by the label.
        QVERIFY(guide->textLabel()->text().contains(QStringLiteral("/help")));
        QVERIFY(!guide->textLabel()->openExternalLinks());
        emit guide->textLabel()->linkActivated(NewUserGuideOverlay::helpPageUrl());
        QCOMPARE(catcher.opened.size(), 1);
        QCOMPARE(catcher.opened.first().path(), QStringLiteral("/help"));

        // Resizing the window: the guide covers it and places the bubble again.
        c.window.resize(500, 800);
        QCOMPARE(guide->geometry(), c.window.rect());

        QTest::mouseClick(guide->nextButton(), Qt::LeftButton);   // the last "next" ends the guide
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive.isNull());
        QVERIFY(NewUserGuideOverlay::isCompleted());
        if (settingsWindow) {
            QCOMPARE(settingsOpened.count(), 1);
            QCOMPARE(catcher.opened.size(), 1);
        } else {
            QCOMPARE(settingsOpened.count(), 0);
            QCOMPARE(catcher.opened.size(), 2);
        }
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    // The words fit what the account has: with a group, a category and a
    // script, the guide asks for another one, not the first. The bubble is
    // opaque: nothing under it shows through.
    void guideFitsTheAccountAndHidesWhatIsUnder()
    {
        setGuideDone(false);
        Chrome c;
        CategoryGroup group;
        group.id = 1;
        group.name = QStringLiteral("默认分组");
        c.ui->groupToolbar()->setGroups({group});
        NewUserGuideOverlay guide(&c.window);
        guide.show();
        QVERIFY(!guide.textLabel()->text().contains(QStringLiteral("第一个")));

        QImage image(guide.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        guide.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        const QRect bubble = guide.bubble()->geometry();
        // Inside the rounded corners, along the bubble's middle: fully opaque.
        for (int x = bubble.left() + 14; x < bubble.right() - 14; x += 7)
            QCOMPARE(qAlpha(image.pixel(x, bubble.center().y())), 255);
    }

    void guidePainting()
    {
        setGuideDone(false);
        Chrome c;
        // A target of our own in the lower half, then gone.
        auto *target = new QPushButton(QStringLiteral("target"), &c.window);
        target->setObjectName(QStringLiteral("addScriptButton"));
        c.ui->addScriptButton()->setObjectName(QStringLiteral("renamed"));
        target->setGeometry(150, 500, 100, 30);
        target->show();
        NewUserGuideOverlay guide(&c.window);
        guide.show();
        guide.nextStep();
        guide.nextStep();
        QCOMPARE(guide.targetWidget(), target);
        QCOMPARE(guide.targetRect(), QRect(150, 500, 100, 30));
        QVERIFY(guide.bubble()->property("showAbove").toBool());

        auto paint = [&guide] {
            QImage image(guide.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            guide.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            return image;
        };
        QImage image = paint();
        QCOMPARE(qAlpha(image.pixel(200, 515)), 0);   // the hole over the target
        QCOMPARE(qAlpha(image.pixel(10, 700)), 30);   // the dim layer
        const QColor arrow = image.pixelColor(200, 490);   // apex at top - 5, base at top - 16
        QVERIFY2(arrow.blue() > arrow.red() + 60, qPrintable(arrow.name(QColor::HexArgb)));

        delete target;   // a target destroyed meanwhile counts as none
        guide.updateBubblePosition();
        QCOMPARE(guide.bubble()->pos(), QPoint((400 - 280) / 2, 100));
        image = paint();
        QCOMPARE(qAlpha(image.pixel(200, 515)), 30);   // no hole, no arrow
        QCOMPARE(qAlpha(image.pixel(200, 490)), 30);
    }
};

TIVRA_TEST_MAIN(TestShellWidgets)
#include "tst_shellwidgets.moc"
