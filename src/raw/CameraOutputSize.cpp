/*
 * Finds which rectangle of a decoded raw image is the picture the camera itself would deliver.
 * lookupCameraOutputRect reads size, turn, make and model from an opened LibRaw processor and
 * hands them to findCameraOutputRect, which takes the output size from the Olympus frame or from
 * the built-in table. centeredOutputRect then turns that size if needed, checks that it fits and
 * centres it. An unknown camera and a size that does not fit both end in a rectangle of zeros, so
 * a caller has to test for that before cropping. The constant table is the only state kept between
 * calls.
 */
#include "raw/CameraOutputSize.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <libraw/libraw.h>

namespace vusk {

namespace {

// One camera and its output size in pixels. The size is that of the unturned picture;
// centeredOutputRect exchanges the sides for a quarter turn, so a portrait shot needs no row of
// its own.
struct CameraOutputSize {
    // Compared whole and with case against LibRaw's make, so a new row must spell it exactly as
    // LibRaw reports it. As a std::string, == with a C string compares the characters and not two
    // addresses.
    std::string maker;
    // Matched character by character, spaces included: "EOS 1D Mark II  N" has two spaces before
    // the N, and collapsing them would make it a different key.
    std::string model;
    std::uint64_t width;
    std::uint64_t height;
};

// Built on first use; the search takes the first matching row. "Sony"
// "DSC-RX100M2" is kept as the cameras' list states it (taller than wide), so
// it fits no decoded image and that camera falls back to LibRaw's size.
const std::vector<CameraOutputSize>& cameraOutputSizes() {
    // A local static is initialised once even when several threads arrive together, and the vector
    // is const afterwards, so searches may run side by side without a lock. Since names are
    // compared whole, "EOS 5D" does not catch "EOS 5D Mark II"; the order of rows would matter
    // only if the same maker and model were entered twice, and the later row would then never be
    // reached.
    static const std::vector<CameraOutputSize> table{
        // Canon
        {"Canon", "EOS 500D", 4752, 3168},
        {"Canon", "EOS 50D", 4752, 3168},
        {"Canon", "EOS 550D", 5184, 3456},
        {"Canon", "EOS 5D", 4368, 2912},
        {"Canon", "EOS M", 5184, 3456},
        {"Canon", "EOS 5D Mark II", 5616, 3744},
        {"Canon", "EOS 5D Mark III", 5760, 3840},
        {"Canon", "EOS 5D Mark IV", 6720, 4480},
        {"Canon", "EOS 5DS", 8688, 5792},
        {"Canon", "EOS 60D", 5184, 3456},
        {"Canon", "EOS 6D", 5472, 3648},
        {"Canon", "EOS 70D", 5472, 3648},
        {"Canon", "EOS 760D", 6000, 4000},
        {"Canon", "EOS 77D", 6000, 4000},
        {"Canon", "EOS 7D", 5184, 3456},
        {"Canon", "EOS 7D Mark II", 5472, 3648},
        {"Canon", "EOS 600D", 5184, 3456},
        {"Canon", "EOS M10", 5184, 3456},
        {"Canon", "EOS-1D X", 5184, 3456},
        {"Canon", "EOS-1D X Mark II", 5472, 3648},
        {"Canon", "PowerShot G3", 2272, 1704},
        {"Canon", "PowerShot G3 X", 5472, 3648},
        {"Canon", "PowerShot G5 X", 5472, 3648},
        {"Canon", "PowerShot G7 X Mark II", 5472, 3648},
        {"Canon", "PowerShot SX50 HS", 4000, 3000},
        {"Canon", "PowerShot SX60 HS", 4608, 3456},
        {"Canon", "EOS 400D", 3888, 2592},
        {"Canon", "EOS 1000D", 3888, 2592},
        {"Canon", "EOS 10D", 3072, 2048},
        {"Canon", "EOS 1100D", 4272, 2848},
        {"Canon", "EOS 1300D", 5184, 3456},
        {"Canon", "EOS 1D Mark II", 3504, 2336},
        {"Canon", "EOS 1D Mark II  N", 3504, 2336},
        {"Canon", "EOS 1D Mark III", 3888, 2592},
        {"Canon", "EOS 1D Mark IV", 4896, 3264},
        {"Canon", "EOS 1Ds", 4064, 2704},
        {"Canon", "EOS 1Ds Mark II", 4992, 3328},
        {"Canon", "EOS 1Ds Mark III", 5616, 3744},
        {"Canon", "EOS 200D", 6000, 4000},
        {"Canon", "EOS 20D", 3504, 2336},
        {"Canon", "EOS 300D", 3072, 2048},
        {"Canon", "EOS 30D", 3504, 2336},
        {"Canon", "EOS 350D", 3456, 2304},
        {"Canon", "EOS 40D", 3888, 2592},
        {"Canon", "EOS 450D", 4272, 2848},
        {"Canon", "EOS 6D Mark II", 6240, 4160},
        {"Canon", "EOS 700D", 5184, 3456},
        {"Canon", "EOS 800D", 6000, 4000},
        {"Canon", "EOS 80D", 6000, 4000},
        {"Canon", "PowerShot A3200 IS", 4416, 3296},
        {"Canon", "EOS D30", 2160, 1440},
        {"Canon", "EOS D60", 3072, 2048},
        {"Canon", "PowerShot G1", 2048, 1536},
        {"Canon", "PowerShot G10", 4416, 3312},
        {"Canon", "PowerShot G11", 3648, 2736},
        {"Canon", "PowerShot G12", 3648, 2736},
        {"Canon", "PowerShot G1 X", 4352, 3264},
        {"Canon", "PowerShot G1 X Mark III", 6000, 4000},
        {"Canon", "PowerShot G2", 2272, 1704},
        {"Canon", "PowerShot G5", 2592, 1944},
        {"Canon", "PowerShot G6", 3072, 2304},
        {"Canon", "PowerShot G9", 4000, 3000},
        {"Canon", "PowerShot G9 X Mark II", 5472, 3648},
        {"Canon", "EOS M100", 6000, 4000},
        {"Canon", "EOS M5", 6000, 4000},
        {"Canon", "EOS M6", 6000, 4000},
        {"Canon", "PowerShot Pro1", 3264, 2448},
        {"Canon", "PowerShot Pro70", 1536, 1024},
        {"Canon", "PowerShot S120", 4000, 3000},
        {"Canon", "PowerShot S30", 2048, 1536},
        {"Canon", "PowerShot S40", 2272, 1704},
        {"Canon", "PowerShot S45", 2272, 1704},
        {"Canon", "PowerShot S50", 2592, 1944},
        {"Canon", "PowerShot S60", 2592, 1944},
        {"Canon", "PowerShot S70", 3072, 2304},
        {"Canon", "PowerShot SX100 IS", 3336, 2480},
        {"Canon", "PowerShot SD450", 2672, 1968},
        {"Canon", "PowerShot SX1 IS", 3648, 2736},
        {"Canon", "PowerShot SX260 HS", 4176, 3060},
        // Fujifilm
        {"Fujifilm", "S2Pro", 3036, 2030},
        {"Fujifilm", "X-A1", 4896, 3264},
        {"Fujifilm", "X-E2", 4896, 3264},
        {"Fujifilm", "X-Pro1", 4896, 3264},
        {"Fujifilm", "X-Pro2", 6000, 4000},
        {"Fujifilm", "X-T1", 4896, 3264},
        {"Fujifilm", "X-T10", 4896, 3264},
        {"Fujifilm", "X-T2", 6000, 4000},
        {"Fujifilm", "X100S", 4896, 3264},
        {"Fujifilm", "X20", 4000, 3000},
        {"Fujifilm", "X70", 4896, 3264},
        {"Fujifilm", "XQ1", 4000, 3000},
        {"Fujifilm", "XQ2", 4000, 3000},
        {"Fujifilm", "GFX 50S", 8256, 6192},
        {"Fujifilm", "X-M1", 4896, 3264},
        {"Fujifilm", "X-E1", 4896, 3264},
        {"Fujifilm", "X30", 4000, 3000},
        {"Fujifilm", "X-T20", 6000, 4000},
        {"Fujifilm", "S1", 4608, 3456},
        {"Fujifilm", "X-H1", 6000, 4000},
        {"Fujifilm", "FinePix E550", 4048, 3040},
        {"Fujifilm", "FinePix E900", 3488, 2616},
        {"Fujifilm", "FinePix F700", 2832, 2128},
        {"Fujifilm", "HS10 HS11", 3648, 2736},
        {"Fujifilm", "FinePix S200EXR", 4000, 3000},
        {"Fujifilm", "FinePix F900EXR", 4608, 3456},
        {"Fujifilm", "FinePix X10", 2816, 2116},
        {"Fujifilm", "FinePix S2Pro", 4256, 2848},
        {"Fujifilm", "FinePix S3Pro", 4256, 2848},
        {"Fujifilm", "FinePix S5000", 2816, 2120},
        {"Fujifilm", "S5600", 2592, 1944},
        {"Fujifilm", "FinePix S5Pro", 4256, 2848},
        {"Fujifilm", "S6500fd", 2848, 2136},
        {"Fujifilm", "S9500", 3488, 2616},
        {"Fujifilm", "X-A2", 4896, 3264},
        {"Fujifilm", "X-E2S", 4896, 3264},
        {"Fujifilm", "XF1", 4000, 3000},
        {"Fujifilm", "X-S1", 4000, 3000},
        {"Fujifilm", "FinePix X100", 4288, 2848},
        {"Fujifilm", "X100T", 4896, 3264},
        // Kodak
        {"Kodak", "DCS Pro SLR/n", 4500, 3000},
        // Leica
        {"Leica", "D-LUX 5", 3648, 2736},
        {"Leica", "DIGILUX 2", 2560, 1920},
        {"Leica", "M8", 3916, 2634},
        {"Leica", "M9", 5212, 3468},
        {"Leica", "X VARIO (Typ 107)", 4928, 3264},
        // Panasonic
        {"Panasonic", "DMC-FZ1000", 5472, 3648},
        {"Panasonic", "DMC-FZ200", 4000, 3000},
        {"Panasonic", "DMC-G1", 4000, 3000},
        {"Panasonic", "DMC-G80", 4592, 3448},
        {"Panasonic", "DMC-GH4", 4608, 3456},
        {"Panasonic", "DMC-GX7", 4592, 3448},
        {"Panasonic", "DMC-GX8", 5184, 3888},
        {"Panasonic", "DMC-GX80", 4592, 3448},
        {"Panasonic", "DMC-GX85", 4592, 3448},
        {"Panasonic", "DMC-LF1", 4000, 3000},
        {"Panasonic", "DMC-LX100", 4112, 3088},
        {"Panasonic", "DMC-LX15", 5472, 3648},
        {"Panasonic", "DMC-LX3", 3968, 2232},
        {"Panasonic", "DMC-TZ100", 5472, 3648},
        {"Panasonic", "DMC-TZ60", 4896, 3672},
        {"Panasonic", "DMC-TZ61", 4896, 3672},
        {"Panasonic", "DMC-TZ70", 4000, 3000},
        {"Panasonic", "DMC-TZ80", 4896, 3672},
        {"Panasonic", "DMC-ZS100", 5472, 3648},
        {"Panasonic", "DMC-ZS60", 4896, 3672},
        {"Panasonic", "DMC-FZ18", 3264, 2448},
        {"Panasonic", "DMC-FZ28", 3648, 2736},
        {"Panasonic", "DMC-FZ30", 3264, 2448},
        {"Panasonic", "DMC-FZ50", 3648, 2736},
        {"Panasonic", "DMC-FZ8", 3072, 2304},
        {"Panasonic", "DC-GH5", 5184, 3888},
        {"Panasonic", "DC-FZ82", 4896, 3672},
        {"Panasonic", "DC-TZ90", 5184, 3888},
        {"Panasonic", "DMC-L10", 3648, 2736},
        {"Panasonic", "DMC-LX2", 4224, 2376},
        {"Panasonic", "DMC-G3", 4592, 3448},
        {"Panasonic", "DMC-GF1", 4000, 3000},
        {"Panasonic", "DMC-LX5", 3648, 2736},
        {"Panasonic", "DMC-GH2", 4608, 3456},
        {"Panasonic", "DMC-LX7", 3648, 2352},
        {"Panasonic", "DMC-LX1", 3840, 2160},
        {"Panasonic", "DMC-L1", 3136, 2352},
        // Sony
        {"Sony", "DSC-F828", 3272, 2444},
        {"Sony", "DSC-R1", 3888, 2592},
        {"Sony", "DSC-RX1", 6000, 4000},
        {"Sony", "DSC-RX100M3", 5472, 3648},
        {"Sony", "DSLR-A350", 4592, 3056},
        {"Sony", "DSLR-A700", 4272, 2848},
        {"Sony", "DSLR-A900", 6048, 4032},
        {"Sony", "DSLR-A100", 3872, 2592},
        {"Sony", "DSLR-A200", 3872, 2592},
        {"Sony", "DSLR-A300", 3872, 2592},
        {"Sony", "DSLR-A330", 3872, 2592},
        {"Sony", "SLT-A35", 4912, 3264},
        {"Sony", "DSLR-A550", 4592, 3056},
        {"Sony", "ILCE-6300", 6000, 4000},
        {"Sony", "SLT-A65V", 6000, 4000},
        {"Sony", "ILCA-68", 6000, 4000},
        {"Sony", "SLT-A77V", 6000, 4000},
        {"Sony", "ILCE-9", 6000, 4000},
        {"Sony", "SLT-A99V", 6000, 4000},
        {"Sony", "ILCA-77M2", 6000, 4000},
        {"Sony", "NEX-5R", 4912, 3264},
        {"Sony", "NEX-3", 4592, 3056},
        {"Sony", "DSC-RX0", 4800, 3200},
        {"Sony", "DSC-RX10M3", 5472, 3648},
        {"Sony", "DSC-RX100", 5472, 3648},
        {"Sony", "DSC-RX100M2", 3648, 5472},
        {"Sony", "DSC-RX100M5", 5472, 3648},
        {"Sony", "DSC-RX10M4", 5472, 3648},
        {"Sony", "DSC-RX1RM2", 7952, 5304},
        {"Sony", "DSLR-A850", 6048, 4032},
        {"Sony", "SLT-A55V", 4912, 3264},
        {"Sony", "ILCE-6000", 6000, 4000},
        {"Sony", "ILCE-7M2", 6000, 4000},
        {"Sony", "ILCE-7R", 7360, 4912},
        {"Sony", "ILCE-7RM2", 7952, 5304},
        {"Sony", "NEX-5N", 4912, 3264},
        // Minolta
        {"Minolta", "DYNAX 7D", 3008, 2000},
        // Olympus
        {"Olympus", "C5050Z", 2560, 1920},
        {"Olympus", "C5060WZ", 2592, 1944},
        {"Olympus", "E-1", 2560, 1920},
        {"Olympus", "E-450", 3648, 2736},
        {"Olympus", "E-M1", 4608, 3456},
        {"Olympus", "E-M10", 4608, 3456},
        {"Olympus", "E-M10MarkII", 4608, 3456},
        {"Olympus", "E-M5", 4608, 3456},
        {"Olympus", "E-M5MarkII", 4608, 3456},
        {"Olympus", "E-P1", 4032, 3024},
        {"Olympus", "E-P3", 4032, 3024},
        {"Olympus", "PEN-F", 5184, 3888},
        // DJI
        {"DJI", "FC220", 3992, 2992},
        {"DJI", "FC300X", 3992, 2242},
        // Hasselblad
        {"Hasselblad", "CFV", 4080, 4080},
        {"Hasselblad", "CW/ELX/ELD", 5440, 4080},
        {"Hasselblad", "H5D-50c", 8272, 6200},
        {"Hasselblad", "X1D", 8272, 6200},
        {"Hasselblad", "X1D-50c", 8272, 6200},
        // Nikon
        {"Nikon", "COOLPIX B700", 5184, 3888},
        {"Nikon", "COOLPIX P6000", 4224, 3168},
        {"Nikon", "COOLPIX P7000", 3648, 2736},
        {"Nikon", "COOLPIX P7100", 3648, 2736},
        {"Nikon", "COOLPIX P7700", 4000, 3000},
        {"Nikon", "D1X", 4011, 2613},
        {"Nikon", "D1", 2000, 1312},
        {"Nikon", "D2Xs", 4288, 2848},
        {"Nikon", "D2X", 4288, 2848},
        {"Nikon", "D2H", 2464, 1632},
        {"Nikon", "D3", 4256, 2832},
        {"Nikon", "D40", 3008, 2000},
        {"Nikon", "D50", 3008, 2000},
        {"Nikon", "D60", 3872, 2592},
        {"Nikon", "D70", 3008, 2000},
        {"Nikon", "D70s", 3008, 2000},
        {"Nikon", "D80", 3872, 2592},
        {"Nikon", "D100", 3008, 2000},
        {"Nikon", "D200", 3872, 2592},
        {"Nikon", "D300", 4288, 2848},
        {"Nikon", "D300S", 4288, 2848},
        {"Nikon", "D3S", 4256, 2832},
        {"Nikon", "D3X", 6048, 4032},
        {"Nikon", "D4", 4928, 3280},
        {"Nikon", "D4S", 4928, 3280},
        {"Nikon", "D5", 5568, 3712},
        {"Nikon", "D500", 5568, 3712},
        {"Nikon", "D3100", 4608, 3072},
        {"Nikon", "D3200", 6016, 4000},
        {"Nikon", "D5000", 4288, 2848},
        {"Nikon", "D5100", 4928, 3264},
        {"Nikon", "D5200", 6000, 4000},
        {"Nikon", "D5300", 6000, 4000},
        {"Nikon", "D610", 6016, 4016},
        {"Nikon", "D700", 4256, 2832},
        {"Nikon", "D7000", 4928, 3264},
        {"Nikon", "D7100", 6000, 4000},
        {"Nikon", "D7500", 5568, 3712},
        {"Nikon", "D750", 6016, 4016},
        {"Nikon", "D800", 7360, 4912},
        {"Nikon", "D850", 8256, 5504},
        {"Nikon", "D90", 4288, 2848},
        {"Nikon", "D800E", 7360, 4912},
        {"Nikon", "ds 200", 6000, 4000},
        {"Nikon", "E5400", 2592, 1944},
        {"Nikon", "E5700", 2560, 1920},
        // Pentax
        {"Pentax", "GR", 4928, 3264},
        {"Pentax", "K-3", 6016, 4000},
        {"Pentax", "K-5 II s", 4928, 3264},
        {"Pentax", "K-7", 4672, 3104},
        {"Pentax", "K10D", 3872, 2592},
        // Epson
        {"Epson", "R-D1", 3008, 2000},
        // Apple
        {"Apple", "iPhone", 4032, 3024},
        {"Apple", "iPhone 7", 4032, 3024},
        // DxO
        {"DxO", "ONE", 5540, 3688},
        // Leaf
        {"Leaf", "Credo 80", 10328, 7760},
    };
    return table;
}

}  // namespace

// The image size must already be in the orientation of the shown picture, since only the output
// size is exchanged here. An output of 5616 x 3744 in a 5640 x 3752 image starts at left 2820 -
// 2808 = 12 and top 1876 - 1872 = 4.
_Rect<int> centeredOutputRect(std::uint64_t outWidth, std::uint64_t outHeight, std::uint64_t width,
                              std::uint64_t height, bool swapped) {
    // Must come before the fit test: 5616 x 3744 turned becomes 3744 x 5616 and fits a 3752 x 5640
    // image, while the unturned size would be refused for its width.
    if (swapped) std::swap(outWidth, outHeight);
    // This also guards the unsigned subtractions below, where an output larger than the image
    // would wrap to a huge offset instead of going negative. One side too large is enough to give
    // up; the output is not cut down to fit. An equal size passes and gets offset 0.
    if (outWidth > width || outHeight > height) return {};
    // Halving each side before subtracting keeps the rectangle inside the image for odd sizes too.
    // An output 4011 wide in an image 4020 wide starts at 2010 - 2005 = 5 and ends at 4016; in an
    // image 4012 wide it starts at 2006 - 2005 = 1 and ends exactly at 4012.
    const std::uint64_t x = width / 2 - outWidth / 2, y = height / 2 - outHeight / 2;
    // The order is left, top, width, height. The casts are spelled out because narrowing inside
    // braces does not compile; they keep the values as long as the image sides fit an int.
    return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(outWidth), static_cast<int>(outHeight)};
}

// Width and height must be turned already when `swapped` is set, while the Olympus frame and the
// table rows are taken as unturned. The first source that gives a size decides: if that size does
// not fit, the result is empty and no other source is tried.
_Rect<int> findCameraOutputRect(const char* make, const char* model, const libraw_raw_inset_crop_t& olympusFrame,
                                std::uint64_t width, std::uint64_t height, bool swapped) {
    // Needed before the comparisons below, since strcmp and comparing a std::string with a C
    // string are both undefined for a null pointer. LibRaw's own make and model are arrays inside
    // its data, so this concerns direct callers.
    if (make == nullptr || model == nullptr) return {};
    // Only the frame's size is used; its offsets are ignored and the picture is centred like one
    // from the table. The model plays no part, so an Olympus camera without a row works too. With
    // either side 0 the frame counts as not set and the search goes on to the table's Olympus
    // rows.
    if (std::strcmp(make, "Olympus") == 0 && olympusFrame.cwidth != 0 && olympusFrame.cheight != 0)
        return centeredOutputRect(olympusFrame.cwidth, olympusFrame.cheight, width, height, swapped);
    for (const CameraOutputSize& row : cameraOutputSizes()) {
        if (row.maker == make && row.model == model)
            return centeredOutputRect(row.width, row.height, width, height, swapped);
    }
    // No row names this camera. The result equals that of an output that did not fit, so a caller
    // cannot tell the two cases apart.
    return {};
}

// The processor must have opened a file, for only then are its sizes, make and model filled in.
// Nothing is decoded or changed here.
_Rect<int> lookupCameraOutputRect(const LibRaw& processor) {
    const libraw_image_sizes_t& sizes = processor.imgdata.sizes;
    std::uint64_t width = sizes.width, height = sizes.height;
    // In LibRaw's flip codes 5 and 6 are the quarter turns, while 0 and 3 (a half turn) leave the
    // sides as they are. The direction of the turn does not matter to a centred rectangle.
    const bool swapped = sizes.flip == 5 || sizes.flip == 6;
    // This exchange and the one in centeredOutputRect belong together; with only one of them a
    // long side would be compared with a short one. For a Canon "EOS 5D Mark II" with flip 6 and a
    // decoded size of, say, 5640 x 3752, the image becomes 3752 x 5640 here, the row's size
    // becomes 3744 x 5616 there, and the result is {4, 12, 3744, 5616}.
    if (swapped) std::swap(width, height);
    return findCameraOutputRect(processor.imgdata.idata.make, processor.imgdata.idata.model, sizes.raw_inset_crop,
                                width, height, swapped);
}

}  // namespace vusk
