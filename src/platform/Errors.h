#pragma once

// Win32 error numbers that callers print or branch on. Every backend reports
// failures with these values; the win32 backend checks them against windows.h
// (this header stays free of Qt for that).

#include <cstdint>

namespace tivra::platform::err {

constexpr std::uint32_t Success = 0;                 // ERROR_SUCCESS
constexpr std::uint32_t FileNotFound = 2;            // ERROR_FILE_NOT_FOUND
constexpr std::uint32_t AccessDenied = 5;            // ERROR_ACCESS_DENIED
constexpr std::uint32_t InvalidHandle = 6;           // ERROR_INVALID_HANDLE
constexpr std::uint32_t GenFailure = 31;             // ERROR_GEN_FAILURE
constexpr std::uint32_t NotSupported = 50;           // ERROR_NOT_SUPPORTED
constexpr std::uint32_t InvalidParameter = 87;       // ERROR_INVALID_PARAMETER
constexpr std::uint32_t CallNotImplemented = 120;    // ERROR_CALL_NOT_IMPLEMENTED
constexpr std::uint32_t InsufficientBuffer = 122;    // ERROR_INSUFFICIENT_BUFFER
constexpr std::uint32_t AlreadyExists = 183;         // ERROR_ALREADY_EXISTS
constexpr std::uint32_t InvalidWindowHandle = 1400;  // ERROR_INVALID_WINDOW_HANDLE
constexpr std::uint32_t HotkeyAlreadyRegistered = 1409; // ERROR_HOTKEY_ALREADY_REGISTERED
constexpr std::uint32_t ClassAlreadyExists = 1410;   // ERROR_CLASS_ALREADY_EXISTS
constexpr std::uint32_t ClipboardNotOpen = 1418;     // ERROR_CLIPBOARD_NOT_OPEN
constexpr std::uint32_t Timeout = 1460;              // ERROR_TIMEOUT
constexpr std::uint32_t RpcChangedMode = 0x80010106; // RPC_E_CHANGED_MODE (an HRESULT)

} // namespace tivra::platform::err
