#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStringView>

// Stateless helpers shared by the whole program: where files live on disk,
// and how search texts, keyword tags, highlights and content items are made.
// Every member may be called from any thread.
class Global
{
public:
    // (start, length) in UTF-16 code units of the searched text.
    using MatchRange = QPair<int, int>;

    // ---- Paths (always built with "/") ----

    // The data folder: the parent of the application-data location plus
    // "/tivra" (so it does not depend on the translated application name).
    // Created when missing.
    static QString getAppDataPath();

    // How getAppDataPath derives the data folder from an application-data
    // location: the part before the last "/" (else the last "\") plus
    // "/tivra"; a location without any separator is used as it is.
    static QString dataFolderFromLocation(const QString &location);

    // Name of an account's own folder below the data folder: "user_" and the
    // numeric user id. The user name is accepted for the callers' sake but
    // never becomes part of a path: it comes from outside and could lead the
    // folder out of the data folder or let two accounts share one. Empty for
    // an id below 1. Everything that derives a per-account name (database
    // connection, capture folder, clipboard images) uses this.
    static QString userFolderName(int userId, const QString &userName = QString());

    // The account's database file (the folder is created, the file is not);
    // empty, with a warning, when userId is below 1.
    static QString getDatabasePath(int userId, const QString &userName);
    // The account's images folder, created; empty, with a warning, when
    // userId is below 1.
    static QString getImagesPath(int userId, const QString &userName);
    // The account's attachments folder, created; empty, with a warning, when
    // userId is below 1.
    static QString getAttachmentsPath(int userId, const QString &userName);

    // ---- Text ----

    // Search terms: the text trimmed and cut at runs of white space.
    static QStringList splitKeywords(const QString &text);
    // Keyword tags: cut at ",", "，", line feed and carriage return; each
    // tag trimmed, empty tags dropped, order and duplicates kept.
    static QStringList splitTags(const QString &text);
    // Calls found(tag) for each tag of text, as splitTags cuts them and in
    // their order, until it returns true; true when it did. Nothing is
    // copied.
    template <typename Found>
    static bool anyTag(QStringView text, Found found)
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i < text.size() && !isTagSeparator(text.at(i)))
                continue;
            const QStringView tag = text.mid(start, i - start).trimmed();
            if (!tag.isEmpty() && found(tag))
                return true;
            start = i + 1;
        }
        return false;
    }
    // Whether c separates two keyword tags.
    static bool isTagSeparator(QChar c)
    {
        const char16_t u = c.unicode();
        return u == u',' || u == 0xFF0C || u == u'\n' || u == u'\r';
    }
    // The stored form of a keyword text: its tags joined by line feeds.
    static QString joinTags(const QString &text);
    // Case-insensitive occurrences of the (trimmed) keywords in text, sorted
    // by start, overlapping and touching ranges merged.
    static QList<MatchRange> findMatchRanges(const QString &text, const QStringList &keywords);
    // text HTML-escaped, each match wrapped in
    // <span style="color:COLOR;font-weight:600;">…</span>. The colour is a
    // value of the program's own palette and is inserted as given.
    static QString highlightHtml(const QString &text, const QStringList &keywords, const QString &color);
    // The text content item {"type": 1, "value": text}.
    static QJsonObject textItemJson(const QString &text);
    // Content items of a plain text: one text item per non-empty line and a
    // "\n" item between lines; an empty text gives one empty text item.
    // Concatenating the values gives the text back.
    static QString textToContentJson(const QString &text);
    // Circled numbers ① to ⑳ replaced by their decimal digits.
    static QString normalizeText(const QString &text);
    // Only A-Z, a-z, 0-9 and the ideographs U+4E00 to U+9FFF, in order;
    // every other UTF-16 code unit is dropped.
    static QString keepAlnumAndCjk(const QString &text);
};
