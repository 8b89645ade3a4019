// Readers of colour look-up table files, chosen by the file's extension, and
// loadLUT, which turns a file into a LUT mapper. Every reader parses a stream
// into one record: a status, a title, a value range per channel and either a
// 1-D table, a 3-D lattice ([r][g][b]) or, in flat mode, one contiguous array
// of (r, g, b, 0) entries with red fastest for upload to a GPU image.
//
// Bad input never throws: it ends the read with a status other than Ok.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/Types.h"
#include "formats/LUTMapper.h"

namespace vusk {

enum class LUTReadStatus : std::int32_t {
    Ok = 0,
    NotRead = 1,
    StreamFailed = 10,
    WriteFailed = 11,
    UnexpectedEnd = 12,
    FirstLineTooLong = 13,
    BadKeyword = 20,
    TitleWithoutQuote = 21,
    DomainReversed = 22,
    SizeOutOfRange = 23,
    BadTableRow = 24,
};

class BaseLUTReader {
public:
    virtual ~BaseLUTReader() = default;
    // Resets the record, parses the stream; the result equals status.
    virtual LUTReadStatus read(std::istream& in) = 0;
    virtual LUTReadStatus write(std::ostream& out) = 0;

    LUTReadStatus status = LUTReadStatus::NotRead;
    std::string title;
    std::array<float, 3> domainMin{0.0f, 0.0f, 0.0f};
    std::array<float, 3> domainMax{1.0f, 1.0f, 1.0f};
    std::vector<PixelRGB<float>> table1D;
    BaseLUTMapper::Table table3D;
    std::vector<std::array<float, 4>> flatTable;
    // Set by the caller before read to receive flatTable instead of the tables.
    bool flatMode = false;
    bool is3D = true;
    // The lattice size (or 1-D entry count) in flat mode.
    std::int32_t flatSize = 0;
    // The line (from 1, empty and comment lines counted) read last: where a
    // failed read found what it could not take.
    std::int32_t lineNumber = 0;

    // What status means for this read, in a sentence for the user: "the
    // file is empty", "line 3: expected three numbers".
    std::string statusText() const;

protected:
    // Resets the record for a new read with the format's default domain
    // (0..top on every channel) and sniffs the separator.
    void beginRead(std::istream& in, float top);
    // The line separator of the stream ('\n', or '\r' for old files); on a
    // first line of 252 characters or more, FirstLineTooLong.
    void sniffSeparator(std::istream& in);
    // The next line that is neither empty nor a '#' comment, trailing blanks removed.
    std::string readDataLine(std::istream& in);
    // Three floats of a table row; fewer gives BadTableRow.
    PixelRGB<float> parseTableRow(const std::string& line);
    // False, with UnexpectedEnd, when the rest of the stream is too short to
    // hold that many table rows: a tiny file that claims a big lattice is
    // refused before anything is allocated.
    bool roomForRows(std::istream& in, std::uint64_t rows);
    // An n x n x n lattice of black entries (flatTable in flat mode).
    void allocateLattice(int n);
    // Both: the rows fit, then the lattice.
    bool roomForLattice(std::istream& in, int n);
    // Stores entry (r, g, b): table3D[r][g][b], or flatTable at
    // (b * N + g) * N + r, red fastest, the order the GPU upload samples.
    void storeEntry(int r, int g, int b, const PixelRGB<float>& colour);
    // n^3 rows through parseTableRow, red fastest in the file when
    // redFastest is set, blue fastest otherwise.
    void readLatticeRows(std::istream& in, int n, bool redFastest);
    // Back to a position taken before the line numbered line + 1 was read.
    void rewindTo(std::istream& in, std::streampos at, std::int32_t line);

    char separator_ = '\n';
    // The stream held nothing at all (the first line is then "too long").
    bool emptyStream_ = false;
    // SizeOutOfRange because no line gave a size, not because one was wrong.
    bool sizeMissing_ = false;
    // BadTableRow because the data as a whole does not fit the size, not
    // because one row does not hold three numbers.
    bool entryCountWrong_ = false;
};

// ".cube": 1-D (LUT_1D_SIZE 2..65536) and 3-D (LUT_3D_SIZE 2..256) tables
// with TITLE, DOMAIN_MIN and DOMAIN_MAX; the one format that also writes.
class LUTCube : public BaseLUTReader {
public:
    LUTReadStatus read(std::istream& in) override;
    LUTReadStatus write(std::ostream& out) override;
};

// ".3dl": a header (an optional "Mesh a b" line: 2^a + 1 points, b-bit
// output), a mesh line whose value count is the size, then N^3 rows with blue
// fastest; the domain is 0..4095 (0..2^b - 1 with a Mesh line). Reads only.
class LUT3DL : public BaseLUTReader {
public:
    LUTReadStatus read(std::istream& in) override;
    LUTReadStatus write(std::ostream& out) override;
};

// ".csp": up to three two-point pre-LUTs whose input ranges give the domain,
// a size line and N^3 rows with red fastest. Reads only.
class LUTCSP : public BaseLUTReader {
public:
    LUTReadStatus read(std::istream& in) override;
    LUTReadStatus write(std::ostream& out) override;
};

// ".look": an XML file whose <LUT> element holds <size> and <data>, the data
// being 24 hexadecimal digits per entry (three little-endian floats), red
// fastest. Reads only.
class LUTLook : public BaseLUTReader {
public:
    LUTReadStatus read(std::istream& in) override;
    LUTReadStatus write(std::ostream& out) override;

    // Three floats from 24 hex digits, each pair a byte in memory order;
    // a component that decodes to NaN becomes that channel's domainMin.
    PixelRGB<float> decodeHexRGB(const char* digits) const;
};

// The reader for the path's extension ("cube", "3dl", "csp", "look"; any
// case), or null.
std::shared_ptr<BaseLUTReader> makeLUTReader(std::string path);

// The file read into a mapper: a LinearLUTMapper for a 1-D table, a
// TetrahedralLUTMapper for a 3-D one; null for an unknown extension, a file
// that cannot be read or a malformed one.
std::shared_ptr<BaseLUTMapper> loadLUT(std::string path);
// The same; on failure, failure (when given) says why in a few words.
std::shared_ptr<BaseLUTMapper> loadLUT(const std::string& path, std::string* failure);

// The table of a reader read with status Ok moved into a new mapper of its
// kind (the reader's tables are left empty); null for any other status, an
// empty table or flat mode.
std::shared_ptr<BaseLUTMapper> takeLUTMapper(BaseLUTReader& reader);

// The status's name ("Ok", "BadTableRow", ...).
const char* lutReadStatusName(LUTReadStatus status);

}  // namespace vusk
