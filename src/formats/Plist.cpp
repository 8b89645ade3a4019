// Property-list dates, the XML form (on pugixml) with its Base64 data, the
// readers that choose between the XML and the binary form, and the writers.
#include "formats/Plist.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>

#include <pugixml.hpp>

#include "formats/PlistValues.h"

namespace vusk::Plist {

namespace {

// ---- dates ------------------------------------------------------------------

// Seconds from 1970-01-01T00:00:00Z to 2001-01-01T00:00:00Z.
constexpr double kUnixTo2001 = 978307200.0;

// Whole seconds since 1970, the same unit and epoch that seconds_ keeps for every Date, so the
// result can be stored unchanged.
std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// ---- Base64 -----------------------------------------------------------------

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A CR LF after every 18 groups keeps lines at 72 characters.
constexpr std::size_t kGroupsPerLine = 18;

// Each three bytes become one 24-bit number, cut into four 6-bit digits from the top: "Man" is
// 0x4D616E, giving the digits 19, 22, 5, 46 and the text "TWFu". Empty data gives an empty string.
// The line breaks this inserts are harmless on the way back, because decodeBase64 skips characters
// outside the alphabet.
std::string encodeBase64(const Data& data) {
    std::string out;
    // Four characters per full group, four more for a padded tail, and two for the CR LF after
    // each 54 bytes, which is one per 27. The estimate is never too low, so the string does not
    // grow again while it is filled.
    out.reserve(data.size() / 3 * 4 + data.size() / 27 + 4);
    // The step through unsigned char matters where char is signed: a byte of 0xFF would otherwise
    // widen to 0xFFFFFFFF and overwrite its neighbours in the group when combined with them.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])); };
    std::size_t i = 0, groups = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6) out += kBase64[(v >> shift) & 63];
        if (++groups % kGroupsPerLine == 0) out += "\r\n";
    }
    // One or two bytes can be left over. They are placed at the top of the 24 bits with zeros
    // below, and '=' stands in for each missing byte: "M" alone gives the digits 19 and 16, hence
    // "TQ==", while "Ma" gives "TWE=".
    const std::size_t rest = data.size() - i;
    if (rest > 0) {
        const std::uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The value 0..63 of a Base64 character, the inverse of indexing kBase64. The result is -1 for
// anything else, '=' included, so a caller that cares about padding has to test for it first.
int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Tolerant: characters outside the alphabet are skipped, padding ends the
// data, and an incomplete last group gives no byte.
Data decodeBase64(const char* text) {
    Data out;
    std::uint32_t group = 0;
    int filled = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '=') {
            // Two digits hold 12 bits, of which the low 4 are filler: "TQ==" collects 19 << 6 | 16
            // = 1232, and 1232 >> 4 = 77, which is 'M'. Three digits hold 18 bits with 2 of
            // filler, hence the shifts by 10 and 2 below. With no digit or just one pending, there
            // is not a whole byte to give.
            if (filled == 2) out.push_back(static_cast<char>(group >> 4));
            if (filled == 3) {
                out.push_back(static_cast<char>(group >> 10));
                out.push_back(static_cast<char>((group >> 2) & 0xFF));
            }
            break;
        }
        const int digit = base64Digit(*p);
        if (digit < 0) continue;
        group = group << 6 | static_cast<std::uint32_t>(digit);
        // Only accepted digits are counted, so a group may straddle a line break or indentation
        // inside the element's text.
        if (++filled == 4) {
            out.push_back(static_cast<char>(group >> 16));
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
            out.push_back(static_cast<char>(group & 0xFF));
            group = 0;
            filled = 0;
        }
    }
    return out;
}

// ---- numbers in the classic locale -------------------------------------------

locale_t classicLocale() {
    // Created on the first call and shared by all later ones. Number parsing goes through it so
    // that a program running under a locale with a decimal comma still reads "1.5" as 1.5 rather
    // than stopping at the point.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// As atoll, with an out-of-range text saturating at the nearer end.
long long integerOf(const char* text) { return strtoll_l(text, nullptr, 10, classicLocale()); }

double realOf(const char* text) { return strtod_l(text, nullptr, classicLocale()); }

// The writing counterpart of integerOf and realOf: the classic locale keeps a global C++ locale
// from adding digit grouping or a decimal comma, which those two would not read back.
template <typename T>
std::string textOf(T value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// ---- reading XML --------------------------------------------------------------

const char* textOf(const pugi::xml_node& node) { return node.first_child().value(); }

// Turns one element into the value it stands for, calling itself for the members of containers.
// depth is 0 for the root value and grows by one per enclosing container; it is checked before any
// descent, so the recursion stays under the control of checkNesting.
boost::any fromXml(const pugi::xml_node& node, int depth) {
    detail::checkNesting(depth);
    const char* name = node.name();
    if (std::strcmp(name, "dict") == 0) {
        Dictionary dict;
        // Keys and values are siblings in strict alternation. Each pass takes a key and the node
        // after it, then moves key onto that value so that the loop's own step lands on the next
        // key. An empty dict simply gives an empty Dictionary.
        for (pugi::xml_node key = node.first_child(); key; key = key.next_sibling()) {
            if (key.type() != pugi::node_element || std::strcmp(key.name(), "key") != 0)
                throw Error("Plist: XML dictionary key expected but not found");
            const std::string keyText = textOf(key);
            const pugi::xml_node value = key.next_sibling();
            if (!value) throw Error("Plist: XML dictionary value expected for key " + keyText + "but not found");
            // Two keys in a row mean that the first has no value. Catching it here names the key
            // concerned, where the recursive call would only report an unknown node type.
            if (value.type() == pugi::node_element && std::strcmp(value.name(), "key") == 0)
                throw Error("Plist: XML dictionary value expected for key " + keyText + "but found another key node");
            // Assignment through the index means that when a key occurs twice, the later value
            // replaces the earlier one.
            dict[keyText] = fromXml(value, depth + 1);
            key = value;
        }
        return dict;
    }
    if (std::strcmp(name, "array") == 0) {
        Array array;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            array.push_back(fromXml(child, depth + 1));
        return array;
    }
    // The copy into std::string is essential: a bare pointer stored in the any would point into
    // the pugixml document, which is destroyed when readXml returns.
    if (std::strcmp(name, "string") == 0) return std::string(textOf(node));
    if (std::strcmp(name, "integer") == 0) return integerOf(textOf(node));
    if (std::strcmp(name, "real") == 0) return realOf(textOf(node));
    if (std::strcmp(name, "false") == 0) return false;
    if (std::strcmp(name, "true") == 0) return true;
    if (std::strcmp(name, "data") == 0) return decodeBase64(textOf(node));
    if (std::strcmp(name, "date") == 0) {
        Date date;
        date.fromXmlText(textOf(node));
        return date;
    }
    // Text nodes and unrecognised elements end up here, as does a null node, whose name is empty.
    throw Error(std::string("Plist: XML unknown node type ") + name);
}

boost::any readXml(const char* data, std::size_t size) {
    pugi::xml_document document;
    // load_buffer parses a private copy, so the caller's bytes stay unmodified. The default parse
    // options drop comments, the declaration and the doctype, which is why fromXml can treat
    // neighbouring nodes as keys and values.
    const pugi::xml_parse_result parsed = document.load_buffer(data, size);
    if (!parsed) throw Error(std::string("Plist: XML parsed with error ") + parsed.description());
    // An absent or empty "plist" gives a null node, refused for its empty name.
    return fromXml(document.child("plist").first_child(), 0);
}

// ---- writing XML --------------------------------------------------------------

void setText(pugi::xml_node element, const std::string& text) { element.text().set(text.c_str()); }

// Appends the element for value to parent, choosing it by the type held in the any. The element
// names mirror those fromXml accepts, so a new type has to be added in both places.
void toXml(pugi::xml_node parent, const boost::any& value, int depth) {
    detail::checkNesting(depth);
    struct Visit {
        // A pugixml node is a light handle, so this copy still refers to the same place in the
        // tree. It is mutable because append_child is a non-const member while the visitor's
        // operators are const.
        mutable pugi::xml_node parent;
        int depth;
        void operator()(long long v) const { setText(parent.append_child("integer"), textOf(v)); }
        void operator()(double v) const { setText(parent.append_child("real"), textOf(v)); }
        // A boolean is carried by the element's name alone and has no text.
        void operator()(bool v) const { parent.append_child(v ? "true" : "false"); }
        void operator()(const std::string& v) const { setText(parent.append_child("string"), v); }
        void operator()(const Data& v) const { setText(parent.append_child("data"), encodeBase64(v)); }
        void operator()(const Date& v) const { setText(parent.append_child("date"), v.toXmlText()); }
        void operator()(const Array& v) const {
            pugi::xml_node array = parent.append_child("array");
            for (const auto& member : v) toXml(array, member, depth + 1);
        }
        void operator()(const Dictionary& v) const {
            pugi::xml_node dict = parent.append_child("dict");
            for (const auto& [key, member] : v) {
                // The key must be appended directly before its value, since that order is all that
                // ties the two together when fromXml reads them.
                setText(dict.append_child("key"), key);
                toXml(dict, member, depth + 1);
            }
        }
    };
    detail::visitValue(value, Visit{parent, depth});
}

// The whole document in memory, so a refused value throws before a byte is
// written.
std::string xmlDocument(const boost::any& value) {
    pugi::xml_document document;
    // With an explicit declaration node in the tree, save does not add a default one of its own.
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    document.append_child(pugi::node_doctype)
        .set_value("plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"");
    pugi::xml_node plist = document.append_child("plist");
    plist.append_attribute("version") = "1.0";
    toXml(plist, value, 0);
    std::ostringstream out;
    document.save(out, "\t", pugi::format_indent, pugi::encoding_auto);
    return std::move(out).str();
}

// Path is the character type, char or wchar_t; std::filesystem::path accepts both, so one body
// serves both kinds of name. Binary mode keeps line ends and binary property lists byte for byte,
// and trunc discards the former content.
template <typename Path>
void writeFile(const Path* path, const std::string& bytes) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The document of a value, or an empty file for a refused one.
template <typename Path, typename Encode>
void writeFileOf(const Path* path, const boost::any& value, Encode encode) {
    std::string bytes;
    try {
        // Encoding finishes before the file is opened. An Error empties the file and is passed on
        // to the caller; an exception of another type leaves the existing file as it was.
        bytes = encode(value);
    } catch (const Error&) {
        writeFile(path, {});
        throw;
    }
    writeFile(path, bytes);
}

}  // namespace

// ---- Date -------------------------------------------------------------------------

Date::Date() : seconds_(now()) {}

// Arguments run month, day, year. If set refuses the date, its exception leaves the constructor
// and no object comes into being.
Date::Date(int month, int day, int year, int hour, int minute, int second, bool utc) : seconds_(0) {
    set(month, day, year, hour, minute, second, utc);
}

// Fields outside their usual range are not refused but carried over by the C library: 30 February
// 2001 in UTC becomes 2 March 2001. seconds_ is assigned last, so a call that throws leaves the
// old date in place.
void Date::set(int month, int day, int year, int hour, int minute, int second, bool utc) {
    std::tm fields{};
    fields.tm_sec = second;
    fields.tm_min = minute;
    fields.tm_hour = hour;
    fields.tm_mday = day;
    // std::tm counts months from 0 and years from 1900, so January 2001 is stored as 0 and 101.
    fields.tm_mon = month - 1;
    fields.tm_year = year - 1900;
    if (!utc) {
        const std::time_t current = std::time(nullptr);
        std::tm local{};
        localtime_r(&current, &local);
        fields.tm_isdst = local.tm_isdst;
    }
    // -1 is also a real moment (one second before 1970); only errno tells a
    // failure.
    errno = 0;
    const std::time_t converted = utc ? timegm(&fields) : std::mktime(&fields);
    if (converted == static_cast<std::time_t>(-1) && errno != 0) throw Error("Plist::Date::set() date invalid");
    seconds_ = static_cast<std::int64_t>(converted);
}

// The text is in UTC, whatever zone the date was set in: 978307200 seconds give
// "2001-01-01T00:00:00Z".
std::string Date::toXmlText() const {
    const std::time_t moment = static_cast<std::time_t>(seconds_);
    std::tm fields{};
    // gmtime_r gives null when the year does not fit the int in std::tm, which 64-bit seconds can
    // reach.
    if (!gmtime_r(&moment, &fields)) throw Error("Plist::Date::toXmlText() date invalid");
    // Room for years of more than four digits, which the form leaves open.
    char text[64];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields) == 0)
        throw Error("Plist::Date::toXmlText() date invalid");
    return text;
}

void Date::fromXmlText(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // All six numbers must be found, so a date without a time is refused. Their ranges are left to
    // set, which turns month 13 of 2001 into January 2002.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &year, &month, &day, &hour, &minute, &second) != 6)
        throw Error("Plist::Date::fromXmlText() date invalid");
    set(month, day, year, hour, minute, second, true);
}

// Moves the epoch only: a date at the start of 2001 in UTC gives 0, and earlier ones give negative
// numbers.
double Date::secondsSince2001() const { return static_cast<double>(seconds_) - kUnixTo2001; }

void Date::setSecondsSince2001(double seconds) {
    const double sinceEpoch = seconds + kUnixTo2001;
    // 2^63 as a double; the range test also refuses NaN.
    constexpr double kLimit = 9223372036854775808.0;
    // Converting a double that does not fit into the integer is undefined behaviour, so the test
    // has to come before the cast. It is written as a negated "inside the range" because every
    // comparison with NaN is false; infinities fail it too.
    if (!(sinceEpoch > -kLimit && sinceEpoch < kLimit)) throw Error("Plist::Date::setSecondsSince2001() date invalid");
    // The cast drops the fraction towards zero, so 0.75 seconds after the start of 2001 is stored
    // as its very first second.
    seconds_ = static_cast<std::int64_t>(sinceEpoch);
}

void Date::setNow() { seconds_ = now(); }

// ---- readers ----------------------------------------------------------------------

void readStream(std::istream& stream, boost::any& result) {
    // Property lists are small; a larger stream is refused rather than read.
    constexpr std::streamoff kLargest = std::streamoff{256} << 20;
    const std::streamoff start = stream.tellg();
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    // tellg gives -1 on a stream that has failed or cannot seek; counting that as length 0 sends
    // it to the refusal below instead of into a meaningless subtraction.
    const std::streamoff length = start < 0 || end < 0 ? 0 : end - start;
    if (length <= 0) throw Error("Can't read zero length data");
    if (length > kLargest) throw Error("Plist: data larger than 256 MiB");
    stream.seekg(0, std::ios::beg);
    std::vector<char> bytes(static_cast<std::size_t>(length));
    stream.read(bytes.data(), length);
    // A stream may deliver less than its measured length; without this check the zeros left at the
    // end of the buffer would be parsed as data.
    if (stream.gcount() != length) throw Error("Plist: stream ended before its length");
    readMemory(bytes.data(), static_cast<long long>(bytes.size()), result);
}

void readMemory(const char* data, long long size, boost::any& result) {
    if (data == nullptr || size <= 0) throw Error("Plist: Empty plist data");
    const auto length = static_cast<std::size_t>(size);
    // The length is tested first so that memcmp never reads past a shorter buffer. Whatever lacks
    // this signature is tried as XML, so unrelated data is reported as an XML error. result is
    // assigned only once parsing has succeeded and keeps its former value when it throws.
    if (length >= 8 && std::memcmp(data, "bplist00", 8) == 0) {
        result = detail::readBinary(data, length);
        return;
    }
    result = readXml(data, length);
}

// ---- XML writers ------------------------------------------------------------------

void writeXmlStream(std::ostream& stream, const boost::any& value) {
    const std::string document = xmlDocument(value);
    stream.write(document.data(), static_cast<std::streamsize>(document.size()));
}

// Replaces the content of out rather than appending to it. The document is complete before out is
// touched, so a refused value leaves the buffer unchanged.
void writeXmlBuffer(std::vector<char>& out, const boost::any& value) {
    const std::string document = xmlDocument(value);
    out.assign(document.begin(), document.end());
}

// Unlike the stream and buffer writers, which leave their target alone, the file writers leave an
// empty file behind when the value is refused, then throw.
void writeXmlFile(const char* path, const boost::any& value) { writeFileOf(path, value, xmlDocument); }

void writeXmlFile(const wchar_t* path, const boost::any& value) { writeFileOf(path, value, xmlDocument); }

// ---- binary writers ---------------------------------------------------------------

void writeBinaryStream(std::ostream& stream, const boost::any& value) {
    const std::string document = detail::binaryDocument(value);
    stream.write(document.data(), static_cast<std::streamsize>(document.size()));
}

// Keeps the same promise as writeXmlBuffer: out changes only after the encoding has succeeded.
void writeBinaryBuffer(std::vector<char>& out, const boost::any& value) {
    const std::string document = detail::binaryDocument(value);
    out.assign(document.begin(), document.end());
}

void writeBinaryFile(const char* path, const boost::any& value) { writeFileOf(path, value, detail::binaryDocument); }

void writeBinaryFile(const wchar_t* path, const boost::any& value) { writeFileOf(path, value, detail::binaryDocument); }

}  // namespace vusk::Plist
