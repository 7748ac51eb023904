#pragma once

#include <QCoreApplication>
#include <QString>

// The most the cloud stores of one script, and what the user is told of a
// script beyond it: the editor's refusal and the import's line for a script
// it leaves out say it in the same words.
class ScriptLimits
{
    Q_DECLARE_TR_FUNCTIONS(ScriptLimits)

public:
    // The script's text and its title, in UTF-16 code units.
    static constexpr int kMaxContentChars = 20000;
    static constexpr int kMaxTitleChars = 200;

    // "话术内容有 20001 个字符，超过云端单条话术上限 20000 个字符"
    static QString contentTooLong(qsizetype length);
    // "话术标题有 201 个字符，超过云端上限 200 个字符"
    static QString titleTooLong(qsizetype length);
    // Why a script of this (trimmed) title and text cannot be stored in the
    // cloud, its text first; empty when it can.
    static QString refusal(const QString &title, const QString &content);
};
