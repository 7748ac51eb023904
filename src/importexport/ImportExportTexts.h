#pragma once

#include <QCoreApplication>
#include <QString>

// Pieces of the sentences that imports and exports tell the user, so that
// they read right in every interface language.
class ImportExportTexts
{
    Q_DECLARE_TR_FUNCTIONS(ImportExportTexts)

public:
    // "3 categories, 1 script, 2 frequent phrases", each count with its own
    // plural form.
    static QString counts(int categories, int scripts, int phrases);
    // The same with the kinds of which there are none left out ("1 script").
    static QString nonZeroCounts(int categories, int scripts, int phrases);
    // What goes between the items of a list in a sentence ("、" in Chinese).
    static QString listSeparator();
    // A reason the server gave, as the user is told it: the server writes
    // Chinese only, so where the interface runs in another language a Chinese
    // text is replaced by a translated general reason (the server's own text
    // is logged).
    static QString serverReason(const QString &text);
    // Why a file cannot be written at `path` (its folder is missing, is not
    // a folder, or refuses a new file), found by writing a scratch file
    // beside it; empty when nothing stands in the way.
    static QString writeProblem(const QString &path);
    // A file that could not be written at `path` for `reason`, and what to
    // do: choose another folder.
    static QString cannotWrite(const QString &path, const QString &reason);
};
