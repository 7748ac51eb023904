#pragma once

// Shared pieces of the login panel tests: widget look-ups by object name,
// and the screenshot folder.

#include "ui/account/AuthPanel.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

namespace tivra::test::authpanel {

template <typename T>
T *child(QWidget *root, const char *name)
{
    return root ? root->findChild<T *>(QLatin1String(name)) : nullptr;
}

inline QWidget *page(AuthPanel *panel, AuthPanel::Page which)
{
    switch (which) {
    case AuthPanel::EmailRegisterPage:
        return child<QWidget>(panel, "emailRegisterPage");
    case AuthPanel::MobileRegisterPage:
        return child<QWidget>(panel, "mobileRegisterPage");
    default:
        return child<QWidget>(panel, "loginPage");
    }
}

// A hint or status line as the user sees it: its text while it is shown.
inline QString shownText(const QLabel *line)
{
    return line && !line->isHidden() ? line->text() : QString();
}

inline QString screenshotPath(const QString &name)
{
    const QString dir = (::tivra::test::binaryDir() + QStringLiteral("/screenshots"));
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

} // namespace tivra::test::authpanel
