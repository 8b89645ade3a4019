/*
 * Checks in which order, and how far, deferred blends leave their stack for an operation list. A
 * push parks an entry without touching that list; a flush then moves entries from the newest
 * backwards, updating the list, the counter and the layer map, all of which the stack shares with
 * the test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "LayerTestSupport.h"
#include "processing/DeferredBlends.h"

using namespace vusk;

namespace {

struct Builder {
    std::list<Operation> operations;
    std::size_t count = 0;
    DeferredBlendStack::LayerMap map;
    // Declared last because members are initialised in order and the stack refers to the three
    // before it.
    DeferredBlendStack stack{operations, count, map};
};

std::shared_ptr<BaseLayer> layerAt(std::size_t level) { return std::make_shared<test::PlainLayer>(level); }

}  // namespace

TEST(DeferredBlendsTest, FlushWithoutLayerAppendsEverythingNewestFirst) {
    Builder b;
    const auto low = layerAt(1), high = layerAt(3);
    b.stack.push(low, OPERATION_BLEND);
    b.stack.push(high, OPERATION_BLEND_EFFECT_AMOUNT);
    b.stack.flushDeferredBlends(nullptr);
    ASSERT_EQ(b.operations.size(), 2u);
    EXPECT_EQ(b.operations.front().layer, high);
    EXPECT_EQ(b.operations.front().type, OPERATION_BLEND_EFFECT_AMOUNT);
    EXPECT_EQ(b.operations.back().layer, low);
    EXPECT_EQ(b.count, 2u);
    EXPECT_TRUE(b.stack.empty());
    EXPECT_EQ(b.map.size(), 2u);
}

TEST(DeferredBlendsTest, FlushStopsAtTheFirstLowerLevel) {
    struct Case {
        std::size_t bottom, top;
        // Entries leave from the top while their level is at least 2. {1, 3} moves the 3 and stops
        // at the 1; {3, 1} stops at once, so the 3 below stays as well; {2, 2} moves both, equal
        // levels included.
        std::size_t appended;
    };
    // Levels of the two entries against a layer of level 2.
    for (const Case& c : {Case{1, 3, 1}, Case{3, 1, 0}, Case{2, 2, 2}}) {
        Builder b;
        const auto bottom = layerAt(c.bottom), top = layerAt(c.top);
        b.stack.push(bottom, OPERATION_BLEND);
        b.stack.push(top, OPERATION_BLEND);
        b.stack.flushDeferredBlends(layerAt(2));
        EXPECT_EQ(b.operations.size(), c.appended) << c.bottom << "," << c.top;
        EXPECT_EQ(b.count, c.appended);
        EXPECT_EQ(b.stack.size(), 2u - c.appended);
        if (c.appended) {
            EXPECT_EQ(b.operations.front().layer, top);
        }
    }
}

TEST(DeferredBlendsTest, LayerDeferredTwiceGetsOneMapEntry) {
    Builder b;
    const auto layer = layerAt(1);
    b.map[layer.get()] = 7;  // an existing entry keeps its value
    const auto other = layerAt(1);
    b.stack.push(other, OPERATION_BLEND);
    b.stack.push(other, OPERATION_BLEND_EFFECT_AMOUNT);
    b.stack.push(layer, OPERATION_BLEND);
    b.stack.flushDeferredBlends(nullptr);
    EXPECT_EQ(b.operations.size(), 3u);
    // Three operations concern only two layers. The new layer enters with 0, even though it was
    // pushed twice.
    EXPECT_EQ(b.map.size(), 2u);
    EXPECT_EQ(b.map.at(other.get()), 0u);
    EXPECT_EQ(b.map.at(layer.get()), 7u);
    EXPECT_STREQ(operationTypeName(OPERATION_PUSH_BLEND_EFFECT_AMOUNT), "PushBlendEffectAmount");
}
