#pragma once

// A phrase strip on the fake desktop: a text editor the agent used last, the
// program's own window in front, a controller over the signed-in user's real
// store, and the panel under test. Tips and text prompts are observable.

#include "support/FakeDesktopFixtures.h"
#include "support/SqlFixtures.h"

#include "core/AppSettings.h"
#include "sending/ScriptController.h"
#include "storage/ClipHistoryManager.h"
#include "storage/DatabaseManager.h"
#include "storage/ImageFileManager.h"
#include "ui/panels/FrequentPhraseChip.h"
#include "ui/panels/MainWindowFrequentPhrasePanel.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

namespace phrasepanel {

using namespace tivra::platform;
using namespace tivra::platform::testing;
namespace desk = tivra::testing::desk;

inline bool openAccount(int user)
{
    if (!DatabaseManager::instance()->initialize(user))
        return false;
    ImageFileManager::instance()->setCurrentUser(user, QStringLiteral("panel"));
    if (!ImageFileManager::instance()->ensureImageDirectoryExists())
        return false;
    ClipHistoryManager::instance()->reloadForCurrentUser();
    return true;
}

inline bool sql(const QString &statement, const QVariantList &values = {})
{
    return tivra::test::sql::exec("panel fixture statement failed:", statement, values);
}

struct Desk
{
    FakePlatform fake;
    ScopedPlatform use{fake};
    desk::ChatClient editor = desk::addClient(fake, desk::Client::Notepad);
    std::unique_ptr<ScriptController> controller;

    Desk()
    {
        fake.setForeground(editor.window);
        controller = std::make_unique<ScriptController>(DatabaseManager::instance());
        fake.advance(600);  // the window manager records the editor as the target
        fake.setForeground(desk::addOwnWindow(fake, QStringLiteral("Tivra")));
        fake.advance(600);
    }
};

// The chips of the panel's row, in display order.
inline QList<FrequentPhraseChip *> chips(MainWindowFrequentPhrasePanel &panel)
{
    QList<FrequentPhraseChip *> out;
    QWidget *section = panel.findChild<QWidget *>(QStringLiteral("MainWindowFrequentPhraseSection"));
    if (!section || !section->layout())
        return out;
    for (int i = 0; i < section->layout()->count(); ++i) {
        QWidget *w = section->layout()->itemAt(i)->widget();
        if (w && w->objectName() == QLatin1String("FrequentPhraseChip"))
            out << static_cast<FrequentPhraseChip *>(w);
    }
    return out;
}

// Every chip placed inside the row's section, none over another.
inline bool chipsLaidOut(MainWindowFrequentPhrasePanel &panel)
{
    const QList<FrequentPhraseChip *> all = chips(panel);
    for (int i = 0; i < all.size(); ++i) {
        if (!all.at(i)->parentWidget()->rect().contains(all.at(i)->geometry()))
            return false;
        for (int j = i + 1; j < all.size(); ++j) {
            if (all.at(i)->geometry().intersects(all.at(j)->geometry()))
                return false;
        }
    }
    return true;
}

inline QStringList chipTexts(MainWindowFrequentPhrasePanel &panel)
{
    QStringList out;
    for (FrequentPhraseChip *chip : chips(panel))
        out << chip->labelText();
    return out;
}

// Floating tips shown since the last call (each is reported once).
inline QStringList takeTips()
{
    QStringList out;
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->objectName() != QLatin1String("FloatingTip"))
            continue;
        if (auto *label = w->findChild<QLabel *>())
            out << label->text();
        w->setObjectName(QStringLiteral("FloatingTipSeen"));
        w->close();
    }
    return out;
}

// Deletes what was deleted later, so guarded pointers show which chips went.
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opens the chip's menu and picks the entry with `text`, the way the keyboard
// does; returns the entry texts that the menu offered.
inline QStringList chooseFromMenu(FrequentPhraseChip *chip, const QString &text)
{
    QStringList offered;
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text, &offered] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll->stop();
        for (QAction *a : menu->actions()) {
            offered << a->text();
            if (a->text() == text && a->isEnabled())
                menu->setActiveAction(a);
        }
        if (menu->activeAction())
            QTest::keyClick(menu, Qt::Key_Return);
        else
            menu->close();
        poll->deleteLater();
    });
    poll->start(1);
    const QPointer<FrequentPhraseChip> guard(chip);
    chip->showContextMenuAt(chip->mapToGlobal(QPoint(5, 5)));
    if (!QTest::qWaitFor([&] { return !guard || !guard->isMenuOpen(); }, 5000))
        offered << QStringLiteral("(menu did not close)");
    return offered;
}

// Answers the panel's text prompts from a queue; an empty queue cancels.
struct PromptQueue
{
    QList<std::optional<QString>> answers;
    QStringList asked;      // titles
    QStringList initials;   // initial texts
    QList<int> maxLengths;

    PromptQueue()
    {
        MainWindowFrequentPhrasePanel::setTextPrompt([this](QWidget *, const QString &title, const QString &,
                                                            const QString &initial, int maxLength, QString *result) {
            asked << title;
            initials << initial;
            maxLengths << maxLength;
            if (answers.isEmpty() || !answers.first().has_value()) {
                if (!answers.isEmpty())
                    answers.removeFirst();
                return false;
            }
            *result = *answers.takeFirst();
            return true;
        });
    }
    ~PromptQueue() { MainWindowFrequentPhrasePanel::setTextPrompt(nullptr); }
};

// Per test: default settings, empty phrase and clipboard tables, a fresh
// desk and a shown panel of the given width.
struct Rig
{
    std::unique_ptr<Desk> desk;
    std::unique_ptr<MainWindowFrequentPhrasePanel> panel;

    bool start(int width)
    {
        AppSettings::instance().setMainFrequentPhrasesPanelEnabled(true);
        AppSettings::instance().setClipHistoryEnabled(true);
        AppSettings::instance().setFrequentPhraseAutoSend(true);
        if (!sql(QStringLiteral("DELETE FROM frequent_phrases")) || !sql(QStringLiteral("DELETE FROM clip_history")))
            return false;
        desk = std::make_unique<Desk>();
        panel = std::make_unique<MainWindowFrequentPhrasePanel>(desk->controller.get());
        panel->resize(width, 100);
        panel->show();
        takeTips();
        return true;
    }

    void stop()
    {
        panel.reset();
        desk.reset();
        flushDeletes();
        takeTips();
    }
};

} // namespace phrasepanel
