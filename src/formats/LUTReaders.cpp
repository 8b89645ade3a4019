/*
 * Parses LUT text files into a reader's tables and turns a finished reader into a mapper. loadLUT
 * picks a reader by extension, runs its read and hands the result to takeLUTMapper. Every read
 * starts with beginRead, which clears old results and detects the line separator, and then pulls
 * lines through readDataLine. The shared status carries failures: once it is not Ok, the line and
 * row loops stop and the read returns it. Entries go through one store step that hides whether the
 * reader fills nested tables or the flat four-float array.
 */
#include "formats/LUTReaders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>

#include "core/FileUtils.h"

namespace vusk {

namespace {

constexpr int kMaxFirstLine = 252;
constexpr int kMax1DSize = 65536;
constexpr int kMax3DSize = 256;

// Lattices of the files that give their size some other way than the cube
// keyword are held to the cube's range.
constexpr int kMinSize = 2;
// The shortest table row, "0 0 0" and its separator.
constexpr std::uint64_t kMinRowBytes = 6;

// Carriage return counts as blank, which is how readDataLine drops the one left at the end of a
// line when the separator is a line feed.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A string stream on one line that reads numbers in the classic locale,
// whatever the program's global locale is.
struct LineStream : std::istringstream {
    // Under a global locale with a decimal comma, "0.5" would otherwise stop being read at the
    // dot.
    explicit LineStream(const std::string& line) : std::istringstream(line) { imbue(std::locale::classic()); }
};

std::string firstToken(const std::string& line) {
    LineStream fields(line);
    std::string token;
    fields >> token;
    return token;
}

// Bytes from the read position to the end, or -1 when the stream cannot tell.
std::int64_t bytesLeft(std::istream& in) {
    // The read position is put back before returning. The clear comes first because a seek on a
    // stream in a failed state does nothing.
    const std::streampos at = in.tellg();
    if (at < 0) return -1;
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.clear();
    in.seekg(at);
    return end < at ? -1 : static_cast<std::int64_t>(end - at);
}

}  // namespace

// Separator detection runs last because it may set status to FirstLineTooLong, which the reset to
// Ok would otherwise wipe out. top is the domain maximum used until the file gives its own.
void BaseLUTReader::beginRead(std::istream& in, float top) {
    status = LUTReadStatus::Ok;
    title.clear();
    domainMin = {0.0f, 0.0f, 0.0f};
    domainMax = {top, top, top};
    table1D.clear();
    table3D.clear();
    flatTable.clear();
    lineNumber = 0;
    emptyStream_ = sizeMissing_ = entryCountWrong_ = false;
    sniffSeparator(in);
}

// Position and line number go back together, so a line read a second time is not counted twice in
// error messages. Clearing first lets the seek work after the end of the stream was reached.
void BaseLUTReader::rewindTo(std::istream& in, std::streampos at, std::int32_t line) {
    in.clear();
    in.seekg(at);
    lineNumber = line;
}

// lineNumber is the last line read, so only failures tied to one line carry it. The two private
// flags tell apart causes that share a status, such as a missing size and one out of range.
std::string BaseLUTReader::statusText() const {
    const std::string at = "line " + std::to_string(lineNumber) + ": ";
    switch (status) {
        case LUTReadStatus::Ok: return "read";
        case LUTReadStatus::NotRead: return "nothing was read";
        case LUTReadStatus::StreamFailed: return at + "a value is not a number";
        case LUTReadStatus::WriteFailed: return "the table could not be written";
        case LUTReadStatus::UnexpectedEnd: return "the file ends before its table is complete";
        case LUTReadStatus::FirstLineTooLong:
            return emptyStream_
                       ? "the file is empty"
                       : "no line break in the first " + std::to_string(kMaxFirstLine) + " characters: not a LUT file";
        case LUTReadStatus::BadKeyword: return at + "not a keyword of the format, or one given twice";
        case LUTReadStatus::TitleWithoutQuote: return at + "the title is not in double quotes";
        case LUTReadStatus::DomainReversed: return "the domain's maximum is not above its minimum on every channel";
        case LUTReadStatus::SizeOutOfRange:
            return sizeMissing_ ? "no line gives the table's size"
                                : at + "the table's size is out of range (2 to " + std::to_string(kMax3DSize) +
                                      " a side, 2 to " + std::to_string(kMax1DSize) + " entries in one dimension)";
        case LUTReadStatus::BadTableRow:
            return entryCountWrong_ ? "the data does not hold as many entries as the size says"
                                    : at + "expected three numbers";
    }
    return "unknown status " + std::to_string(static_cast<int>(status));
}

// Rejects a short file before a large table is allocated for it. A 33-point lattice has 35937 rows
// and needs at least 215622 bytes at 6 a row; the one added to left allows for a last row without
// a separator. A stream that cannot tell its length passes, and a shortage then shows up while the
// rows are read.
bool BaseLUTReader::roomForRows(std::istream& in, std::uint64_t rows) {
    const std::int64_t left = bytesLeft(in);
    if (left >= 0 && static_cast<std::uint64_t>(left) + 1 < rows * kMinRowBytes) {
        status = LUTReadStatus::UnexpectedEnd;
        return false;
    }
    return true;
}

void BaseLUTReader::allocateLattice(int n) {
    const std::uint64_t k = static_cast<std::uint64_t>(n);
    is3D = true;
    if (flatMode) {
        flatSize = n;
        flatTable.assign(k * k * k, {0.0f, 0.0f, 0.0f, 0.0f});
    } else {
        table3D.assign(k, std::vector<std::vector<PixelRGB<float>>>(k, std::vector<PixelRGB<float>>(k)));
    }
}

// The size check must come before the allocation: a few header bytes could otherwise ask for 256^3
// entries.
bool BaseLUTReader::roomForLattice(std::istream& in, int n) {
    const std::uint64_t k = static_cast<std::uint64_t>(n);
    if (!roomForRows(in, k * k * k)) return false;
    allocateLattice(n);
    return true;
}

// The two layouts index in opposite order: flat has red fastest and blue slowest, nested is
// [r][g][b]. For n = 33, entry r = 1, g = 2, b = 3 lands at (3 * 33 + 2) * 33 + 1 = 3334. The
// lattice must already be allocated in the same mode, as no index is checked here.
void BaseLUTReader::storeEntry(int r, int g, int b, const PixelRGB<float>& colour) {
    if (flatMode) {
        const std::size_t n = static_cast<std::size_t>(flatSize);
        flatTable[(static_cast<std::size_t>(b) * n + static_cast<std::size_t>(g)) * n + static_cast<std::size_t>(r)] = {
            colour.r, colour.g, colour.b, 0.0f};
    } else {
        table3D[r][g][b] = colour;
    }
}

// Reads n^3 rows, one entry each, with the loop names giving the order in the file. redFastest
// says whether the innermost index is red or blue; green is in the middle either way. On a failure
// the entries not yet reached keep their zeros.
void BaseLUTReader::readLatticeRows(std::istream& in, int n, bool redFastest) {
    for (int slow = 0; slow < n && status == LUTReadStatus::Ok; ++slow)
        for (int mid = 0; mid < n && status == LUTReadStatus::Ok; ++mid)
            for (int fast = 0; fast < n && status == LUTReadStatus::Ok; ++fast) {
                const std::string line = readDataLine(in);
                if (status != LUTReadStatus::Ok) break;
                const PixelRGB<float> c = parseTableRow(line);
                if (status != LUTReadStatus::Ok) break;
                if (redFastest)
                    storeEntry(fast, mid, slow, c);
                else
                    storeEntry(slow, mid, fast, c);
            }
}

// Looks for the first line break within kMaxFirstLine characters, so binary or endless input is
// turned away early. The stream is always put back to its start, so the read sees the first line
// again.
void BaseLUTReader::sniffSeparator(std::istream& in) {
    separator_ = '\n';
    bool found = false;
    for (int count = 0; count < kMaxFirstLine && in; ++count) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof()) {
            emptyStream_ = count == 0;
            break;
        }
        if (c == '\n') {
            found = true;
            break;
        }
        if (c == '\r') {
            // Only a carriage return with no line feed after it becomes the separator. For the
            // pair, the line feed stays the separator and the carriage return is stripped later as
            // a trailing blank.
            if (in.peek() != '\n') {
                separator_ = '\r';
                std::clog << "INFO: This file uses non-compliant line separator \\r (0x0D)" << std::endl;
            }
            found = true;
            break;
        }
    }
    if (!found) status = LUTReadStatus::FirstLineTooLong;
    in.clear();
    in.seekg(0);
}

// Returns the next line that holds data, without trailing blanks; empty lines and those with '#'
// in the first column are skipped but still counted. An empty result means status is no longer Ok,
// so callers check status before using the line.
std::string BaseLUTReader::readDataLine(std::istream& in) {
    std::string line;
    while (status == LUTReadStatus::Ok) {
        // Peeking first separates a plain end of file, reported as UnexpectedEnd, from a read
        // error, reported as StreamFailed.
        if (in.peek() == std::char_traits<char>::eof()) {
            status = LUTReadStatus::UnexpectedEnd;
            break;
        }
        if (!std::getline(in, line, separator_)) {
            status = LUTReadStatus::StreamFailed;
            break;
        }
        ++lineNumber;
        while (!line.empty() && isBlank(line.back())) line.pop_back();
        if (!line.empty() && line[0] != '#') return line;
    }
    return {};
}

// Values after the third are ignored. With fewer than three numbers the status is set and the
// returned colour must not be stored.
PixelRGB<float> BaseLUTReader::parseTableRow(const std::string& line) {
    PixelRGB<float> colour{0.0f, 0.0f, 0.0f};
    LineStream row(line);
    if (!(row >> colour.r) || !(row >> colour.g) || !(row >> colour.b)) status = LUTReadStatus::BadTableRow;
    return colour;
}

// Reads keyword lines in any order until a line starts with a number, checks the header as a
// whole, then reads the rows. Each keyword is accepted once: its seen flag sends a repeat on to
// the final else, which reports BadKeyword.
LUTReadStatus LUTCube::read(std::istream& in) {
    beginRead(in, 1.0f);

    bool seenTitle = false, seenMin = false, seenMax = false, seenSize = false;
    int n = 0;
    while (status == LUTReadStatus::Ok) {
        const std::streampos at = in.tellg();
        const std::int32_t before = lineNumber;
        const std::string line = readDataLine(in);
        if (status != LUTReadStatus::Ok) break;
        LineStream fields(line);
        std::string keyword;
        fields >> keyword;
        // A number starts the table.
        if (keyword > "+" && keyword < ":") {
            // The string comparison accepts tokens such as "0.5", "-0.5", ".5" and "+1". This line
            // is already the first row, so it is put back for the row loops to read.
            rewindTo(in, at, before);
            break;
        }
        if (keyword == "TITLE" && !seenTitle) {
            seenTitle = true;
            fields >> std::ws;
            if (fields.get() != '"') {
                status = LUTReadStatus::TitleWithoutQuote;
                break;
            }
            // The title runs up to the closing quote, or to the end of the line when there is
            // none.
            std::getline(fields, title, '"');
        } else if (keyword == "DOMAIN_MIN" && !seenMin) {
            seenMin = true;
            if (!(fields >> domainMin[0] >> domainMin[1] >> domainMin[2])) status = LUTReadStatus::StreamFailed;
        } else if (keyword == "DOMAIN_MAX" && !seenMax) {
            seenMax = true;
            if (!(fields >> domainMax[0] >> domainMax[1] >> domainMax[2])) status = LUTReadStatus::StreamFailed;
        } else if ((keyword == "LUT_1D_SIZE" || keyword == "LUT_3D_SIZE") && !seenSize) {
            seenSize = true;
            const bool threeD = keyword == "LUT_3D_SIZE";
            if (!(fields >> n)) {
                status = LUTReadStatus::StreamFailed;
                break;
            }
            if (n < 2 || n > (threeD ? kMax3DSize : kMax1DSize)) {
                status = LUTReadStatus::SizeOutOfRange;
                break;
            }
            is3D = threeD;
            const std::size_t k = static_cast<std::size_t>(n);
            if (threeD) {
                // The lattice is allocated here, before any row is read; on failure the status is
                // already set and ends the header loop.
                if (!roomForLattice(in, n)) break;
            } else if (flatMode) {
                flatSize = n;
                flatTable.assign(k, {0.0f, 0.0f, 0.0f, 0.0f});
            } else {
                table1D.assign(k, PixelRGB<float>{0.0f, 0.0f, 0.0f});
            }
        } else {
            status = LUTReadStatus::BadKeyword;
        }
    }
    if (status == LUTReadStatus::Ok) {
        // These checks wait until the header is over because size and domain lines may come in any
        // order, and a domain given by only one of its two lines is compared with the default for
        // the other.
        if (!seenSize) {
            status = LUTReadStatus::SizeOutOfRange;
            sizeMissing_ = true;
        } else {
            // The negated comparison rejects equal bounds and NaN as well as reversed ones, none
            // of which can serve as a divisor for normalising.
            for (int c = 0; c < 3; ++c)
                if (!(domainMax[c] > domainMin[c])) status = LUTReadStatus::DomainReversed;
        }
    }
    if (status != LUTReadStatus::Ok) return status;

    if (!is3D) {
        for (int i = 0; i < n && status == LUTReadStatus::Ok; ++i) {
            const std::string line = readDataLine(in);
            if (status != LUTReadStatus::Ok) break;
            const PixelRGB<float> c = parseTableRow(line);
            if (status != LUTReadStatus::Ok) break;
            if (flatMode)
                flatTable[static_cast<std::size_t>(i)] = {c.r, c.g, c.b, 0.0f};
            else
                table1D[static_cast<std::size_t>(i)] = c;
        }
    } else {
        // Rows of this format run with red fastest, the same order write uses.
        readLatticeRows(in, n, true);
    }
    return status;
}

// Writes table1D when it has entries and table3D otherwise, and sets flatSize to the size written.
// A reader whose status is not Ok writes nothing and returns that status.
LUTReadStatus LUTCube::write(std::ostream& out) {
    if (status != LUTReadStatus::Ok) return status;
    if (!title.empty()) out << "TITLE \"" << title << '"' << std::endl;
    out << "# Created by LUTCube" << std::endl;
    out << "DOMAIN_MIN " << domainMin[0] << ' ' << domainMin[1] << ' ' << domainMin[2] << std::endl;
    out << "DOMAIN_MAX " << domainMax[0] << ' ' << domainMax[1] << ' ' << domainMax[2] << std::endl;
    auto row = [&](const PixelRGB<float>& c) { out << c.r << ' ' << c.g << ' ' << c.b << std::endl; };
    if (!table1D.empty()) {
        out << "LUT_1D_SIZE " << table1D.size() << std::endl;
        flatSize = static_cast<std::int32_t>(table1D.size());
        for (std::size_t i = 0; i < table1D.size() && out.good(); ++i) row(table1D[i]);
    } else {
        const std::size_t n = table3D.size();
        out << "LUT_3D_SIZE " << n << std::endl;
        flatSize = static_cast<std::int32_t>(n);
        // Blue is the outer loop and red the inner one, so the rows come out in the order read
        // expects.
        for (std::size_t b = 0; b < n && out.good(); ++b)
            for (std::size_t g = 0; g < n && out.good(); ++g)
                for (std::size_t r = 0; r < n && out.good(); ++r) row(table3D[r][g][b]);
    }
    out.flush();
    // Stream errors stay set, so one test at the end also catches a failure in the header or in a
    // row that cut the loops short.
    return out.good() ? LUTReadStatus::Ok : LUTReadStatus::WriteFailed;
}

namespace {

// The number of integers a mesh line holds: extractions until the line is
// used up or one fails, the failing token counted.
int countMeshValues(const std::string& line) {
    LineStream values(line);
    int count = 0;
    while (values >> std::ws, !values.eof()) {
        int value = 0;
        ++count;
        if (!(values >> value)) break;
    }
    return count;
}

// A letter or any other character outside this set makes it a keyword line, which LUT3DL::read
// inspects for "Mesh" or passes over.
bool isNumberLine(const std::string& line) { return line.find_first_not_of("0123456789 .") == std::string::npos; }

// Used by the formats that have no writer: a successful read still yields NotRead, so a caller
// cannot take the call for a completed write, and an earlier read failure is passed on unchanged.
LUTReadStatus writeNothing(LUTReadStatus status) {
    return status == LUTReadStatus::Ok ? LUTReadStatus::NotRead : status;
}

}  // namespace

// Skips ahead to the first line of numbers, taking size and depth from a "Mesh" line on the way if
// there is one, then decides whether that line of numbers is the mesh or the first row. The
// default maximum of 4095 stands for 12-bit output when no depth is given.
LUTReadStatus LUT3DL::read(std::istream& in) {
    beginRead(in, 4095.0f);
    is3D = true;
    // A "Mesh a b" line gives the size and output depth itself; the line of
    // numbers after it is then the mesh only when it holds that many values,
    // otherwise it is already the first row. Files written with the header
    // often leave the mesh line out: taking their first row (three values)
    // for it would read a 3 x 3 x 3 lattice out of a 33-point table.
    int meshSize = 0;
    std::string line;
    std::streampos at;
    std::int32_t before = 0;
    while (status == LUTReadStatus::Ok) {
        // Position and line number are noted before each line, since the last one read may have to
        // be put back.
        at = in.tellg();
        before = lineNumber;
        line = readDataLine(in);
        if (status != LUTReadStatus::Ok) return status;
        if (isNumberLine(line)) break;
        LineStream fields(line);
        std::string keyword;
        fields >> keyword;
        // Unknown keywords are passed over, and so is any "Mesh" line after the first.
        if (keyword != "Mesh" || meshSize != 0) continue;
        int points = 0, depth = 0;
        if (!(fields >> points >> depth)) return status = LUTReadStatus::StreamFailed;
        // 2^7 + 1 is the largest lattice within 256 points; the depth is that
        // of the output integers.
        if (points < 0 || points > 7 || depth < 1 || depth > 31) return status = LUTReadStatus::SizeOutOfRange;
        // "Mesh 5 12" gives 2^5 + 1 = 33 points and a maximum of 2^12 - 1 = 4095. The shift is
        // done in 64 bits, so a depth of 31 does not overflow.
        meshSize = (1 << points) + 1;
        const float top = static_cast<float>((std::uint64_t{1} << depth) - 1);
        domainMax = {top, top, top};
    }
    int n = meshSize;
    const int values = countMeshValues(line);
    if (meshSize == 0) {
        // Without a header the mesh line itself gives the size: 17 values on it mean a 17 x 17 x
        // 17 lattice.
        n = values;
    } else if (values != meshSize) {
        // The count does not match the header, so the line is a table row; without the rewind the
        // lattice would lose its first entry.
        rewindTo(in, at, before);
    }
    if (n < kMinSize || n > kMax3DSize) return status = LUTReadStatus::SizeOutOfRange;
    if (!roomForLattice(in, n)) return status;
    // In this format blue is fastest, unlike the other lattice formats here.
    readLatticeRows(in, n, false);
    return status;
}

LUTReadStatus LUT3DL::write(std::ostream&) { return writeNothing(status); }

// Takes the input range of each channel from its two-point pre-LUT, then the size line, then the
// rows with red fastest. The ranges become the domain.
LUTReadStatus LUTCSP::read(std::istream& in) {
    beginRead(in, 4095.0f);
    is3D = true;
    // Starts empty, so at least one line is read. Whatever comes before the first line whose first
    // token is "2" is skipped, as that token opens the red pre-LUT.
    std::string line;
    while (status == LUTReadStatus::Ok && firstToken(line) != "2") line = readDataLine(in);
    // One two-point pre-LUT per channel; after blue the next line is the size
    // line whatever it starts with (a 2 x 2 x 2 cube's does with "2").
    for (int c = 0; c < 3 && status == LUTReadStatus::Ok; ++c) {
        LineStream range(readDataLine(in));
        if (status != LUTReadStatus::Ok) break;
        if (!(range >> domainMin[c] >> domainMax[c])) return status = LUTReadStatus::StreamFailed;
        // The pre-LUT's output line is read only to step over it; its values are not used.
        readDataLine(in);
        // This is either the "2" that opens the next channel or the size line. If a channel is not
        // followed by "2", the loop ends there and the remaining channels keep the range 0 to
        // 4095.
        line = readDataLine(in);
        if (status != LUTReadStatus::Ok || c == 2 || firstToken(line) != "2") break;
    }
    if (status != LUTReadStatus::Ok) return status;
    // Outputs are rescaled by 1 / (max - min): an empty or reversed input
    // range would turn every pixel into infinities, NaNs or its negative.
    for (int c = 0; c < 3; ++c)
        if (!(domainMax[c] > domainMin[c])) return status = LUTReadStatus::DomainReversed;
    // Only the first number of the size line is used, and it applies to all three axes.
    LineStream sizes(line);
    int n = 0;
    if (!(sizes >> n)) return status = LUTReadStatus::StreamFailed;
    if (n < kMinSize || n > kMax3DSize) return status = LUTReadStatus::SizeOutOfRange;
    if (!roomForLattice(in, n)) return status;
    readLatticeRows(in, n, true);
    return status;
}

LUTReadStatus LUTCSP::write(std::ostream&) { return writeNothing(status); }

namespace {

// Moves (line, pos) just past the next occurrence of tag, reading further
// lines as needed; false when the input ends first.
template <class NextLine>
bool skipPast(std::string& line, std::size_t& pos, const std::string& tag, NextLine next) {
    // A tag is only found when it lies whole on one line. pos ends just after it, so the next
    // search can go on in the same line.
    for (;;) {
        const std::size_t found = line.find(tag, pos);
        if (found != std::string::npos) {
            pos = found + tag.size();
            return true;
        }
        if (!next(line)) return false;
        pos = 0;
    }
}

// The text from (line, pos) up to the closing tag, joined over lines without
// separators; spread says whether it ran over more than one line.
template <class NextLine>
bool collectUntil(std::string& line, std::size_t& pos, const std::string& close, std::string& text, bool& spread,
                  NextLine next) {
    text.clear();
    spread = false;
    for (;;) {
        const std::size_t found = line.find(close, pos);
        if (found != std::string::npos) {
            text.append(line, pos, found - pos);
            pos = found + close.size();
            return true;
        }
        // No closing tag on this line, so all the rest of it belongs to the text and the search
        // restarts at column 0 of the next line.
        text.append(line, pos, std::string::npos);
        if (!next(line)) return false;
        pos = 0;
        spread = true;
    }
}

void eraseChars(std::string& text, const char* chars) {
    // strchr also matches the terminating zero of chars, so zero characters in the text are
    // removed too.
    text.erase(std::remove_if(text.begin(), text.end(), [chars](char c) { return std::strchr(chars, c) != nullptr; }),
               text.end());
}

// Hexadecimal digits in either case: lower-case digits are as valid as
// upper-case ones, and reading them as anything else would silently corrupt
// the table's floats. Other characters keep the out-of-range value 20.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 20;
}

}  // namespace

// Reads exactly 24 characters, 8 per channel, without a length check; the caller must have made
// sure they are there. "0000803F" gives the bytes 00 00 80 3F, the bits 0x3F800000 and so the
// value 1.0.
PixelRGB<float> LUTLook::decodeHexRGB(const char* digits) const {
    float v[3];
    for (int c = 0; c < 3; ++c) {
        unsigned char bytes[4];
        for (int i = 0; i < 4; ++i) {
            const char* pair = digits + c * 8 + i * 2;
            // "3F" gives 16 * 3 + 15 = 63. The mask keeps the result within a byte when hexValue
            // returned its out-of-range 20.
            bytes[i] = static_cast<unsigned char>((16 * hexValue(pair[0]) + hexValue(pair[1])) & 0xFF);
        }
        // The digits are the float's bytes in memory order, little-endian.
        const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[3]) << 24;
        std::memcpy(&v[c], &bits, sizeof bits);
        // A NaN entry would spread to every colour interpolated from it, so it takes the domain
        // minimum instead.
        if (std::isnan(v[c])) v[c] = domainMin[c];
    }
    return {v[0], v[1], v[2]};
}

// Finds the tags in a fixed order: <LUT>, then <size>, then <data>. line and pos are shared by all
// the searches, so the tags may sit on one line or be spread over many.
LUTReadStatus LUTLook::read(std::istream& in) {
    beginRead(in, 1.0f);
    is3D = true;
    // Lines come through readDataLine, so trailing blanks are already gone and a missing tag ends
    // as UnexpectedEnd in status.
    const auto next = [&](std::string& line) {
        line = readDataLine(in);
        return status == LUTReadStatus::Ok;
    };
    std::string line, text;
    std::size_t pos = 0;
    bool spread = false;
    if (!skipPast(line, pos, "<LUT>", next) || !skipPast(line, pos, "<size>", next) ||
        !collectUntil(line, pos, "</size>", text, spread, next))
        return status;
    // The size may stand in quotes, which would make atoi return 0. Text that is not a number
    // gives 0 too and fails the range check.
    eraseChars(text, "\"");
    const int n = std::atoi(text.c_str());
    if (n < kMinSize || n > kMax3DSize) return status = LUTReadStatus::SizeOutOfRange;
    if (!skipPast(line, pos, "<data>", next) || !collectUntil(line, pos, "</data>", text, spread, next)) return status;
    // Data spread over several lines also loses its indentation; data on a single line loses only
    // its quotes, so a blank there counts as a character in the length check.
    eraseChars(text, spread ? "\"\t\r " : "\"");
    const std::uint64_t entries =
        static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n);
    // 24 digits an entry; one odd digit more is tolerated.
    if (text.size() / 2 != 12 * entries) {
        entryCountWrong_ = true;
        return status = LUTReadStatus::BadTableRow;
    }
    // The digits were counted first, so the table is only allocated for complete data and the
    // pointer below stays inside text.
    allocateLattice(n);
    const char* digits = text.data();
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r, digits += 24) storeEntry(r, g, b, decodeHexRGB(digits));
    return status;
}

LUTReadStatus LUTLook::write(std::ostream&) { return writeNothing(status); }

// Chooses by extension alone without opening the file; null means that no reader handles it.
std::shared_ptr<BaseLUTReader> makeLUTReader(std::string path) {
    const std::string extension = getFileExtension(path);
    if (extension == "cube") return std::make_shared<LUTCube>();
    if (extension == "3dl") return std::make_shared<LUT3DL>();
    if (extension == "csp") return std::make_shared<LUTCSP>();
    if (extension == "look") return std::make_shared<LUTLook>();
    return nullptr;
}

// Gives the bare enumerator name, without the line number or cause that statusText adds. The
// return after the switch serves values outside the enumeration.
const char* lutReadStatusName(LUTReadStatus status) {
    switch (status) {
        case LUTReadStatus::Ok: return "Ok";
        case LUTReadStatus::NotRead: return "NotRead";
        case LUTReadStatus::StreamFailed: return "StreamFailed";
        case LUTReadStatus::WriteFailed: return "WriteFailed";
        case LUTReadStatus::UnexpectedEnd: return "UnexpectedEnd";
        case LUTReadStatus::FirstLineTooLong: return "FirstLineTooLong";
        case LUTReadStatus::BadKeyword: return "BadKeyword";
        case LUTReadStatus::TitleWithoutQuote: return "TitleWithoutQuote";
        case LUTReadStatus::DomainReversed: return "DomainReversed";
        case LUTReadStatus::SizeOutOfRange: return "SizeOutOfRange";
        case LUTReadStatus::BadTableRow: return "BadTableRow";
    }
    return "unknown status";
}

std::shared_ptr<BaseLUTMapper> loadLUT(std::string path) { return loadLUT(path, nullptr); }

// Null means failure, and the reason goes to failure when the caller passed one; on success
// failure is left untouched.
std::shared_ptr<BaseLUTMapper> loadLUT(const std::string& path, std::string* failure) {
    const auto fail = [&](const std::string& why) -> std::shared_ptr<BaseLUTMapper> {
        if (failure) *failure = why;
        return nullptr;
    };
    const auto reader = makeLUTReader(path);
    if (!reader) return fail("no reader for its extension");
    // Binary mode keeps carriage returns visible to the separator detection and makes stream
    // positions plain byte offsets, which the size check subtracts.
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) return fail("it cannot be opened");
    reader->read(in);
    if (reader->status != LUTReadStatus::Ok) return fail(reader->statusText());
    std::shared_ptr<BaseLUTMapper> mapper = takeLUTMapper(*reader);
    if (!mapper) return fail("it holds no table");
    return mapper;
}

// Moves the table out of the reader rather than copying it, so take the mapper once per read. A
// reader in flat mode leaves both nested tables empty and gives null.
std::shared_ptr<BaseLUTMapper> takeLUTMapper(BaseLUTReader& reader) {
    if (reader.status != LUTReadStatus::Ok) return nullptr;
    std::shared_ptr<BaseLUTMapper> mapper;
    if (!reader.table1D.empty()) {
        auto linear = std::make_shared<LinearLUTMapper>();
        linear->size = static_cast<int>(reader.table1D.size());
        linear->entries = std::move(reader.table1D);
        mapper = linear;
    } else if (!reader.table3D.empty()) {
        auto tetrahedral = std::make_shared<TetrahedralLUTMapper>();
        tetrahedral->size = static_cast<int>(reader.table3D.size());
        tetrahedral->table = std::move(reader.table3D);
        mapper = tetrahedral;
    } else {
        return nullptr;
    }
    // The 1-D mapper divides by this range in map; the tetrahedral one returns table values as
    // they are and leaves the domain to its caller.
    mapper->domainMin = reader.domainMin;
    mapper->domainMax = reader.domainMax;
    return mapper;
}

}  // namespace vusk
