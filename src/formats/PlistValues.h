// What the XML and binary forms of property lists share: the one test of a
// value's held type, the nesting limit and the binary decoder's entry.
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "formats/Plist.h"

namespace vusk::Plist::detail {

// Both conversions recurse once per level; a hostile document deeper than
// this is refused before it can exhaust the stack. The writers keep the same
// limit, so whatever a reader returns can be written.
constexpr int kDeepestNesting = 256;

inline void checkNesting(int depth) {
    if (depth > kDeepestNesting) throw Error("Plist: nesting deeper than 256 levels");
}

inline std::string typeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// Calls visit with the value as one of the model's kinds: the integer types
// widened to long long, float widened to double. The held types are tested
// in one fixed order for both forms; any other type throws.
template <typename Visit>
decltype(auto) visitValue(const boost::any& value, Visit&& visit) {
    if (const auto* v = boost::any_cast<int>(&value)) return visit(static_cast<long long>(*v));
    if (const auto* v = boost::any_cast<long long>(&value)) return visit(*v);
    if (const auto* v = boost::any_cast<long>(&value)) return visit(static_cast<long long>(*v));
    if (const auto* v = boost::any_cast<short>(&value)) return visit(static_cast<long long>(*v));
    if (const auto* v = boost::any_cast<Dictionary>(&value)) return visit(*v);
    if (const auto* v = boost::any_cast<std::string>(&value)) return visit(*v);
    if (const auto* v = boost::any_cast<Array>(&value)) return visit(*v);
    if (const auto* v = boost::any_cast<Data>(&value)) return visit(*v);
    if (const auto* v = boost::any_cast<double>(&value)) return visit(*v);
    if (const auto* v = boost::any_cast<float>(&value)) return visit(static_cast<double>(*v));
    if (const auto* v = boost::any_cast<Date>(&value)) return visit(*v);
    if (const auto* v = boost::any_cast<bool>(&value)) return visit(*v);
    throw Error("Plist Error: Can't serialize type " + typeName(value.type()));
}

// The binary form of a block known to start with "bplist00".
boost::any readBinary(const char* data, std::size_t size);
// The whole binary document of a value.
std::string binaryDocument(const boost::any& value);

}  // namespace vusk::Plist::detail
