/*
 * Checks how the inpainter base class reports progress, reacts to the cancel flag and makes its
 * working image, through a subclass whose inpaint does no work. The callback appends each
 * percentage to a vector shared by the whole file, so a test clears that vector before it looks at
 * new reports. The cancel flag and the callback may each be null, and the calls must then still
 * pass.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "retouch/InpainterBase.h"
#include "retouch/MaskedImage.h"

using namespace vusk;

namespace {

std::vector<double> reports;

void record(double percent, void*) { reports.push_back(percent); }

class ProbeRun : public CImageInpainterBase {
public:
    ProbeRun(std::uint8_t* cancel, InpaintProgressCallback callback)
        : CImageInpainterBase(8, 6, 4, 3, 2, cancel, callback, nullptr) {}
    std::shared_ptr<MaskedImage> inpaint() override { return nullptr; }
    std::shared_ptr<MaskedImage> createMaskedImage(int w, int h) override {
        // The constructor's 4 and 3 become an image of 4 x 6, so the height is multiplied by 2
        // here.
        return std::make_shared<MaskedImageExt>(w, heightMultiplier * h);
    }
};

}  // namespace

TEST(InpainterBaseTest, ReportsEveryIntervalRoundedUpAndAtMost100) {
    reports.clear();
    ProbeRun run(nullptr, record);
    run.resetProgress();
    run.progress.total = 2000;
    run.progress.interval = 2;
    // Six single units at an interval of 2 give reports at 2, 4 and 6 of 2000. These are 0.1, 0.2
    // and 0.3 percent, and each is rounded up to 1.
    for (int i = 0; i < 6; ++i) run.reportProgress(1);
    EXPECT_EQ(reports, (std::vector<double>{1.0, 1.0, 1.0})) << "every second unit, rounded up";
    // The count goes to 3006 of 2000, so the percentage has to be capped.
    run.reportProgress(3000);
    EXPECT_DOUBLE_EQ(reports.back(), 100.0);

    reports.clear();
    ProbeRun empty(nullptr, record);
    empty.reportProgress(0);
    EXPECT_EQ(reports, std::vector<double>{100.0}) << "a total of 0";
}

TEST(InpainterBaseTest, CancelAndNullArguments) {
    std::uint8_t cancel = 1;
    ProbeRun cancelled(&cancel, nullptr);
    EXPECT_THROW(cancelled.checkCancel(), CImageInpainterBase::ExceptionCancel);
    EXPECT_THROW(cancelled.reportProgress(1), CImageInpainterBase::ExceptionCancel);
    cancel = 0;
    EXPECT_NO_THROW(cancelled.checkCancel());

    ProbeRun quiet(nullptr, nullptr);
    EXPECT_NO_THROW(quiet.reportProgress(5));
    EXPECT_NO_THROW(quiet.checkCancel());
    const auto image = quiet.getMaskedImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 4);
    EXPECT_EQ(image->height(), 6);
    EXPECT_EQ(quiet.getMaskedImage(), image) << "made once";
}
