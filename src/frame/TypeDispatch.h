// Selection of one of an effect's processing methods by its "type" parameter.
//
// Such an effect keeps a table of methods and picks entry round(value × 0.1):
// values above −5 and below 5 select entry 0, from 5 to below 15 entry 1, and
// so on; −5 and below, and values past the table, select nothing.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/Guard.h"

namespace vusk {

// The table index a type value selects, or nothing when it lies outside a
// table of tableSize entries (NaN included).
inline std::optional<std::size_t> typeDispatchIndex(float value, std::size_t tableSize) {
    const float index = std::round(value * 0.1f);
    if (!(index >= 0.0f) || !(index < static_cast<float>(tableSize))) return std::nullopt;
    return static_cast<std::size_t>(index);
}

// Why a type value selects nothing, in words: "\"<name>\" <value> selects
// no <what>: values from 0 to below <limit> do".
inline std::string typeOutOfRangeText(std::string_view name, float value, std::size_t tableSize,
                                      std::string_view what) {
    char number[32];
    std::snprintf(number, sizeof number, "%g", static_cast<double>(value));
    // Entry n is chosen up to (not including) 10 n + 5.
    const std::string limit = std::to_string(tableSize * 10 - 5);
    std::string text(1, '"');
    text.append(name).append("\" ").append(number).append(" selects no ").append(what);
    text.append(": values from 0 to below ").append(limit).append(" do");
    return text;
}

// typeOutOfRangeText when the value selects nothing of a table of tableSize
// entries, else nothing.
inline std::optional<std::string> typeSelectionFailure(std::string_view name, float value, std::size_t tableSize,
                                                       std::string_view what) {
    if (typeDispatchIndex(value, tableSize)) return std::nullopt;
    return typeOutOfRangeText(name, value, tableSize, what);
}

// Calls the selected entry with args and returns its result; when the value
// selects nothing, writes the guard line "<signature> <message>" and returns false.
template <typename Table, typename... Args>
bool dispatchByType(std::string_view signature, const Table& table, float value, std::string_view message,
                    Args&&... args) {
    const std::optional<std::size_t> index = typeDispatchIndex(value, std::size(table));
    if (!index) {
        guardMessage(signature, message);
        return false;
    }
    return static_cast<bool>(table[*index](std::forward<Args>(args)...));
}

}  // namespace vusk

// dispatchByType with the calling function's signature in the guard line.
#define VUSK_DISPATCH_BY_TYPE(table, value, message, ...) \
    ::vusk::dispatchByType(__PRETTY_FUNCTION__, (table), (value), (message), __VA_ARGS__)
