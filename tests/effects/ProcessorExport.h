// One effect run the way a host exports: the picture as the bottom layer,
// one adjustment layer holding the effect above it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "io/Image.h"
#include "processing/AdjustmentLayer.h"
#include "processing/Effect.h"
#include "processing/ImageLayer.h"
#include "processing/ImageProcessor.h"

namespace vusk::test {

// The exported result; null, after a test failure, when the run fails.
inline std::shared_ptr<const ImageDataRGBf> exportWithEffect(const std::shared_ptr<Image>& image,
                                                             const std::shared_ptr<Effect>& effect) {
    ImageProcessor processor;
    processor.addLayer(std::make_shared<ImageLayer>(image), 0);
    auto layer = std::make_shared<AdjustmentLayer>();
    layer->pushBackEffect(effect);
    processor.addLayer(layer, 1);
    ImageProcessorSettings s;
    s.exportMode = true;
    s.stopProcessing = std::make_shared<bool>(false);
    processor.startProcessing(s);
    EXPECT_TRUE(processor.lastRunStatus().succeeded()) << processor.lastRunStatus().failure;
    if (!processor.lastRunStatus().succeeded()) return nullptr;
    return processor.getLastResult();
}

}  // namespace vusk::test
