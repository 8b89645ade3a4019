#include <gtest/gtest.h>

#include <cstring>

#include <libraw/libraw.h>

#include "raw/CameraOutputSize.h"

namespace vusk {
namespace {

TEST(CameraOutputSize, TableSearchCentresTheCameraOutput) {
    struct Case {
        const char* make;
        const char* model;
        std::uint64_t width, height;
        bool swapped;
        _Rect<int> expected;
    };
    const Case cases[] = {
        {"Canon", "EOS 500D", 4770, 3178, false, {9, 5, 4752, 3168}},
        // Turned by a quarter: the caller passes the turned size and the flag.
        {"Canon", "EOS 500D", 3178, 4770, true, {5, 9, 3168, 4752}},
        {"Canon", "EOS 500D", 4750, 3178, false, {}},  // cropped raw: the output does not fit
        {"canon", "EOS 500D", 4770, 3178, false, {}},  // makers compare exactly
        {"Canon", "EOS 500", 4770, 3178, false, {}},   // whole strings, no prefix match
        {"Fujifilm", "FinePix X10", 2816, 2116, false, {0, 0, 2816, 2116}},
        {"Canon", "EOS 1D Mark II  N", 3600, 2400, false, {48, 32, 3504, 2336}},
        {"Leaf", "Credo 80", 10400, 7800, false, {36, 20, 10328, 7760}},  // last row of the table
        // Kept as listed (taller than wide): fits no landscape image.
        {"Sony", "DSC-RX100M2", 5500, 3700, false, {}},
        {"Olympus", "E-M1", 4640, 3472, false, {16, 8, 4608, 3456}},
    };
    const libraw_raw_inset_crop_t noFrame{};
    for (const Case& c : cases) {
        EXPECT_EQ(findCameraOutputRect(c.make, c.model, noFrame, c.width, c.height, c.swapped), c.expected)
            << c.make << " " << c.model << " " << c.width << "x" << c.height;
    }
}

TEST(CameraOutputSize, OlympusFrameWinsOverTheTable) {
    libraw_raw_inset_crop_t frame{};
    frame.cwidth = 4608;
    frame.cheight = 3456;
    // The table says 2560 x 1920 for the E-1; the file's own frame decides.
    EXPECT_EQ(findCameraOutputRect("Olympus", "E-1", frame, 4640, 3472, false), (_Rect<int>{16, 8, 4608, 3456}));
    EXPECT_EQ(findCameraOutputRect("Olympus", "E-1", frame, 3472, 4640, true), (_Rect<int>{8, 16, 3456, 4608}));
    // A frame with no height is no frame: the table answers.
    frame.cheight = 0;
    EXPECT_EQ(findCameraOutputRect("Olympus", "E-1", frame, 2600, 1940, false), (_Rect<int>{20, 10, 2560, 1920}));
    // Only Olympus files state their frame this way.
    frame.cheight = 3456;
    EXPECT_EQ(findCameraOutputRect("Canon", "EOS 500D", frame, 4770, 3178, false), (_Rect<int>{9, 5, 4752, 3168}));
}

TEST(CameraOutputSize, CentringHalvesEachSideSeparately) {
    // 4771/2 - 4752/2 = 2385 - 2376: the halves are truncated one by one.
    EXPECT_EQ(centeredOutputRect(4752, 3168, 4771, 3179, false), (_Rect<int>{9, 5, 4752, 3168}));
    EXPECT_EQ(centeredOutputRect(101, 51, 100, 200, false), (_Rect<int>{}));
    EXPECT_EQ(centeredOutputRect(51, 101, 100, 200, true), (_Rect<int>{}));
}

TEST(CameraOutputSize, LookupTurnsTheDecodedSizeForQuarterFlips) {
    LibRaw processor;
    std::strcpy(processor.imgdata.idata.make, "Canon");
    std::strcpy(processor.imgdata.idata.model, "EOS 500D");
    processor.imgdata.sizes.width = 4770;
    processor.imgdata.sizes.height = 3178;
    struct Case {
        int flip;
        _Rect<int> expected;
    };
    for (const Case& c : {Case{0, {9, 5, 4752, 3168}}, Case{3, {9, 5, 4752, 3168}}, Case{5, {5, 9, 3168, 4752}},
                          Case{6, {5, 9, 3168, 4752}}}) {
        processor.imgdata.sizes.flip = c.flip;
        EXPECT_EQ(lookupCameraOutputRect(processor), c.expected) << "flip " << c.flip;
    }
}

}  // namespace
}  // namespace vusk
