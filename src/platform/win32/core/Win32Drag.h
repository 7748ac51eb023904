#pragma once

// The OLE file drag of the win32 backend, in plain C++17 (no Qt, no
// windows.h in this header), with its byte layouts built portably so any
// machine can check them.
//
// The drag itself: a data object for one file (the shell's own when it can
// make one, else a fallback offering CF_HDROP, "FileGroupDescriptorW" and
// "FileContents"), and DoDragDrop on the calling (GUI) thread with a drop
// source that answers from two flags another thread sets: drop, or cancel.
// The key and button state is ignored; the drag goes on until one is set or
// Escape is pressed.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tivra::platform::win32core {

// ---- byte layouts (no system calls)
namespace dragbytes {

// FILEGROUPDESCRIPTORW with one FILEDESCRIPTORW: 596 bytes. cItems 1,
// dwFlags FD_FILESIZE (0x40), the size in nFileSizeHigh / nFileSizeLow, the
// name copied into the 260-unit cFileName with truncation (at most 259 units
// and a NUL); every other field zero.
constexpr std::size_t GroupDescriptorSize = 596;
constexpr std::uint32_t FdFileSize = 0x40;
constexpr std::size_t NameOffset = 4 + 72;  // cItems, then the descriptor's fields before cFileName
constexpr std::size_t NameUnits = 260;

inline void putU32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = std::uint8_t((value >> (8 * i)) & 0xFF);
}

inline std::vector<std::uint8_t> fileGroupDescriptor(const std::u16string &fileName, std::uint64_t fileSize)
{
    std::vector<std::uint8_t> out(GroupDescriptorSize, 0);
    putU32(out, 0, 1);                                        // cItems
    putU32(out, 4, FdFileSize);                               // dwFlags
    putU32(out, 4 + 64, std::uint32_t(fileSize >> 32));       // nFileSizeHigh
    putU32(out, 4 + 68, std::uint32_t(fileSize & 0xFFFFFFFFu)); // nFileSizeLow
    const std::size_t units = fileName.size() < NameUnits - 1 ? fileName.size() : NameUnits - 1;
    for (std::size_t i = 0; i < units; ++i) {
        out[NameOffset + 2 * i] = std::uint8_t(fileName[i] & 0xFF);
        out[NameOffset + 2 * i + 1] = std::uint8_t(fileName[i] >> 8);
    }
    return out;
}

// Only files of 1 byte to 64 MiB travel as "FileContents".
constexpr std::uint64_t MaxFileContentsBytes = 67108864;
inline bool fileContentsAllowed(std::uint64_t size)
{
    return size >= 1 && size <= MaxFileContentsBytes;
}

} // namespace dragbytes

// ---- the data object
enum class DragDataKind { Shell = 0, Fallback = 1, Failed = 2 };
using DragData = std::uintptr_t;  // an IDataObject with one reference held by the caller; 0 = none

// nativePath: the absolute path with backslashes. The shell's data object
// (SHCreateItemFromParsingName + BindToHandler(BHID_DataObject)) first; else
// the fallback over a DROPFILES block; Failed when that block cannot be made.
DragData createFileDragData(const std::wstring &nativePath, DragDataKind &kind);
void releaseFileDragData(DragData data);

// ---- the drag
// DoDragDrop(data, source, allowedEffects, &effect) with effect preset to 0;
// the source answers DRAGDROP_S_CANCEL on Escape or on cancel, DRAGDROP_S_DROP
// on drop, else S_OK. Returns the effect (0 when the drag failed or was
// cancelled). OLE must be initialised on the calling thread.
std::uint32_t doFileDragDrop(DragData data, const std::atomic<bool> &drop, const std::atomic<bool> &cancel,
                             std::uint32_t allowedEffects);

} // namespace tivra::platform::win32core
