// The notification helper's bus reader (no bus needed: the messages are
// built here and handed to the monitor as the bus would): Notify calls with
// their app name, replaced id, texts and hints, the servers' method returns
// that give a notification its id, and NotificationClosed signals, in any
// order and with any argument types; then what it holds goes through the
// snapshot to the state file text.
// Input, either
//   'M' then marshalled D-Bus messages back to back (as on the wire), or
//   records separated by 0x1e, each with fields separated by 0x1f:
//   kind ('N' Notify call, 'R' method return, 'C' NotificationClosed signal,
//   else a call of another member), sender, destination, serial, argument
//   types (one letter each, at most 32: s string, u uint32, i int32, a array
//   of strings, h hints a{sv}, v string variant), then the argument values (an
//   array's or the hints' items separated by ',', a hint as key=value; a
//   value starting with '#' becomes a uint32 variant).

#include "DbusNotificationSource.h"
#include "HelperOptions.h"
#include "NotificationSnapshot.h"
#include "StateFile.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace sorvath;

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string::npos)
            break;
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

dbus_uint32_t number(const std::string &text)
{
    dbus_uint32_t value = 0;
    for (char c : text)
        value = value * 10 + static_cast<unsigned char>(c) - '0';  // wraps: any value can come
    return value;
}

// libdbus refuses (with a warning) strings that are not UTF-8: the bus never
// delivers such, so neither does this.
const char *utf8(const std::string &text)
{
    return dbus_validate_utf8(text.c_str(), nullptr) ? text.c_str() : "?";
}

void appendString(DBusMessageIter &it, const std::string &text)
{
    const char *value = utf8(text);
    dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &value);
}

void appendVariant(DBusMessageIter &it, const std::string &value)
{
    DBusMessageIter variant;
    const bool isNumber = !value.empty() && value[0] == '#';
    dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT,
                                      isNumber ? DBUS_TYPE_UINT32_AS_STRING : DBUS_TYPE_STRING_AS_STRING, &variant);
    if (isNumber) {
        const dbus_uint32_t n = number(value.substr(1));
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &n);
    } else {
        appendString(variant, value);
    }
    dbus_message_iter_close_container(&it, &variant);
}

void appendArgument(DBusMessageIter &it, char type, const std::string &value)
{
    switch (type) {
    case 's':
        appendString(it, value);
        break;
    case 'u': {
        const dbus_uint32_t n = number(value);
        dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &n);
        break;
    }
    case 'i': {
        const dbus_int32_t n = static_cast<dbus_int32_t>(number(value));
        dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &n);
        break;
    }
    case 'a': {
        DBusMessageIter array;
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array);
        for (const std::string &item : split(value, ','))
            appendString(array, item);
        dbus_message_iter_close_container(&it, &array);
        break;
    }
    case 'h': {
        DBusMessageIter dict;
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
        for (const std::string &item : split(value, ',')) {
            const std::size_t eq = item.find('=');
            DBusMessageIter entry;
            dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            appendString(entry, item.substr(0, eq));
            appendVariant(entry, eq == std::string::npos ? std::string() : item.substr(eq + 1));
            dbus_message_iter_close_container(&dict, &entry);
        }
        dbus_message_iter_close_container(&it, &dict);
        break;
    }
    case 'v':
        appendVariant(it, value);
        break;
    default:
        break;
    }
}

DBusMessage *buildMessage(const std::vector<std::string> &f)
{
    const char kind = f.at(0).empty() ? 'N' : f.at(0)[0];
    const char *path = "/org/freedesktop/Notifications";
    const char *iface = "org.freedesktop.Notifications";
    DBusMessage *message = nullptr;
    if (kind == 'R')
        message = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
    else if (kind == 'C')
        message = dbus_message_new_signal(path, iface, "NotificationClosed");
    else
        message = dbus_message_new_method_call(nullptr, path, iface, kind == 'N' ? "Notify" : "GetCapabilities");
    if (!message)
        return nullptr;
    const auto field = [&f](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
    const std::string sender = field(1), destination = field(2);
    if (!sender.empty() && dbus_validate_bus_name(sender.c_str(), nullptr))
        dbus_message_set_sender(message, sender.c_str());
    if (!destination.empty() && dbus_validate_bus_name(destination.c_str(), nullptr))
        dbus_message_set_destination(message, destination.c_str());
    const dbus_uint32_t serial = number(field(3));
    if (serial != 0) {
        if (kind == 'R')
            dbus_message_set_reply_serial(message, serial);
        else
            dbus_message_set_serial(message, serial);
    }
    DBusMessageIter it;
    dbus_message_iter_init_append(message, &it);
    // A signature has at most 255 characters (libdbus does not check while
    // appending, and no bus delivers a longer one): 32 arguments of at most
    // five characters each stay below.
    const std::string types = field(4).substr(0, 32);
    for (std::size_t i = 0; i < types.size(); ++i)
        appendArgument(it, types[i], field(5 + i));
    return message;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    DbusNotificationSource monitor;
    if (!input.empty() && input[0] == 'M') {
        std::size_t at = 1;
        while (at < input.size()) {
            const int need = dbus_message_demarshal_bytes_needed(input.data() + at, int(input.size() - at));
            if (need <= 0 || std::size_t(need) > input.size() - at)
                break;
            if (DBusMessage *message = dbus_message_demarshal(input.data() + at, need, nullptr)) {
                monitor.handleMessage(message);
                dbus_message_unref(message);
            }
            at += std::size_t(need);
        }
    } else {
        for (const std::string &record : split(input, '\x1e')) {
            if (DBusMessage *message = buildMessage(split(record, '\x1f'))) {
                monitor.handleMessage(message);
                dbus_message_unref(message);
            }
        }
    }

    struct Held : NotificationSource
    {
        ToastListing listing;
        AccessResult requestAccess() override { return {false, AccessAllowed, {}}; }
        ToastListing listToasts() override { return listing; }
    } held;
    held.listing.obtained = true;
    held.listing.toasts = monitor.heldToasts();
    for (const ToastRecord &toast : held.listing.toasts) {
        if (toast.texts.size() != 2)
            abort();  // a held notification is its summary and body
    }
    const char *argv[] = {"sorvath", nullptr};
    const HelperOptions options = parseHelperOptions(1, argv, "/tmp/sorvath-state.json");
    (void)stateFileText(refreshNotificationSnapshot(options, held, 1700000000000LL, 4242));
    return 0;
}
