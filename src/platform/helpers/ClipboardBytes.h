#pragma once

// Byte layouts of the Windows clipboard formats the program writes, built
// without any system call (plain C++17, no Qt), so the Windows core uses them
// and any machine can check them: CF_UNICODETEXT, the DROPFILES block of
// CF_HDROP with wide names, and the "HTML Format" envelope with its offsets;
// and which of another program's formats a copy of its content keeps.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tivra::platform::clipbytes {

// UTF-16 little-endian code units and a terminating NUL unit.
inline void appendUtf16(std::vector<std::uint8_t> &out, const std::u16string &text)
{
    for (char16_t unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

// CF_UNICODETEXT: the text and its NUL.
inline std::vector<std::uint8_t> unicodeText(const std::u16string &text)
{
    std::vector<std::uint8_t> out;
    appendUtf16(out, text);
    return out;
}

// DROPFILES {pFiles 20, pt 0,0, fNC 0, fWide 1}, then each name in UTF-16
// with its NUL, then a closing NUL: 20 + 2 * (units + names) + 2 bytes.
inline std::vector<std::uint8_t> dropFiles(const std::vector<std::u16string> &paths)
{
    std::vector<std::uint8_t> out = {20, 0, 0, 0,  // pFiles
                                     0,  0, 0, 0,  // pt.x
                                     0,  0, 0, 0,  // pt.y
                                     0,  0, 0, 0,  // fNC
                                     1,  0, 0, 0}; // fWide
    for (const std::u16string &path : paths)
        appendUtf16(out, path);
    out.push_back(0);
    out.push_back(0);
    return out;
}

// The "HTML Format" envelope around an HTML fragment (UTF-8): a header with
// ten-digit byte offsets of StartHTML, EndHTML, StartFragment and EndFragment,
// and the fragment between <!--StartFragment--> and <!--EndFragment--> in a
// <html><body> document. EndHTML counts no terminating NUL.
inline std::string cfHtmlEnvelope(const std::string &fragmentUtf8)
{
    static const char headerFormat[] = "Version:0.9\r\n"
                                       "StartHTML:%010zu\r\n"
                                       "EndHTML:%010zu\r\n"
                                       "StartFragment:%010zu\r\n"
                                       "EndFragment:%010zu\r\n";
    static const std::string before = "<html><body>\r\n<!--StartFragment-->";
    static const std::string after = "<!--EndFragment-->\r\n</body>\r\n</html>";
    // Every number has ten digits, so the header's length does not depend on them.
    char header[160];
    const int headerLength = std::snprintf(header, sizeof(header), headerFormat, std::size_t(0), std::size_t(0),
                                           std::size_t(0), std::size_t(0));
    const std::size_t startHtml = static_cast<std::size_t>(headerLength);
    const std::size_t startFragment = startHtml + before.size();
    const std::size_t endFragment = startFragment + fragmentUtf8.size();
    const std::size_t endHtml = endFragment + after.size();
    std::snprintf(header, sizeof(header), headerFormat, startHtml, endHtml, startFragment, endFragment);
    return std::string(header, startHtml) + before + fragmentUtf8 + after;
}

// CF_DIB of a 32-bit image: a BITMAPINFOHEADER (40 bytes, BI_RGB, positive
// height: bottom-up rows, as most readers expect) and the pixels, given as
// top-down 0xAARRGGBB values (the B, G, R, A of a DIB in little-endian
// memory), width * height of them; empty for any other count.
inline std::vector<std::uint8_t> dib(int width, int height, const std::vector<std::uint32_t> &pixels)
{
    std::vector<std::uint8_t> out;
    if (width <= 0 || height <= 0
        || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return out;
    auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(40, 4);                                   // biSize
    put(static_cast<std::uint32_t>(width), 4);    // biWidth
    put(static_cast<std::uint32_t>(height), 4);   // biHeight: bottom-up
    put(1, 2);                                    // biPlanes
    put(32, 2);                                   // biBitCount
    put(0, 4);                                    // biCompression: BI_RGB
    put(static_cast<std::uint32_t>(pixels.size() * 4), 4);  // biSizeImage
    for (int field = 0; field < 4; ++field)
        put(0, 4);                                // resolution and colour counts
    out.reserve(out.size() + pixels.size() * 4);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            put(pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)], 4);
    }
    return out;
}

// A format on the clipboard: its number and, for a registered one, its name.
struct OfferedFormat
{
    std::uint32_t format = 0;
    std::u16string name;
};

// The formats that carry another program's content, in the order offered:
// the text once (CF_UNICODETEXT; CF_TEXT, CF_OEMTEXT and CF_LOCALE are made
// from it), the file list, one picture ("PNG" where offered, else CF_DIB,
// else CF_DIBV5; the system makes the others), and the registered formats of
// the programs; not the formats that are no memory block (bitmap, metafile
// and palette handles, OLE and shell objects), the private and display
// ranges, nor the markers of the clipboard history.
inline std::vector<std::uint32_t> formatsToKeep(const std::vector<OfferedFormat> &offered)
{
    enum : std::uint32_t { UnicodeText = 13, Hdrop = 15, Dib = 8, DibV5 = 17, Registered = 0xC000 };
    static const std::vector<std::u16string> passedBy = {
        u"Ole Private Data",  u"DataObject",        u"Object Descriptor",         u"Link Source Descriptor",
        u"Embed Source",      u"Embedded Object",   u"Link Source",               u"Native",
        u"OwnerLink",         u"ObjectLink",        u"Shell IDList Array",        u"FileName",
        u"FileNameW",         u"FileContents",      u"FileGroupDescriptor",       u"FileGroupDescriptorW",
        u"Clipboard Viewer Ignore", u"ExcludeClipboardContentFromMonitorProcessing",
        u"CanIncludeInClipboardHistory", u"CanUploadToCloudClipboard", u"ClipboardHistoryItemId"};
    auto has = [&](std::uint32_t format) {
        return std::any_of(offered.begin(), offered.end(),
                           [format](const OfferedFormat &f) { return f.format == format; });
    };
    const bool png = std::any_of(offered.begin(), offered.end(),
                                 [](const OfferedFormat &f) { return f.format >= Registered && f.name == u"PNG"; });
    std::vector<std::uint32_t> out;
    for (const OfferedFormat &f : offered) {
        bool keep = false;
        if (f.format >= Registered)
            keep = !f.name.empty() && std::find(passedBy.begin(), passedBy.end(), f.name) == passedBy.end();
        else if (f.format == UnicodeText || f.format == Hdrop)
            keep = true;
        else if (f.format == Dib)
            keep = !png;
        else if (f.format == DibV5)
            keep = !png && !has(Dib);
        if (keep && std::find(out.begin(), out.end(), f.format) == out.end())
            out.push_back(f.format);
    }
    return out;
}

} // namespace tivra::platform::clipbytes
