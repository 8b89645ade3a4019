#include "formats/Plist.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <sstream>

#include <pugixml.hpp>

namespace vusk::Plist {

namespace {

// Nesting beyond this is refused rather than followed into a stack overflow.
constexpr int kDeepestNesting = 512;

// ---- shared pieces --------------------------------------------------------

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

data_type decodeBase64(const char* text) {
    data_type out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c == '=') break;
        const char* at = std::strchr(kBase64, c);
        if (!at || c == '\0') {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
            throw Error("Invalid base64 data in property list");
        }
        buffer = (buffer << 6) | static_cast<std::uint32_t>(at - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

std::string encodeBase64(const data_type& data) {
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const std::uint32_t v = std::uint32_t(std::uint8_t(data[i])) << 16 | std::uint32_t(std::uint8_t(data[i + 1])) << 8 |
                                std::uint8_t(data[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out += kBase64[(v >> k) & 63];
    }
    if (i < data.size()) {
        std::uint32_t v = std::uint32_t(std::uint8_t(data[i])) << 16;
        if (i + 1 < data.size()) v |= std::uint32_t(std::uint8_t(data[i + 1])) << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < data.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Seconds between 1970-01-01 and 2001-01-01.
constexpr double kUnixTo2001 = 978307200.0;

Date parseDate(const char* text) {
    int y, mo, d, h, mi, s;
    if (std::sscanf(text, "%d-%d-%dT%d:%d:%dZ", &y, &mo, &d, &h, &mi, &s) != 6)
        throw Error(std::string("Invalid date in property list: ") + text);
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return Date{static_cast<double>(timegm(&tm)) - kUnixTo2001};
}

std::string formatDate(const Date& date) {
    const std::time_t t = static_cast<std::time_t>(std::floor(date.secondsSince2001 + kUnixTo2001));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// ---- XML form -------------------------------------------------------------

boost::any parseXmlValue(const pugi::xml_node& node, int depth) {
    if (depth > kDeepestNesting) throw Error("Property list nested too deeply");
    const std::string name = node.name();
    if (name == "dict") {
        dictionary_type dict;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            if (std::string(child.name()) != "key") throw Error("Property list dictionary without a key");
            pugi::xml_node value = child.next_sibling();
            while (value && value.type() != pugi::node_element) value = value.next_sibling();
            if (!value) throw Error("Property list key without a value");
            dict[child.text().get()] = parseXmlValue(value, depth + 1);
            child = value;
        }
        return dict;
    }
    if (name == "array") {
        array_type array;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element) array.push_back(parseXmlValue(child, depth + 1));
        return array;
    }
    if (name == "string") return std::string(node.text().get());
    if (name == "integer") {
        const char* text = node.text().get();
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(text, &end, 10);
        if (end == text || errno == ERANGE) throw Error(std::string("Invalid integer in property list: ") + text);
        return static_cast<std::int64_t>(v);
    }
    if (name == "real") {
        const char* text = node.text().get();
        char* end = nullptr;
        const double v = std::strtod(text, &end);
        if (end == text) throw Error(std::string("Invalid real in property list: ") + text);
        return v;
    }
    if (name == "true") return true;
    if (name == "false") return false;
    if (name == "data") return decodeBase64(node.text().get());
    if (name == "date") return parseDate(node.text().get());
    throw Error("Unknown property list element " + name);
}

boost::any parseXml(const std::string& bytes) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size());
    if (!parsed) throw Error(std::string("Property list XML does not parse: ") + parsed.description());
    const pugi::xml_node plist = doc.child("plist");
    if (!plist) throw Error("Property list XML has no plist element");
    for (pugi::xml_node child = plist.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) return parseXmlValue(child, 0);
    throw Error("Property list XML holds no value");
}

// ---- binary form ----------------------------------------------------------

class BinaryReader {
public:
    explicit BinaryReader(const std::string& bytes) : data_(reinterpret_cast<const std::uint8_t*>(bytes.data())), n_(bytes.size()) {
        constexpr std::size_t kHeader = 8, kTrailer = 32;
        if (n_ < kHeader + kTrailer) throw Error("Binary property list too short");
        const std::uint8_t* t = data_ + n_ - kTrailer;
        offsetSize_ = t[6];
        refSize_ = t[7];
        objectCount_ = be(t + 8, 8);
        top_ = be(t + 16, 8);
        tableOffset_ = be(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || top_ >= objectCount_ ||
            tableOffset_ >= n_ || objectCount_ > (n_ - tableOffset_) / offsetSize_)
            throw Error("Binary property list trailer is damaged");
    }

    boost::any top() { return object(top_, 0); }

private:
    static std::uint64_t be(const std::uint8_t* p, std::size_t size) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < size; ++i) v = (v << 8) | p[i];
        return v;
    }
    void need(std::uint64_t at, std::uint64_t size) const {
        if (at > tableOffset_ || size > tableOffset_ - at) throw Error("Binary property list object runs past its data");
    }
    std::uint64_t offsetOf(std::uint64_t ref) const {
        if (ref >= objectCount_) throw Error("Binary property list reference out of range");
        const std::uint64_t at = be(data_ + tableOffset_ + ref * offsetSize_, offsetSize_);
        if (at < 8 || at >= tableOffset_) throw Error("Binary property list offset out of range");
        return at;
    }
    // The count of a marker's low nibble, or the integer object after it.
    std::uint64_t count(std::uint64_t& at, unsigned low) const {
        if (low != 0xF) return low;
        need(at, 1);
        const std::uint8_t marker = data_[at++];
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) throw Error("Binary property list count is damaged");
        const std::uint64_t size = std::uint64_t{1} << (marker & 0xF);
        need(at, size);
        const std::uint64_t v = be(data_ + at, size);
        at += size;
        return v;
    }

    boost::any object(std::uint64_t ref, int depth) {
        if (depth > kDeepestNesting) throw Error("Property list nested too deeply");
        // Shared objects are expanded at every use; a hostile list could
        // otherwise grow without bound from a few bytes.
        if (++visits_ > kMostVisits) throw Error("Binary property list expands too far");
        std::uint64_t at = offsetOf(ref);
        const std::uint8_t marker = data_[at++];
        const unsigned kind = marker >> 4, low = marker & 0xF;
        switch (kind) {
        case 0x0:
            if (low == 0x8) return false;
            if (low == 0x9) return true;
            throw Error("Binary property list holds an unsupported simple value");
        case 0x1: {
            if (low > 4) throw Error("Binary property list integer too wide");
            const std::uint64_t size = std::uint64_t{1} << low;
            need(at, size);
            // 16-byte integers keep their low 8 bytes.
            const std::uint64_t v = be(data_ + at + (size > 8 ? size - 8 : 0), std::min<std::uint64_t>(size, 8));
            return static_cast<std::int64_t>(v);
        }
        case 0x2: {
            if (low == 2) {
                need(at, 4);
                const std::uint32_t bitsValue = static_cast<std::uint32_t>(be(data_ + at, 4));
                float f;
                std::memcpy(&f, &bitsValue, 4);
                return static_cast<double>(f);
            }
            if (low == 3) {
                need(at, 8);
                const std::uint64_t bitsValue = be(data_ + at, 8);
                double d;
                std::memcpy(&d, &bitsValue, 8);
                return d;
            }
            throw Error("Binary property list real of unsupported size");
        }
        case 0x3: {
            if (low != 3) throw Error("Binary property list date of unsupported size");
            need(at, 8);
            const std::uint64_t bitsValue = be(data_ + at, 8);
            double d;
            std::memcpy(&d, &bitsValue, 8);
            return Date{d};
        }
        case 0x4: {
            const std::uint64_t size = count(at, low);
            need(at, size);
            return data_type(data_ + at, data_ + at + size);
        }
        case 0x5: {
            const std::uint64_t size = count(at, low);
            need(at, size);
            return std::string(data_ + at, data_ + at + size);
        }
        case 0x6: {
            const std::uint64_t units = count(at, low);
            if (units > tableOffset_ / 2) throw Error("Binary property list object runs past its data");
            need(at, units * 2);
            std::string text;
            for (std::uint64_t i = 0; i < units; ++i) {
                std::uint32_t cp = static_cast<std::uint32_t>(be(data_ + at + 2 * i, 2));
                if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units) {
                    const std::uint32_t next = static_cast<std::uint32_t>(be(data_ + at + 2 * (i + 1), 2));
                    if (next >= 0xDC00 && next < 0xE000) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
                        ++i;
                    }
                }
                appendUtf8(text, cp);
            }
            return text;
        }
        case 0xA: {
            const std::uint64_t size = count(at, low);
            if (size > tableOffset_ / refSize_) throw Error("Binary property list object runs past its data");
            need(at, size * refSize_);
            array_type array;
            for (std::uint64_t i = 0; i < size; ++i) array.push_back(object(be(data_ + at + i * refSize_, refSize_), depth + 1));
            return array;
        }
        case 0xD: {
            const std::uint64_t size = count(at, low);
            if (size > tableOffset_ / refSize_ / 2) throw Error("Binary property list object runs past its data");
            need(at, 2 * size * refSize_);
            dictionary_type dict;
            for (std::uint64_t i = 0; i < size; ++i) {
                boost::any key = object(be(data_ + at + i * refSize_, refSize_), depth + 1);
                const std::string* name = boost::any_cast<std::string>(&key);
                if (!name) throw Error("Binary property list dictionary key is not a string");
                dict[*name] = object(be(data_ + at + (size + i) * refSize_, refSize_), depth + 1);
            }
            return dict;
        }
        default: throw Error("Binary property list holds an unsupported object");
        }
    }

    const std::uint8_t* data_;
    std::uint64_t n_;
    unsigned offsetSize_ = 0, refSize_ = 0;
    std::uint64_t objectCount_ = 0, top_ = 0, tableOffset_ = 0;
    static constexpr std::uint64_t kMostVisits = 1u << 20;
    std::uint64_t visits_ = 0;
};

// ---- writing --------------------------------------------------------------

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string realText(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

void writeValue(std::ostream& out, const boost::any& value, int indent) {
    const std::string tabs(static_cast<std::size_t>(indent), '\t');
    const std::type_info& type = value.type();
    if (type == typeid(dictionary_type)) {
        const auto& dict = boost::any_cast<const dictionary_type&>(value);
        out << tabs << "<dict>\n";
        for (const auto& [key, child] : dict) {
            out << tabs << "\t<key>" << escaped(key) << "</key>\n";
            writeValue(out, child, indent + 1);
        }
        out << tabs << "</dict>\n";
    } else if (type == typeid(array_type)) {
        out << tabs << "<array>\n";
        for (const auto& child : boost::any_cast<const array_type&>(value)) writeValue(out, child, indent + 1);
        out << tabs << "</array>\n";
    } else if (type == typeid(std::string)) {
        out << tabs << "<string>" << escaped(boost::any_cast<const std::string&>(value)) << "</string>\n";
    } else if (type == typeid(const char*)) {
        out << tabs << "<string>" << escaped(boost::any_cast<const char*>(value)) << "</string>\n";
    } else if (type == typeid(double)) {
        out << tabs << "<real>" << realText(boost::any_cast<double>(value)) << "</real>\n";
    } else if (type == typeid(float)) {
        // The float's own shortest text, so that 0.1f is written as 0.1.
        char text[40];
        const float f = boost::any_cast<float>(value);
        for (int digits = 1; digits <= 9; ++digits) {
            std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(f));
            if (std::strtof(text, nullptr) == f) break;
        }
        out << tabs << "<real>" << text << "</real>\n";
    } else if (type == typeid(std::int64_t)) {
        out << tabs << "<integer>" << boost::any_cast<std::int64_t>(value) << "</integer>\n";
    } else if (type == typeid(int)) {
        out << tabs << "<integer>" << boost::any_cast<int>(value) << "</integer>\n";
    } else if (type == typeid(bool)) {
        out << tabs << (boost::any_cast<bool>(value) ? "<true/>\n" : "<false/>\n");
    } else if (type == typeid(data_type)) {
        out << tabs << "<data>" << encodeBase64(boost::any_cast<const data_type&>(value)) << "</data>\n";
    } else if (type == typeid(Date)) {
        out << tabs << "<date>" << formatDate(boost::any_cast<const Date&>(value)) << "</date>\n";
    } else {
        throw Error(std::string("Property list cannot hold a value of type ") + type.name());
    }
}

}  // namespace

boost::any readStream(std::istream& stream) {
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (bytes.empty()) throw Error("Can't read zero length data");
    if (bytes.compare(0, 8, "bplist00") == 0) return BinaryReader(bytes).top();
    return parseXml(bytes);
}

void writeXmlStream(std::ostream& stream, const boost::any& value) {
    std::ostringstream body;
    writeValue(body, value, 0);
    stream << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
           << body.str() << "</plist>\n";
}

}  // namespace vusk::Plist
