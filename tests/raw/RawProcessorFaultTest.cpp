// A LibRaw exception thrown inside the processing driver, reached through the
// raw front-end: the file fails to unpack instead of developing half-processed
// data. The fault comes from a LibRaw step the driver calls, taken over in this
// program and forwarded to LibRaw's own unless a test arms it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <libraw/libraw.h>

#include "common/DngWriter.h"
#include "common/TestUtil.h"
#include "raw/RawImageLibRaw.h"

namespace {

// The exception the next pre_interpolate throws; NONE forwards to LibRaw.
LibRaw_exceptions armedFault = LIBRAW_EXCEPTION_NONE;

}  // namespace

// The program's definition comes before the library's in symbol lookup, so the
// driver in libvusk calls this one.
void LibRaw::pre_interpolate() {
    if (armedFault != LIBRAW_EXCEPTION_NONE) {
        const LibRaw_exceptions fault = armedFault;
        armedFault = LIBRAW_EXCEPTION_NONE;
        throw fault;
    }
    using Step = void (*)(LibRaw*);
    static const auto real = reinterpret_cast<Step>(dlsym(RTLD_NEXT, "_ZN6LibRaw15pre_interpolateEv"));
    ASSERT_NE(real, nullptr) << dlerror();
    real(this);
}

namespace vusk::test {
namespace {

std::shared_ptr<ImageDataRGBf> gradient(int w, int h) {
    auto image = std::make_shared<ImageDataRGBf>(_Size<int>{w, h}, LINEAR_SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image->at(x, y) = {0.1f + 0.5f * x / w, 0.2f + 0.4f * y / h, 0.3f + 0.2f * (x + y) / (w + h)};
    return image;
}

TEST(RawProcessorFault, ALibRawExceptionInTheDriverFailsTheUnpack) {
    TempDir dir;
    // No colour matrix: no camera profile, so the file takes the rendered road.
    DngOptions options;
    options.colorMatrix.reset();
    const std::string path = (dir / "mosaic.nef").string();
    ASSERT_TRUE(writeDng(path, *gradient(48, 32), options));

    // Unfaulted, the file opens: the failures below are the injected ones.
    {
        RawImageLibRaw raw(nullptr);
        raw.open(path, false, false);
        ASSERT_TRUE(raw.rawData);
    }
    // Every kind LibRaw throws, the recycling ones and the unspecified one.
    for (LibRaw_exceptions fault :
         {LIBRAW_EXCEPTION_ALLOC, LIBRAW_EXCEPTION_DECODE_RAW, LIBRAW_EXCEPTION_IO_EOF, LIBRAW_EXCEPTION_IO_CORRUPT,
          LIBRAW_EXCEPTION_BAD_CROP, LIBRAW_EXCEPTION_TOOBIG, LIBRAW_EXCEPTION_IO_BADFILE}) {
        SCOPED_TRACE(testing::Message() << "exception " << static_cast<int>(fault));
        RawImageLibRaw raw(nullptr);
        armedFault = fault;
        try {
            raw.open(path, false, false);
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), ("Cannot unpack file: '" + path + "'").c_str());
        }
        EXPECT_EQ(armedFault, LIBRAW_EXCEPTION_NONE) << "the driver never reached the step";
        armedFault = LIBRAW_EXCEPTION_NONE;
    }
}

}  // namespace
}  // namespace vusk::test
