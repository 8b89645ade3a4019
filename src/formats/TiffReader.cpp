#include "formats/TiffReader.h"

namespace vusk {

struct TiffReader::Mapping {};

const TiffEntry* TiffIfd::find(std::uint16_t tag) const {
    for (const TiffEntry& e : entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

TiffReader::TiffReader(std::vector<std::uint8_t> bytes) : owned_(std::move(bytes)) {
    data_ = owned_.data();
    size_ = owned_.size();
}

TiffReader TiffReader::fromFile(const std::string&) { throw TiffError("not yet"); }

TiffReader::TiffReader(TiffReader&&) noexcept = default;
TiffReader& TiffReader::operator=(TiffReader&&) noexcept = default;
TiffReader::~TiffReader() = default;

double TiffReader::number(const TiffEntry&, std::uint32_t) const { return 0.0; }
std::vector<double> TiffReader::numbers(const TiffEntry&) const { return {}; }
std::uint32_t TiffReader::unsignedValue(const TiffEntry&, std::uint32_t) const { return 0; }
std::string TiffReader::text(const TiffEntry&) const { return {}; }
std::span<const std::uint8_t> TiffReader::bytes(const TiffEntry&) const { return {}; }
std::uint32_t TiffReader::typeSize(std::uint16_t) { return 0; }

}  // namespace vusk
