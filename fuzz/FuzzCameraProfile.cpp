// The camera-profile readers on any bytes: the first byte picks the form (a
// ".dcp" file, a chunk file, a packed profile file or a DNG's embedded
// profile), the rest is the file. A profile that reads becomes a colour
// model at D50, whose documented error is a singular matrix.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzFile.h"
#include "formats/TiffReader.h"
#include "profiles/DCPData.h"
#include "profiles/DngCameraProfile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vusk::fuzz::runOnOneCoreQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const vusk::fuzz::InputFile files[] = {vusk::fuzz::InputFile("fuzz.dcp"), vusk::fuzz::InputFile("fuzz.ydcp"),
                                                  vusk::fuzz::InputFile("fuzz.fpycp"),
                                                  vusk::fuzz::InputFile("fuzz.dng")};
    const vusk::fuzz::InputFile& file = files[data[0] & 3];
    const std::string& path = file.write(data + 1, size - 1);
    auto profile = std::make_shared<vusk::DCPData::profile_t>();
    if ((data[0] & 3) == 3) {
        try {
            profile = vusk::readDngCameraProfile(path);
        } catch (const vusk::TiffError&) {
            profile = nullptr;
        }
    } else if (!vusk::DCPData::loadProfile(*profile, path)) {
        profile = nullptr;
    }
    if (!profile || profile->colorMatrix1.isEmpty()) return 0;
    try {
        vusk::DCPData model(profile);
        model.setWhiteXY(0.3127f, 0.329f);
    } catch (const vusk::DngMatrixError&) {
    }
    return 0;
}
