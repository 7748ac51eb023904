#pragma once

#include "core/Category.h"

#include <QList>
#include <QObject>
#include <QString>

// The signed-in user's categories, read after login so that the main window
// can show the category tabs at once. Written by the post-login preparation
// and the start-up flow, emptied by the main window when it clears its
// workspace for a new login. GUI thread only.
extern QList<Category> preloadedCategories;

// Gets the signed-in user's local data ready between a successful login and
// the start-up flow: attaches the user's own database (opened, or reopened
// when another user's database is open) and reads the categories into
// preloadedCategories. The login panel creates one as its child and queues
// prepareAfterLogin after each successful login.
//
// Exactly one of prepared and failed follows each call. A damaged store that
// was set aside (the library is downloaded again) is told through notice
// before prepared; a failure carries the store's own reason when it has one
// (a folder that cannot be written, a store of a newer version).
class AuthFlowCoordinator : public QObject {
    Q_OBJECT

public:
    explicit AuthFlowCoordinator(QObject *parent = nullptr);

    void prepareAfterLogin();

signals:
    void preparingMessage(const QString &message);
    void prepared();
    void failed(const QString &error);
    void notice(const QString &text);

private:
    void preloadCategories();
};
