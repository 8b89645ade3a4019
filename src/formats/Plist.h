// Property lists in their XML and binary forms, read into boost::any values:
// a real as double, an integer as std::int64_t, a boolean as bool, a string
// as std::string (UTF-8), a dictionary as Plist::dictionary_type, an array
// as Plist::array_type, data as Plist::data_type and a date as Plist::Date.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/any.hpp>

namespace vusk::Plist {

using dictionary_type = std::map<std::string, boost::any>;
using array_type = std::vector<boost::any>;
using data_type = std::vector<char>;

// A moment as seconds since 2001-01-01 00:00:00 UTC, the epoch both forms
// count from.
struct Date {
    double secondsSince2001 = 0.0;
};

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the whole stream and parses it as a binary ("bplist00") or XML list.
// Throws Error on empty input ("Can't read zero length data") and on input
// that does not parse.
boost::any readStream(std::istream& stream);

// Writes the value as an XML property list with tab indentation; a float or
// a double is written as a real. Throws Error for a value of another type.
void writeXmlStream(std::ostream& stream, const boost::any& value);

}  // namespace vusk::Plist
