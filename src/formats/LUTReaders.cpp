#include "formats/LUTReaders.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "core/FileUtils.h"

namespace vusk {

namespace {

constexpr int kMaxFirstLine = 252;
constexpr int kMax1DSize = 65536;
constexpr int kMax3DSize = 256;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

void BaseLUTReader::sniffSeparator(std::istream& in) {
    separator_ = '\n';
    bool found = false;
    for (int count = 0; count < kMaxFirstLine && in; ++count) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof()) break;
        if (c == '\n') {
            found = true;
            break;
        }
        if (c == '\r') {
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

std::string BaseLUTReader::readDataLine(std::istream& in) {
    std::string line;
    while (status == LUTReadStatus::Ok) {
        if (in.peek() == std::char_traits<char>::eof()) {
            status = LUTReadStatus::UnexpectedEnd;
            break;
        }
        if (!std::getline(in, line, separator_)) {
            status = LUTReadStatus::StreamFailed;
            break;
        }
        while (!line.empty() && isBlank(line.back())) line.pop_back();
        if (!line.empty() && line[0] != '#') return line;
    }
    return {};
}

PixelRGB<float> BaseLUTReader::parseTableRow(const std::string& line) {
    PixelRGB<float> colour{0.0f, 0.0f, 0.0f};
    std::istringstream row(line);
    if (!(row >> colour.r) || !(row >> colour.g) || !(row >> colour.b)) status = LUTReadStatus::BadTableRow;
    return colour;
}

LUTReadStatus LUTCube::read(std::istream& in) {
    status = LUTReadStatus::Ok;
    title.clear();
    domainMin = {0.0f, 0.0f, 0.0f};
    domainMax = {1.0f, 1.0f, 1.0f};
    table1D.clear();
    table3D.clear();
    flatTable.clear();
    sniffSeparator(in);

    bool seenTitle = false, seenMin = false, seenMax = false, seenSize = false;
    int n = 0;
    while (status == LUTReadStatus::Ok) {
        const std::streampos at = in.tellg();
        const std::string line = readDataLine(in);
        if (status != LUTReadStatus::Ok) break;
        std::istringstream fields(line);
        std::string keyword;
        fields >> keyword;
        // A number starts the table.
        if (keyword > "+" && keyword < ":") {
            in.clear();
            in.seekg(at);
            break;
        }
        if (keyword == "TITLE" && !seenTitle) {
            seenTitle = true;
            fields >> std::ws;
            if (fields.get() != '"') {
                status = LUTReadStatus::TitleWithoutQuote;
                break;
            }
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
            if (flatMode) {
                flatSize = n;
                flatTable.assign(threeD ? k * k * k : k, {0.0f, 0.0f, 0.0f, 0.0f});
            } else if (threeD) {
                table3D.assign(k, std::vector<std::vector<PixelRGB<float>>>(k, std::vector<PixelRGB<float>>(k)));
            } else {
                table1D.assign(k, PixelRGB<float>{0.0f, 0.0f, 0.0f});
            }
        } else {
            status = LUTReadStatus::BadKeyword;
        }
    }
    if (status == LUTReadStatus::Ok) {
        if (!seenSize) {
            status = LUTReadStatus::SizeOutOfRange;
        } else {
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
        for (int b = 0; b < n && status == LUTReadStatus::Ok; ++b)
            for (int g = 0; g < n && status == LUTReadStatus::Ok; ++g)
                for (int r = 0; r < n && status == LUTReadStatus::Ok; ++r) {
                    const std::string line = readDataLine(in);
                    if (status != LUTReadStatus::Ok) break;
                    const PixelRGB<float> c = parseTableRow(line);
                    if (status != LUTReadStatus::Ok) break;
                    if (flatMode)
                        flatTable[(static_cast<std::size_t>(b) * n + g) * n + r] = {c.r, c.g, c.b, 0.0f};
                    else
                        table3D[r][g][b] = c;
                }
    }
    return status;
}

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
        for (std::size_t b = 0; b < n && out.good(); ++b)
            for (std::size_t g = 0; g < n && out.good(); ++g)
                for (std::size_t r = 0; r < n && out.good(); ++r) row(table3D[r][g][b]);
    }
    out.flush();
    return out.good() ? LUTReadStatus::Ok : LUTReadStatus::WriteFailed;
}

std::shared_ptr<BaseLUTReader> makeLUTReader(std::string path) {
    const std::string extension = getFileExtension(path);
    if (extension == "cube") return std::make_shared<LUTCube>();
    return nullptr;
}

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

std::shared_ptr<BaseLUTMapper> loadLUT(const std::string& path, std::string* failure) {
    const auto fail = [&](const std::string& why) -> std::shared_ptr<BaseLUTMapper> {
        if (failure) *failure = why;
        return nullptr;
    };
    const auto reader = makeLUTReader(path);
    if (!reader) return fail("no reader for its extension");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("it cannot be opened");
    reader->read(in);
    if (reader->status != LUTReadStatus::Ok) return fail(lutReadStatusName(reader->status));
    std::shared_ptr<BaseLUTMapper> mapper;
    if (!reader->table1D.empty()) {
        auto linear = std::make_shared<LinearLUTMapper>();
        linear->size = static_cast<int>(reader->table1D.size());
        linear->entries = std::move(reader->table1D);
        mapper = linear;
    } else if (!reader->table3D.empty()) {
        auto tetrahedral = std::make_shared<TetrahedralLUTMapper>();
        tetrahedral->size = static_cast<int>(reader->table3D.size());
        tetrahedral->table = std::move(reader->table3D);
        mapper = tetrahedral;
    } else {
        return fail("it holds no table");
    }
    mapper->domainMin = reader->domainMin;
    mapper->domainMax = reader->domainMax;
    return mapper;
}

}  // namespace vusk
