#pragma once

#include <QString>

#include <functional>

class QLineEdit;
class QLocale;
class QObject;
class QPoint;
class QTranslator;
class QWidget;

// Interface languages: "zh_CN", "ja_JP" and "en_US". The program's catalogues
// are compiled in as ":/i18n/tivra_<language>.qm", Qt's own as
// ":/translations/qtbase_<language>.qm".

// The configured language when it is not empty, else the one the system
// locale suggests.
QString resolveUiLanguage(const QString &configured);
// The interface language for a locale name such as "zh_TW" or "de_DE": every
// Chinese locale gives "zh_CN", Japanese "ja_JP", anything else "en_US".
QString uiLanguageForLocaleName(const QString &localeName);

// The language of the program's catalogue installed last in the application
// (the language the interface runs in); empty when none is installed.
QString runningUiLanguage();

// Loads and installs the program's catalogue for the language, falling back
// to the Chinese one; null (nothing installed) when neither loads. The
// translator is a child of parent.
QTranslator *loadAppTranslator(QObject *parent, const QString &language);
// Loads and installs Qt's base catalogue for the language; null when none is
// found. The translator is a child of parent.
QTranslator *installQtBaseTranslator(QObject *parent, const QString &language);
// The search behind installQtBaseTranslator: "<app dir>/translations", Qt's
// translations folder, then ":/translations" (stems "qtbase", then "qt"),
// then ":/translations/qtbase_<language>", and for English the empty
// catalogue ":/translations/qtbase_en".
bool loadQtBaseTranslations(QTranslator *translator, const QString &language);
// Qt's locale-based load of "<stem>_<locale>" in a directory; false at once for
// an empty directory.
bool tryLoadQtTranslation(QTranslator *translator, const QLocale &locale, const QString &stem,
                          const QString &directory);

// The context menu of a line edit with translated captions (Qt's built-in one
// would show its English texts). Modal; returns when the menu closes.
void showLineEditContextMenu(QLineEdit *lineEdit, const QPoint &position);

// Runs `apply` now, and again each time `widget` is told that the interface
// language changed: a widget that sets its texts in code keeps them in the
// language the program runs in. The hook lives as long as the widget.
void keepTranslated(QWidget *widget, std::function<void()> apply);
