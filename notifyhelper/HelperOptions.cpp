#include "HelperOptions.h"

#include <cstring>

namespace sorvath {

bool parseInt32Prefix(const std::string &text, std::int32_t &value)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return false;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > 2147483648LL)
            return false;
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > 2147483647LL)
        return false;
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

void parseGatePlatforms(const std::string &list, HelperOptions &options)
{
    options.gateQq = options.gateWechat = options.gateDingtalk = options.gateWecom = false;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::size_t b = start, e = end;
        while (b < e && (list[b] == ' ' || list[b] == '\t'))
            ++b;
        while (e > b && (list[e - 1] == ' ' || list[e - 1] == '\t'))
            --e;
        const std::string piece = list.substr(b, e - b);
        if (piece == "qq")
            options.gateQq = true;
        else if (piece == "wechat")
            options.gateWechat = true;
        else if (piece == "dingtalk")
            options.gateDingtalk = true;
        else if (piece == "wecom")
            options.gateWecom = true;
        start = end + 1;
    }
}

HelperOptions parseHelperOptions(int argc, const char *const *argv, const std::string &defaultStateFile)
{
    HelperOptions options;
    options.stateFile = defaultStateFile;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(arg, "--loop") == 0) {
            options.loop = true;
        } else if (std::strcmp(arg, "--once") == 0) {
            options.loop = false;
        } else if (std::strcmp(arg, "--interval-ms") == 0 && hasValue) {
            std::int32_t value = 0;
            if (parseInt32Prefix(argv[++i], value))
                options.intervalMs = value <= kMinIntervalMs ? kMinIntervalMs : value;
        } else if (std::strcmp(arg, "--state-file") == 0 && hasValue) {
            options.stateFile = argv[++i];
        } else if (std::strcmp(arg, "--gate-platforms") == 0 && hasValue) {
            parseGatePlatforms(argv[++i], options);
        }
    }
    return options;
}

} // namespace sorvath
