#pragma once

// A small check harness for the Windows test programs run under Wine: one
// line per check, a closing "N passed, M failed" line, and waits that pump
// the calling thread's messages until a condition holds.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

namespace wineharness {

inline int &passedCount()
{
    static int n = 0;
    return n;
}

inline int &failedCount()
{
    static int n = 0;
    return n;
}

inline std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Visible escapes for line breaks, so one check stays on one line.
inline std::string shown(const std::wstring &text)
{
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\r')
            out += L"\\r";
        else if (c == L'\n')
            out += L"\\n";
        else
            out += c;
    }
    return "\"" + utf8(out) + "\"";
}

inline bool check(const char *name, bool ok, const std::string &detail = {})
{
    if (ok) {
        ++passedCount();
        std::printf("PASS %s\n", name);
    } else {
        ++failedCount();
        std::printf("FAIL %s%s%s\n", name, detail.empty() ? "" : ": ", detail.c_str());
    }
    std::fflush(stdout);
    return ok;
}

inline void note(const std::string &text)
{
    std::printf("NOTE %s\n", text.c_str());
    std::fflush(stdout);
}

inline void pumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Pumps this thread's messages until condition() holds. The limit only turns
// a condition that never comes into a failed check instead of a hung run.
inline bool waitUntil(const std::function<bool()> &condition, DWORD giveUpMs = 10000)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        pumpMessages();
        if (condition())
            return true;
        if (GetTickCount64() - start > giveUpMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

inline int finish()
{
    std::printf("%d passed, %d failed\n", passedCount(), failedCount());
    std::fflush(stdout);
    return failedCount() == 0 ? 0 : 1;
}

} // namespace wineharness
