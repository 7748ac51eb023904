#pragma once

// Win32 error numbers that callers print or branch on. Every backend reports
// failures with these values; the win32 backend checks them against windows.h.

#include <QtGlobal>

namespace tivra::platform::err {

constexpr quint32 Success = 0;                 // ERROR_SUCCESS
constexpr quint32 FileNotFound = 2;            // ERROR_FILE_NOT_FOUND
constexpr quint32 AccessDenied = 5;            // ERROR_ACCESS_DENIED
constexpr quint32 InvalidHandle = 6;           // ERROR_INVALID_HANDLE
constexpr quint32 GenFailure = 31;             // ERROR_GEN_FAILURE
constexpr quint32 NotSupported = 50;           // ERROR_NOT_SUPPORTED
constexpr quint32 InvalidParameter = 87;       // ERROR_INVALID_PARAMETER
constexpr quint32 CallNotImplemented = 120;    // ERROR_CALL_NOT_IMPLEMENTED
constexpr quint32 InsufficientBuffer = 122;    // ERROR_INSUFFICIENT_BUFFER
constexpr quint32 AlreadyExists = 183;         // ERROR_ALREADY_EXISTS
constexpr quint32 InvalidWindowHandle = 1400;  // ERROR_INVALID_WINDOW_HANDLE
constexpr quint32 HotkeyAlreadyRegistered = 1409; // ERROR_HOTKEY_ALREADY_REGISTERED
constexpr quint32 ClassAlreadyExists = 1410;   // ERROR_CLASS_ALREADY_EXISTS
constexpr quint32 ClipboardNotOpen = 1418;     // ERROR_CLIPBOARD_NOT_OPEN
constexpr quint32 Timeout = 1460;              // ERROR_TIMEOUT
constexpr quint32 RpcChangedMode = 0x80010106; // RPC_E_CHANGED_MODE (an HRESULT)

} // namespace tivra::platform::err
