/*
 * Checks lookup tables and small process-wide values against literals written out here. Many tests
 * walk a local array of cases, with -1, nullptr or a flag marking the inputs that must be refused
 * or reported. Effect type values go through typeDispatchIndex, which is tested alone, inside the
 * dispatch macro and as the index into the cross-processing looks. Calls whose stderr output
 * matters run in lambdas under captureStderr, so their results leave through captured locals.
 */
#include "frame/BuiltinTables.h"

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "frame/BuiltinParameters.h"
#include "frame/Globals.h"
#include "frame/TypeDispatch.h"

namespace {

using namespace vusk;

// The value is divided by ten and rounded with halves away from zero, then checked against the
// table size: 4.9 gives 0, 5 gives 1, 25 gives 3 and -5 gives -1. Rounding halves to even would
// turn 25 into 2 and accept it for a table of three.
TEST(TypeDispatch, IndexIsRoundedTenth) {
    struct Case {
        float value;
        std::size_t tableSize;
        int expected;  // -1: out of range
    };
    // -4.9 rounds to 0, so it is not refused for its sign. 1e30 and -1e30 fit no integer type, and
    // converting them before the range check would be undefined behaviour. A table of size zero
    // has no valid index, even for 0.
    const Case cases[] = {
        {0.0f, 2, 0},   {4.9f, 3, 0},    {-4.9f, 3, 0},  {5.0f, 3, 1},    {10.0f, 2, 1},  {14.9f, 3, 1},
        {15.0f, 3, 2},  {15.0f, 2, -1},  {24.9f, 3, 2},  {25.0f, 3, -1},  {-5.0f, 3, -1}, {-50.0f, 3, -1},
        {90.0f, 10, 9}, {95.0f, 10, -1}, {1e30f, 3, -1}, {-1e30f, 3, -1}, {0.0f, 0, -1},
    };
    for (const Case& c : cases) {
        const auto index = typeDispatchIndex(c.value, c.tableSize);
        if (c.expected < 0)
            EXPECT_FALSE(index.has_value()) << c.value;
        else
            EXPECT_EQ(index, static_cast<std::size_t>(c.expected)) << c.value;
    }
    EXPECT_FALSE(typeDispatchIndex(std::nanf(""), 3).has_value());
}

struct FogLike {
    // The entries add 1 and 2, so the value left in out tells which one ran. The comma expression
    // assigns out first and then returns true.
    std::vector<std::function<bool(int&, int)>> methods{
        [](int& out, int in) { return out = in + 1, true; },
        [](int& out, int in) { return out = in + 2, true; },
    };
    bool process(float type, int& out, int in) {
        return VUSK_DISPATCH_BY_TYPE(methods, type, "Unknown Fog Type!!!", out, in);
    }
};

TEST(TypeDispatch, CallsTheSelectedEntryOrWritesTheGuardLine) {
    FogLike fog;
    int out = 0;
    EXPECT_TRUE(fog.process(10.0f, out, 5));
    EXPECT_EQ(out, 7);
    EXPECT_TRUE(fog.process(0.0f, out, 5));
    EXPECT_EQ(out, 6);
    // Both locals start at values that make the outcome visible: ok has to turn false, and out has
    // to stay -1, which shows that no entry ran for 15, index 2 of a two-entry table.
    out = -1;
    bool ok = true;
    const std::string err = test::captureStderr([&] { ok = fog.process(15.0f, out, 5); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, -1);
    EXPECT_NE(err.find("FogLike::process"), std::string::npos) << err;
    EXPECT_NE(err.find(" Unknown Fog Type!!!\n"), std::string::npos) << err;
}

TEST(BuiltinParameters, DynamicContrastTuningList) {
    ASSERT_EQ(kDynamicContrastTuning.size(), 7u);
    EXPECT_STREQ(kDynamicContrastTuning[0].name, "Histogram smoothing");
    EXPECT_STREQ(kDynamicContrastTuning[3].name, "Histogram correction");
    EXPECT_EQ(kDynamicContrastTuning[3].minimum, -100.0f);
    EXPECT_EQ(kDynamicContrastTuning[3].defaultValue, -25.0f);
    EXPECT_STREQ(kDynamicContrastTuning[6].name, "Filtering Mode");
    EXPECT_EQ(kDynamicContrastTuning[6].maximum, 20.0f);
}

TEST(BuiltinParameters, FillColorPresets) {
    // Preset 5 and the unknown presets 7 and -1 give zero in all four channels, and only the
    // warning tells them apart. Preset 0 differs from 5 in alpha alone, 1 against 0.
    struct Case {
        int preset;
        float r, g, b, a;
        bool warns;
    };
    const Case cases[] = {{0, 0, 0, 0, 1, false}, {1, 1, 1, 1, 1, false}, {2, 1, 0, 0, 1, false},
                          {3, 0, 1, 0, 1, false}, {4, 0, 0, 1, 1, false}, {5, 0, 0, 0, 0, false},
                          {7, 0, 0, 0, 0, true},  {-1, 0, 0, 0, 0, true}};
    for (const Case& c : cases) {
        const FillColorParameters* p = nullptr;
        // The address is used after the lambda ends, so fillColorPreset must return a reference to
        // an object that outlives the call.
        const std::string err = test::captureStderr([&] { p = &fillColorPreset(c.preset); });
        EXPECT_EQ(err, c.warns ? "Warning! Unimplented parameter!!!\n" : "") << c.preset;
        const char* names[] = {"R", "G", "B", "A"};
        const float values[] = {c.r, c.g, c.b, c.a};
        for (int i = 0; i < 4; ++i) {
            EXPECT_STREQ((*p)[i].name, names[i]);
            EXPECT_EQ((*p)[i].minimum, 0.0f);
            EXPECT_EQ((*p)[i].maximum, 1.0f);
            EXPECT_EQ((*p)[i].defaultValue, values[i]) << c.preset << " " << names[i];
        }
    }
}

TEST(CrossProcessing, LookSelectionByEffectType) {
    struct Case {
        float type;
        const char* lut;  // nullptr: out of range
    };
    // Type 90 reaches index 9 while 95 rounds to 10 and is refused, so these two cases pin the
    // number of looks at ten.
    const Case cases[] = {{90.0f, "Dallas.cube"},  {95.0f, nullptr}, {10.0f, "Monterey.cube"},
                          {15.0f, "Chicago.cube"}, {-5.0f, nullptr}, {0.0f, "Tokyo.cube"}};
    for (const Case& c : cases) {
        const auto index = typeDispatchIndex(c.type, kCrossProcessingLooks.size());
        if (c.lut == nullptr) {
            EXPECT_FALSE(index) << c.type;
        } else {
            ASSERT_TRUE(index) << c.type;
            EXPECT_STREQ(kCrossProcessingLooks[*index].lutFile, c.lut);
        }
    }
    EXPECT_EQ(kCrossProcessingLooks[1].amountMax, 0.6f);
    EXPECT_EQ(kCrossProcessingLooks[5].amountMax, 0.8f);
    EXPECT_STREQ(kCrossProcessingFolder, "CrossProcessing/");
}

// The whole name must match, case included: a longer name that begins with a listed one is
// refused, and so is the upper-case form, so callers have to pass lower-case text.
TEST(RawTiffModels, ListedModelsAndThePartialName) {
    EXPECT_TRUE(isRawTiffCameraModel("canon eos-1d"));
    EXPECT_TRUE(isRawTiffCameraModel("canon eos-1ds"));
    EXPECT_TRUE(isRawTiffCameraModel("eos d2000c"));
    EXPECT_TRUE(isRawTiffCameraModel("kodak eosdcs1b"));
    EXPECT_FALSE(isRawTiffCameraModel("canon eos-1ds mark ii"));
    EXPECT_FALSE(isRawTiffCameraModel("Canon EOS-1D"));
    EXPECT_FALSE(isRawTiffCameraModel(""));
}

TEST(SegmentationObjects, KnownKeysAndACleanFailure) {
    struct Case {
        float value;
        std::vector<std::int64_t> classes;
    };
    // 30.9 finds the entry for 30, so the fraction is dropped. This is not the rounded tenth used
    // for effect types, under which 35 would become 4 instead of failing.
    const Case cases[] = {{10.0f, {3}}, {20.0f, {13}}, {30.9f, {22}},
                          {40.0f, {5}}, {50.0f, {21}}, {60.0f, {2, 26, 49, 85}}};
    for (const Case& c : cases) {
        const auto* classes = segmentationObjectClasses(c.value);
        ASSERT_NE(classes, nullptr) << c.value;
        EXPECT_EQ(*classes, c.classes) << c.value;
    }
    for (float bad : {35.0f, 0.0f, -10.0f, 1e20f, std::nanf("")}) {
        // Starts as a non-null pointer that is never dereferenced, so the nullptr seen below can
        // only come from the call.
        const std::vector<std::int64_t>* classes = reinterpret_cast<const std::vector<std::int64_t>*>(1);
        const std::string err = test::captureStderr([&] { classes = segmentationObjectClasses(bad); });
        EXPECT_EQ(classes, nullptr) << bad;
        EXPECT_NE(err.find("Unknown Segmentation Object"), std::string::npos) << err;
    }
    const std::string err = test::captureStderr([] { segmentationObjectClasses(35.0f); });
    EXPECT_NE(err.find("Unknown Segmentation Object 35!!!"), std::string::npos) << err;
}

// The # operator takes its argument unexpanded, so an entry pairs the numeric value from the
// header with the macro's own spelling: CL_SUCCESS yields 0 and "CL_SUCCESS".
#define CL_CODE(name) \
    { name, #name }

TEST(OpenCLErrorNames, EveryCodeOfTheHeadersWithItsSpelling) {
    const std::pair<int, const char*> expected[] = {
        CL_CODE(CL_SUCCESS),
        CL_CODE(CL_DEVICE_NOT_FOUND),
        CL_CODE(CL_DEVICE_NOT_AVAILABLE),
        CL_CODE(CL_COMPILER_NOT_AVAILABLE),
        CL_CODE(CL_MEM_OBJECT_ALLOCATION_FAILURE),
        CL_CODE(CL_OUT_OF_RESOURCES),
        CL_CODE(CL_OUT_OF_HOST_MEMORY),
        CL_CODE(CL_PROFILING_INFO_NOT_AVAILABLE),
        CL_CODE(CL_MEM_COPY_OVERLAP),
        CL_CODE(CL_IMAGE_FORMAT_MISMATCH),
        CL_CODE(CL_IMAGE_FORMAT_NOT_SUPPORTED),
        CL_CODE(CL_BUILD_PROGRAM_FAILURE),
        CL_CODE(CL_MAP_FAILURE),
        CL_CODE(CL_MISALIGNED_SUB_BUFFER_OFFSET),
        CL_CODE(CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST),
        CL_CODE(CL_COMPILE_PROGRAM_FAILURE),
        CL_CODE(CL_LINKER_NOT_AVAILABLE),
        CL_CODE(CL_LINK_PROGRAM_FAILURE),
        CL_CODE(CL_DEVICE_PARTITION_FAILED),
        CL_CODE(CL_KERNEL_ARG_INFO_NOT_AVAILABLE),
        CL_CODE(CL_INVALID_VALUE),
        CL_CODE(CL_INVALID_DEVICE_TYPE),
        CL_CODE(CL_INVALID_PLATFORM),
        CL_CODE(CL_INVALID_DEVICE),
        CL_CODE(CL_INVALID_CONTEXT),
        CL_CODE(CL_INVALID_QUEUE_PROPERTIES),
        CL_CODE(CL_INVALID_COMMAND_QUEUE),
        CL_CODE(CL_INVALID_HOST_PTR),
        CL_CODE(CL_INVALID_MEM_OBJECT),
        CL_CODE(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR),
        CL_CODE(CL_INVALID_IMAGE_SIZE),
        CL_CODE(CL_INVALID_SAMPLER),
        CL_CODE(CL_INVALID_BINARY),
        CL_CODE(CL_INVALID_BUILD_OPTIONS),
        CL_CODE(CL_INVALID_PROGRAM),
        CL_CODE(CL_INVALID_PROGRAM_EXECUTABLE),
        CL_CODE(CL_INVALID_KERNEL_NAME),
        CL_CODE(CL_INVALID_KERNEL_DEFINITION),
        CL_CODE(CL_INVALID_KERNEL),
        CL_CODE(CL_INVALID_ARG_INDEX),
        CL_CODE(CL_INVALID_ARG_VALUE),
        CL_CODE(CL_INVALID_ARG_SIZE),
        CL_CODE(CL_INVALID_KERNEL_ARGS),
        CL_CODE(CL_INVALID_WORK_DIMENSION),
        CL_CODE(CL_INVALID_WORK_GROUP_SIZE),
        CL_CODE(CL_INVALID_WORK_ITEM_SIZE),
        CL_CODE(CL_INVALID_GLOBAL_OFFSET),
        CL_CODE(CL_INVALID_EVENT_WAIT_LIST),
        CL_CODE(CL_INVALID_EVENT),
        CL_CODE(CL_INVALID_OPERATION),
        CL_CODE(CL_INVALID_GL_OBJECT),
        CL_CODE(CL_INVALID_BUFFER_SIZE),
        CL_CODE(CL_INVALID_MIP_LEVEL),
        CL_CODE(CL_INVALID_GLOBAL_WORK_SIZE),
        CL_CODE(CL_INVALID_PROPERTY),
        CL_CODE(CL_INVALID_IMAGE_DESCRIPTOR),
        CL_CODE(CL_INVALID_COMPILER_OPTIONS),
        CL_CODE(CL_INVALID_LINKER_OPTIONS),
        CL_CODE(CL_INVALID_DEVICE_PARTITION_COUNT),
    };
    // The list covers 0 to -19 and -30 to -68, which is 20 plus 39 codes. With both counts at 59
    // and each listed code found, the library's table has no room for an extra one.
    EXPECT_EQ(openclErrorNames().size(), 59u);
    EXPECT_EQ(std::size(expected), 59u);
    for (const auto& [code, name] : expected) EXPECT_EQ(openclErrorName(code), name) << code;
    // Codes without a name come back as decimal text. -20 falls in the gap after -19, and -69 lies
    // just below the last listed code.
    EXPECT_EQ(openclErrorName(-20), "-20");
    EXPECT_EQ(openclErrorName(-69), "-69");
    EXPECT_EQ(openclErrorName(-1001), "-1001");
    EXPECT_EQ(openclErrorName(5), "5");
}

// A ptree keeps JSON scalars as text, so 1024 and "1024" reach the reader alike. read_json throws
// on malformed input.
boost::property_tree::ptree tree(const std::string& json) {
    std::istringstream in(json);
    boost::property_tree::ptree t;
    boost::property_tree::read_json(in, t);
    return t;
}

TEST(LutDefaults, ReadFromTheSettingsTree) {
    struct Case {
        const char* json;
        bool interpolate;
        std::uint64_t size;
    };
    // Each setting falls back to its default on its own when absent or unreadable.
    // 18446744073709551615 is the largest 64-bit unsigned value; one more does not fit and gives
    // 4096, not a wrapped number.
    const Case cases[] = {
        {"{}", true, 4096},
        {R"({"default_lut_size": 1024, "default_lut_interpolate": false})", false, 1024},
        {R"({"default_lut_size": "1024", "default_lut_interpolate": "0"})", false, 1024},
        {R"({"default_lut_interpolate": "true"})", true, 4096},
        {R"({"default_lut_size": "-5", "default_lut_interpolate": "maybe"})", true, 4096},
        {R"({"default_lut_size": "12x"})", true, 4096},
        {R"({"default_lut_size": 18446744073709551615})", true, 18446744073709551615ull},
        {R"({"default_lut_size": 18446744073709551616})", true, 4096},
    };
    for (const Case& c : cases) {
        const LutDefaults d = readLutDefaults(tree(c.json));
        EXPECT_EQ(d.interpolate, c.interpolate) << c.json;
        EXPECT_EQ(d.size, c.size) << c.json;
    }
}

TEST(LutDefaults, LibraryValuesAreStable) {
    const bool interpolate = defaultLutInterpolate();
    const std::uint64_t size = defaultLutSize();
    EXPECT_EQ(defaultLutInterpolate(), interpolate);
    EXPECT_EQ(defaultLutSize(), size);
}

TEST(ProcessMutexes, EachIsOneDistinctObject) {
    std::mutex* all[] = {&rawDenoiseMutex(), &updateListenerMutex(), &filterRegistrationMutex(), &tiledDenoiseMutex(),
                         &tiledGrainMutex(), &faceDetectionMutex(),  &timingReportMutex()};
    // If two accessors returned the same mutex, unrelated work would block, and a thread holding
    // one while taking the other would lock a std::mutex twice, which is undefined behaviour.
    for (std::size_t i = 0; i < std::size(all); ++i)
        for (std::size_t j = i + 1; j < std::size(all); ++j) EXPECT_NE(all[i], all[j]);
    // A second call has to return the same object, since a new mutex for each call would exclude
    // nobody.
    EXPECT_EQ(&rawDenoiseMutex(), all[0]);
    EXPECT_TRUE(kEmptyRect.isEmptyRect());
}

}  // namespace
