#include "demo/host/settings.h"

#include "demo/common/io_bytes.h"
#include "demo/common/text_lines.h"

namespace demo::host {

namespace {

struct ActionName {
    const char* name;
    std::uint32_t bit;
};
constexpr ActionName kActions[] = {
    {"backup", kActionBackup},
    {"cure", kActionCure},
    {"delete", kActionDelete},
    {"delete-container", kActionDeleteContainer},
};

bool ParseNumber(const std::string& text, std::uint64_t limit, std::uint64_t& value) {
    if (text.empty() || text.size() > 19) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= limit;
}

bool ParseActions(const std::string& text, std::uint32_t& mask) {
    mask = 0;
    if (text == "none") {
        return true;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsBlank(text[at])) {
            ++at;
        }
        std::size_t end = at;
        while (end < text.size() && !IsBlank(text[end])) {
            ++end;
        }
        if (end == at) {
            break;
        }
        const std::string word = text.substr(at, end - at);
        bool known = false;
        for (const ActionName& action : kActions) {
            if (word == action.name) {
                mask |= action.bit;
                known = true;
            }
        }
        if (!known) {
            return false;
        }
        at = end;
    }
    return mask != 0;
}

// "<volume path> <number>".
bool ParsePathFault(const std::string& text, PathFault& fault) {
    const std::size_t blank = text.find_last_of(" \t");
    if (blank == std::string::npos || text.empty() || text[0] != '/') {
        return false;
    }
    std::size_t end = blank;
    while (end > 0 && IsBlank(text[end - 1])) {
        --end;
    }
    std::uint64_t number = 0;
    if (!ParseNumber(text.substr(blank + 1), UINT32_MAX, number)) {
        return false;
    }
    fault.path = text.substr(0, end);
    fault.value = static_cast<std::uint32_t>(number);
    return true;
}

bool Apply(Settings& settings, const std::string& key, const std::string& value) {
    std::uint64_t number = 0;
    if (key == "actions") {
        return ParseActions(value, settings.actionMask);
    }
    if (key == "size-limit") {
        return ParseNumber(value, UINT64_MAX / 10, number) && ((settings.sizeLimit = number), true);
    }
    if (key == "time-limit") {
        return ParseNumber(value, UINT32_MAX, number) && ((settings.timeLimit = static_cast<std::uint32_t>(number)), true);
    }
    if (key == "exclude" || key == "exclude-tree") {
        if (value.empty()) {
            return false;
        }
        settings.excludes.push_back(ExcludeMask{Widen(value), key == "exclude-tree"});
        return true;
    }
    if (key == "cleanup") {
        if (value.empty() || value[0] != '/') {
            return false;
        }
        settings.cleanup.push_back(value);
        return true;
    }
    if (key == "cancel-at") {
        return ParsePathFault(value, settings.cancelAt);
    }
    if (key == "slow-read") {
        return ParsePathFault(value, settings.slowRead);
    }
    if (key == "fail-write") {
        return ParsePathFault(value, settings.failWrite);
    }
    if (key == "refuse-factory") {
        settings.refuseFactory = Widen(value);
        return !value.empty();
    }
    return false;
}

std::string Trimmed(const char* first, const char* last) {
    while (first < last && IsBlank(*first)) {
        ++first;
    }
    while (last > first && IsBlank(last[-1])) {
        --last;
    }
    return std::string(first, last);
}

}  // namespace

bool SplitAtEquals(const char* first, const char* last, std::string& key, std::string& value) {
    const char* equals = first;
    while (equals < last && *equals != '=') {
        ++equals;
    }
    if (equals == last) {
        return false;
    }
    key = Trimmed(first, equals);
    value = Trimmed(equals + 1, last);
    return true;
}

ParsedSettings ParseSettings(const char* text, std::size_t size) {
    ParsedSettings parsed;
    parsed.badLine = ForEachLine(text, size, [&](std::size_t, const char* first, const char* last) {
        std::string key;
        std::string value;
        return SplitAtEquals(first, last, key, value) && Apply(parsed.settings, key, value);
    });
    if (parsed.badLine != 0) {
        parsed.settings = Settings{};
    }
    return parsed;
}

std::string DescribeActions(std::uint32_t actionMask) {
    std::string text;
    for (const ActionName& action : kActions) {
        if ((actionMask & action.bit) != 0) {
            text += text.empty() ? "" : " ";
            text += action.name;
        }
    }
    return text.empty() ? "none" : text;
}

}  // namespace demo::host
