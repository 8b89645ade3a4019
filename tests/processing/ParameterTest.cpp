/*
 * Checks how a parameter clamps and stores its value, when it counts as off its defaults, and how
 * lists of parameters are searched by name and mapped to output ranges. Rows of SetValueCase and
 * MapCase feed two table-driven suites: the first builds a fresh parameter, optionally preloads
 * it, then checks what setValue returns, stores and flags, while the second maps one value through
 * the two halves of its range. The plain tests cover what a table cannot hold: construction,
 * optional data, resets, equality, copies and lookups. Each test builds its own parameters, so no
 * state passes between them and their order is free.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "processing/Parameter.h"

using namespace vusk;

namespace {

using OptionalData = Parameter::OptionalData;

// Builds a new image object on each call, so two calls with the same grey give equal pixels at
// different addresses. The image equality test relies on that.
std::shared_ptr<const _ImageData<PixelRGB<float>>> grey(float v) {
    return std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>{2, 2}, PixelRGB<float>{v, v, v}, SRGB);
}

// One row is one call of setValue on a fresh parameter, after up to two preparing steps. The flag
// and the return value are listed apart because they answer different questions: off the default
// now, and changed by this call.
struct SetValueCase {
    const char* what;
    float minimum, maximum, defaultValue;
    bool optionalDataDiffers;  // current optional data set off the default first
    float before;              // applied first (NaN: nothing applied)
    float set;
    float expectedValue;
    bool expectedNonDefault;
    bool expectedChanged;
};

class ParameterSetValueTest : public ::testing::TestWithParam<SetValueCase> {};

TEST_P(ParameterSetValueTest, ClampsStoresAndFlags) {
    const SetValueCase& c = GetParam();
    Parameter p("Amount", c.minimum, c.maximum, c.defaultValue);
    // This runs before the value is touched, so the parameter is already non-default when setValue
    // is called. In the row that then sets 50 on a default of 50, nothing changes and the call
    // returns false, yet the flag has to stay true.
    if (c.optionalDataDiffers) p.setOptionalData(OptionalData(std::vector<float>{1.0f, 2.0f}));
    // NaN marks an absent step and has to be tested with isnan, since it compares unequal even to
    // itself.
    if (!std::isnan(c.before)) p.setValue(c.before);
    // The return value compares the clamped result with the stored one, not the raw arguments.
    // With 150 applied first on a range of 0 to 100, the parameter holds 100; a second 150 clamps
    // to 100 again and returns false.
    EXPECT_EQ(p.setValue(c.set), c.expectedChanged);
    EXPECT_EQ(p.value(), c.expectedValue);
    EXPECT_EQ(p.isNonDefault(), c.expectedNonDefault);
}

// Serves two columns: as `before` it means no first call, as `set` it is a real NaN input. In the
// NaN row the default is 50 and the minimum 0, so falling back to the minimum can be told from
// keeping the default.
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Table, ParameterSetValueTest,
    ::testing::Values(SetValueCase{"above the range", 0, 100, 0, false, kNone, 150, 100, true, true},
                      SetValueCase{"same clamped value again", 0, 100, 0, false, 150, 150, 100, true, false},
                      SetValueCase{"below the range back to the default", 0, 100, 0, false, 150, -5, 0, false, true},
                      SetValueCase{"NaN becomes the minimum", 0, 100, 50, false, kNone, kNone, 0, true, true},
                      SetValueCase{"infinity becomes the maximum", -100, 100, 0, false, kNone, kInf, 100, true, true},
                      SetValueCase{"minus infinity becomes the minimum", -100, 100, 0, false, kNone, -kInf, -100, true,
                                   true},
                      SetValueCase{"inside the range", -100, 100, 0, false, kNone, 42.5f, 42.5f, true, true},
                      SetValueCase{"back to the default", 0, 100, 50, false, 60, 50, 50, false, true},
                      SetValueCase{"default value with other optional data stays non-default", 0, 100, 50, true, kNone,
                                   50, 50, true, false}),
    [](const auto& testInfo) {
        // GoogleTest accepts only letters, digits and underscores here, so "above the range"
        // becomes "above_the_range". Row texts must still differ after this replacement, because
        // names within a suite have to be unique.
        std::string name = testInfo.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// A default of 150 on a range of 0 to 100 is kept as it is; only setValue clamps. The mapping
// suite below depends on this to get values outside the range.
TEST(ParameterTest, ConstructionStartsAtTheDefaultWithoutClamping) {
    Parameter p("Exposure", 0, 100, 150, true);
    EXPECT_EQ(p.value(), 150);
    EXPECT_FALSE(p.isNonDefault());
    EXPECT_TRUE(p.isHidden());
    EXPECT_TRUE(p.optionalData() == OptionalData(std::vector<float>{}));

    // Differing optional data given at construction does not count yet.
    Parameter q("Curve", 0, 1, 0, OptionalData(std::vector<float>{0, 1}), OptionalData(std::string("x")));
    // In this constructor the default data comes before the current data. The flag is worked out
    // by the setters, so it stays false here although the two differ.
    EXPECT_FALSE(q.isNonDefault());
    EXPECT_TRUE(q.optionalData() == OptionalData(std::string("x")));
    EXPECT_TRUE(q.defaultOptionalData() == OptionalData(std::vector<float>{0, 1}));
}

TEST(ParameterTest, SetOptionalDataFlagsAndReportsChanges) {
    const OptionalData path(std::string("looks/warm.cube"));
    Parameter p("LUT", 0, 100, 0, OptionalData(std::string()), OptionalData(std::string()));

    EXPECT_TRUE(p.setOptionalData(path));
    EXPECT_TRUE(p.isNonDefault());
    // Setting equal data again reports no change, as setValue does for an equal value.
    EXPECT_FALSE(p.setOptionalData(path));

    // Back to the default data with the value at its default clears the flag.
    EXPECT_TRUE(p.setOptionalData(OptionalData(std::string())));
    // The flag covers value and data together: it clears only when both are back at their
    // defaults.
    EXPECT_FALSE(p.isNonDefault());

    // With the value off its default the default data still counts as a change
    // only when the data itself changed, and the flag stays set.
    p.setValue(30);
    EXPECT_FALSE(p.setOptionalData(OptionalData(std::string())));
    EXPECT_TRUE(p.isNonDefault());
    p.setOptionalData(path);
    EXPECT_TRUE(p.setOptionalData(OptionalData(std::string())));
    EXPECT_TRUE(p.isNonDefault());
    EXPECT_TRUE(p.optionalData() == OptionalData(std::string()));

    // Another alternative holding "empty" content is a different value.
    EXPECT_TRUE(p.setOptionalData(OptionalData(std::vector<float>{})));
}

TEST(ParameterTest, SetToDefaultRestoresValueAndData) {
    Parameter p("Curve", 0, 100, 10, OptionalData(std::vector<float>{0, 0, 1, 1}),
                OptionalData(std::vector<float>{0, 0, 1, 1}));
    // Both halves are moved off their defaults first, so a reset that restored only one of them
    // would fail a check below.
    p.setValue(90);
    p.setOptionalData(OptionalData(std::vector<float>{0, 0.2f, 1, 1}));
    p.setToDefault();
    EXPECT_EQ(p.value(), 10);
    EXPECT_TRUE(p.optionalData() == OptionalData(std::vector<float>{0, 0, 1, 1}));
    EXPECT_FALSE(p.isNonDefault());
}

TEST(ParameterTest, OptionalDataEquality) {
    using Sets = std::vector<Parameter::EffectParameter>;
    // Each entry pairs a set's name with its named values. The copy is altered once in a value and
    // once in a name, as equality has to look at both.
    const Sets a{{"Reds", {{"Hue", 1.0f}, {"Saturation", 0.5f}}}};
    Sets b = a;
    EXPECT_TRUE(OptionalData(a) == OptionalData(b));
    b[0].second["Saturation"] = 0.25f;
    EXPECT_FALSE(OptionalData(a) == OptionalData(b));
    b = a;
    b[0].first = "Greens";
    EXPECT_FALSE(OptionalData(a) == OptionalData(b));

    EXPECT_FALSE(OptionalData(std::vector<float>{1, 2}) == OptionalData(std::vector<float>{1, 2, 3}));

    // Images compare by object, not by pixels.
    const auto one = grey(0.5f);
    EXPECT_TRUE(OptionalData(one) == OptionalData(one));
    EXPECT_FALSE(OptionalData(one) == OptionalData(grey(0.5f)));
}

// The description is the name, the range, the default value and the default optional data. The
// current value and current data of `b` are changed first to show that they do not count.
TEST(ParameterTest, SameTypeComparesTheDescriptionOnly) {
    Parameter a("Amount", 0, 100, 0), b("Amount", 0, 100, 0);
    b.setValue(40);
    b.setOptionalData(OptionalData(std::string("other")));
    EXPECT_TRUE(a.isSameType(b));

    EXPECT_FALSE(a.isSameType(Parameter("Radius", 0, 100, 0)));
    EXPECT_FALSE(a.isSameType(Parameter("Amount", -100, 100, 0)));
    EXPECT_FALSE(a.isSameType(Parameter("Amount", 0, 50, 0)));
    EXPECT_FALSE(a.isSameType(Parameter("Amount", 0, 100, 1)));
    // Only the default data differs here, being a string instead of the empty default.
    EXPECT_FALSE(a.isSameType(Parameter("Amount", 0, 100, 0, OptionalData(std::string()), OptionalData())));

    // Equality of parameters says nothing about them.
    EXPECT_TRUE(Parameter("A", 0, 1, 0) == Parameter("B", -5, 5, 3));
}

TEST(ParameterTest, CopiesAreDeepButShareImages) {
    const auto image = grey(0.25f);
    Parameter original("Texture", 0, 100, 0, OptionalData(), OptionalData(image), false, [](float v) { return v * 2; });
    Parameter copy = original;
    original.setOptionalData(OptionalData(std::vector<float>{3}));
    original.setValue(20);
    // Changes to the original after copying must not reach the copy, which keeps value 0 and its
    // image.
    EXPECT_EQ(copy.value(), 0);
    // Compares pointers, so it proves that the copy refers to the same image object. boost::get
    // throws if another alternative is held, which would also fail the test.
    EXPECT_EQ(boost::get<std::shared_ptr<const _ImageData<PixelRGB<float>>>>(copy.optionalData()), image);
    ASSERT_TRUE(copy.valueMapping());
    EXPECT_EQ(copy.valueMapping()(4), 8);
}

TEST(ParameterLookupTest, FindTakesTheFirstOfAName) {
    EffectParameters list(std::vector<Parameter>{Parameter("Amount", 0, 100, 10), Parameter("Amount", 0, 100, 20)});
    ASSERT_NE(findParameter(list, "Amount"), nullptr);
    EXPECT_EQ(findParameter(list, "Amount")->value(), 10);
    // Names are matched with case, and a missing name gives a null pointer that callers have to
    // check.
    EXPECT_EQ(findParameter(list, "amount"), nullptr);
    EXPECT_EQ(findParameter(EffectParameters(), "Amount"), nullptr);
    EXPECT_EQ(list.state, 0);
}

TEST(ParameterLookupTest, MissingNameWarnsAndGivesZero) {
    const EffectParameters list(std::vector<Parameter>{Parameter("Amount", -100, 100, 50)});
    ::testing::internal::CaptureStdout();
    // The results are kept in locals and checked after the capture ends, because GoogleTest prints
    // failures to stdout and would otherwise mix them into the captured text.
    const float value = getParameterValue(list, "Radius");
    const float mapped = mapParameterValue(list, "Radius", 1, 3, 2);
    const float mappedMid = mapParameterValue(list, "", 1, 3);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(value, 0);
    EXPECT_EQ(mapped, 0);
    EXPECT_EQ(mappedMid, 0);
    // One line for each failed lookup, with the name in quotes even when it is empty. Mapping a
    // missing name warns once and gives 0, not the requested middle of 2.
    EXPECT_EQ(out,
              "Warning! Mapping parameter 'Radius' is incorrect\n"
              "Warning! Mapping parameter 'Radius' is incorrect\n"
              "Warning! Mapping parameter '' is incorrect\n");

    ::testing::internal::CaptureStdout();
    // A name that is found must print nothing, so the warning marks failed lookups alone.
    EXPECT_EQ(getParameterValue(list, "Amount"), 50);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// The input range and value, then the outputs for its minimum, maximum and middle. The mapping is
// two straight lines that meet at the middle.
struct MapCase {
    float minimum, maximum, value;
    float outMin, outMax, outMid;
    float expected;
};

class MapParameterToRangeTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapParameterToRangeTest, SplitsAtTheMiddleOfTheRange) {
    const MapCase& c = GetParam();
    // The default carries the value so that values outside the range stay unclamped.
    const Parameter p("Amount", c.minimum, c.maximum, c.value);
    EXPECT_FLOAT_EQ(mapParameterToRange(EffectParameters(), p, c.outMin, c.outMax, c.outMid), c.expected);
}

// Traced for 25 on 0 to 100 with outputs -1, 0.5, 1: the middle is 50, so 25 lies halfway along
// the lower half and gives -1 + 0.5 * 1.5 = -0.25. For 150 with outputs 0, 1, 2 the upper line
// goes on: 1 + (150 - 50) / 50 * 1 = 3.
INSTANTIATE_TEST_SUITE_P(Table, MapParameterToRangeTest,
                         ::testing::Values(MapCase{-100, 100, 50, 0, 2, 1, 1.5f},    //
                                           MapCase{-100, 100, 50, 0, 4, 2, 3},       //
                                           MapCase{-100, 100, -100, 0, 2, 1, 0},     // minimum -> outMin
                                           MapCase{-100, 100, 0, 0, 2, 1.8f, 1.8f},  // middle -> outMid
                                           MapCase{-100, 100, 100, 0, 2, 1, 2},      // maximum -> outMax
                                           MapCase{-100, 100, -50, 0, 2, 1.5f, 0.75f},
                                           // the middle of the range, not the default, splits
                                           MapCase{0, 100, 25, -1, 1, 0.5f, -0.25f},
                                           MapCase{0, 100, 75, -1, 1, 0.5f, 0.75f},
                                           // outside the range: the nearer half's line goes on
                                           MapCase{0, 100, 150, 0, 2, 1, 3}, MapCase{0, 100, -50, 0, 2, 1, -1},
                                           // a one-point range has no halves
                                           MapCase{5, 5, 5, 0, 2, 1.25f, 1.25f}));

TEST(ParameterLookupTest, MapParameterValueUsesTheNamedParameter) {
    // The wanted parameter is second in the list, so using the first entry regardless of its name
    // would give other results.
    EffectParameters list(std::vector<Parameter>{Parameter("Radius", 0, 10, 0), Parameter("Amount", -100, 100, 0)});
    list[1].setValue(50);
    EXPECT_FLOAT_EQ(mapParameterValue(list, "Amount", 0, 2, 1), 1.5f);
    // Without a middle argument the middle output is halfway between the two ends, here 2, so 50
    // on -100 to 100 gives 2 + 0.5 * 2 = 3.
    EXPECT_FLOAT_EQ(mapParameterValue(list, "Amount", 0, 4), 3);
    EXPECT_FLOAT_EQ(getParameterValue(list, "Amount"), 50);
}

}  // namespace
