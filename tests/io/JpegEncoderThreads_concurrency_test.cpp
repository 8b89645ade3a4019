// The encoder's transform and coding run in pieces on several threads while
// the filling side keeps handing bands over: whatever the threads and the
// order the pieces finish in, the file is the one libjpeg writes alone.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "common/TestUtil.h"
#include "io/JpegFixtures.h"
#include "io/JpegStream.h"

using namespace vusk;

TEST(JpegEncoderThreadsConcurrencyTest, PiecesOnAnyThreadsGiveLibjpegsFile) {
    test::TempDir dir;
    struct Case {
        int threads, width, height, bandRows;
        bool optimize;
    };
    for (const Case& c : {Case{1, 700, 90, 16, true}, Case{3, 700, 90, 5, true}, Case{8, 700, 90, 16, true},
                          Case{8, 300, 200, 24, false}}) {
        SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.width << "x" << c.height);
        test::Bytes picture(static_cast<std::size_t>(c.width) * c.height * 3);
        std::mt19937 rng(static_cast<unsigned>(c.threads * 100 + c.height));
        for (std::size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<unsigned char>(i / 3 % 97 < 60 ? rng() & 0xff : 128);  // noise and flat runs
        const auto copyRows = [&](int y0, int y1, std::uint8_t* rows) {
            std::copy(picture.begin() + static_cast<std::ptrdiff_t>(y0) * c.width * 3,
                      picture.begin() + static_cast<std::ptrdiff_t>(y1) * c.width * 3, rows);
            return true;
        };
        JpegEncoding encoding;
        encoding.optimizeCoding = c.optimize;
        encoding.transformOnAllCores = false;
        const std::string alone = (dir / "alone.jpg").string(), pieces = (dir / "pieces.jpg").string();
        ASSERT_EQ(writeJpegRgb(alone, c.width, c.height, c.bandRows, encoding, copyRows), JpegWriteOutcome::Written);
        encoding.transformOnAllCores = true;
        tbb::task_arena arena(c.threads);
        const JpegWriteOutcome outcome =
            arena.execute([&] { return writeJpegRgb(pieces, c.width, c.height, c.bandRows, encoding, copyRows); });
        ASSERT_EQ(outcome, JpegWriteOutcome::Written);
        EXPECT_TRUE(test::readBytes(dir / "pieces.jpg") == test::readBytes(dir / "alone.jpg"));
    }
}
