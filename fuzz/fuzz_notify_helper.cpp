// The notification helper (no Qt): its command line, the notifications a
// backend hands it (text elements, names, ids and times as the system gives
// them, UTF-8 from the bus) sorted to the chat clients, and the state file
// text it writes from them.
// Input: command-line arguments (one per line) NUL access status byte, listing
// byte NUL notifications, separated by 0x1e, each with its fields separated
// by 0x1f: app name, app id, id, creation ticks, text elements.

#include "HelperOptions.h"
#include "NotificationSnapshot.h"
#include "NotificationSource.h"
#include "StateFile.h"
#include "TextCodec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace sorvath;

std::vector<std::string> split(const std::string &text, char separator, std::size_t maxParts = std::string::npos)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (out.size() + 1 < maxParts) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string::npos)
            break;
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

std::int64_t number(const std::string &text)
{
    std::uint64_t value = 0;
    for (char c : text)
        value = value * 31 + static_cast<unsigned char>(c);   // wraps: any 64-bit value can come
    return static_cast<std::int64_t>(value);
}

struct InputSource : NotificationSource
{
    AccessResult access;
    ToastListing listing;
    AccessResult requestAccess() override { return access; }
    ToastListing listToasts() override { return listing; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string> f = split(std::string(reinterpret_cast<const char *>(data), size), '\0', 3);

    std::vector<std::string> args = split(f.at(0), '\n');
    args.insert(args.begin(), "sorvath");
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const HelperOptions options = parseHelperOptions(int(args.size()), argv.data(), "/tmp/sorvath-state.json");

    InputSource source;
    const std::string flags = f.size() > 1 ? f.at(1) : std::string();
    const unsigned char a = flags.size() > 0 ? static_cast<unsigned char>(flags[0]) : 1;
    const unsigned char l = flags.size() > 1 ? static_cast<unsigned char>(flags[1]) : 1;
    source.access.failed = a & 0x80;
    source.access.status = a & 0x7f;
    source.access.error = toWide(flags.size() > 2 ? flags.substr(2) : std::string());
    source.listing.obtained = l & 1;
    source.listing.failed = l & 2;
    source.listing.error = source.access.error;
    if (f.size() > 2) {
        for (const std::string &record : split(f.at(2), '\x1e')) {
            const std::vector<std::string> parts = split(record, '\x1f');
            ToastRecord toast;
            toast.appName = toWide(parts.at(0));
            if (parts.size() > 1)
                toast.appId = toWide(parts.at(1));
            if (parts.size() > 2)
                toast.id = static_cast<std::uint32_t>(number(parts.at(2)));
            if (parts.size() > 3)
                toast.creationTicks = number(parts.at(3));
            for (std::size_t i = 4; i < parts.size(); ++i)
                toast.texts.push_back(toWide(parts.at(i)));
            source.listing.toasts.push_back(std::move(toast));
        }
    }

    const NotificationSnapshot snapshot = refreshNotificationSnapshot(options, source, 1700000000000LL, 4242);
    const std::string text = stateFileText(snapshot);
    (void)toNarrow(toWide(text));
    return 0;
}
