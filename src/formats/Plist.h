// Property lists in their XML and binary ("bplist00") forms, read into trees
// of boost::any values and written back. The readers produce exactly these
// held types: Dictionary, Array, std::string (UTF-8), long long, double, bool,
// Data and Date. The writers accept those and, besides, int, long and short
// as integers and float as a real; any other held type (unsigned types,
// const char*, an empty value...) is refused with an Error, and nothing is
// written then.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/any.hpp>

#include "core/Export.h"

namespace vusk::Plist {

using Value = boost::any;
// Keys in byte order, so both writers emit a tree the same way whatever the
// order of insertion.
using Dictionary = std::map<std::string, boost::any>;
using Array = std::vector<boost::any>;
using Data = std::vector<char>;

// Every failure of this namespace, with a fixed text; the one exception is a
// broken UTF-16 string of the binary form, which raises Boost.Locale's
// conversion error ("Conversion failed").
class VUSK_API Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A moment as whole seconds since 1970-01-01T00:00:00Z; the binary form
// counts from 2001-01-01T00:00:00Z instead, as a double.
class VUSK_API Date {
public:
    // The current time.
    Date();
    Date(int month, int day, int year, int hour, int minute, int second, bool utc);

    // Month 1-12, full year. Fields out of their ranges are normalised the
    // way mktime does (30 February is 2 March). utc false takes the fields
    // as local time with the daylight-saving flag of now. Throws Error
    // "Plist::Date::set() date invalid" when they cannot be converted.
    void set(int month, int day, int year, int hour, int minute, int second, bool utc);

    // "2019-01-11T09:30:05Z", always UTC.
    std::string toXmlText() const;
    // Reads the six numbers of that form and takes them as UTC; anything
    // after the seconds (a fraction, a zone) is ignored. Throws Error when
    // fewer than six numbers are found.
    void fromXmlText(const std::string& text);

    double secondsSince2001() const;
    // Stores seconds + 978307200 truncated toward zero; a NaN or a moment
    // outside the 64-bit range throws Error.
    void setSecondsSince2001(double seconds);

    std::int64_t unixSeconds() const { return seconds_; }
    void setNow();
    std::int64_t secondsBetween(const Date& other) const { return seconds_ - other.seconds_; }
    int compare(const Date& other) const { return seconds_ < other.seconds_ ? -1 : seconds_ > other.seconds_ ? 1 : 0; }

    bool operator<(const Date& other) const { return seconds_ < other.seconds_; }
    bool operator>(const Date& other) const { return seconds_ > other.seconds_; }
    bool operator==(const Date& other) const { return seconds_ == other.seconds_; }

private:
    std::int64_t seconds_;
};

// The readers replace result only when the whole document was parsed; on
// any exception it keeps its previous value.

// Reads the stream from its beginning (callers open files in binary mode)
// and parses it as readMemory does. Throws Error "Can't read zero length
// data" for an empty stream and refuses streams of more than 256 MiB.
VUSK_API void readStream(std::istream& stream, boost::any& result);
// A block starting with "bplist00" is read as the binary form, anything else
// as XML.
VUSK_API void readMemory(const char* data, long long size, boost::any& result);

// The XML document with tab indentation. The writers build the whole
// document first, so a refused value writes nothing; a failing stream or
// file is not reported.
VUSK_API void writeXmlStream(std::ostream& stream, const boost::any& value);
// out is replaced by the document; it is unchanged when the value is refused.
VUSK_API void writeXmlBuffer(std::vector<char>& out, const boost::any& value);
// Creates or truncates the file; a refused value leaves it empty.
VUSK_API void writeXmlFile(const char* path, const boost::any& value);
VUSK_API void writeXmlFile(const wchar_t* path, const boost::any& value);

// The binary form, strings always as single-byte strings.
VUSK_API void writeBinaryStream(std::ostream& stream, const boost::any& value);
VUSK_API void writeBinaryBuffer(std::vector<char>& out, const boost::any& value);
VUSK_API void writeBinaryFile(const char* path, const boost::any& value);
VUSK_API void writeBinaryFile(const wchar_t* path, const boost::any& value);

}  // namespace vusk::Plist
