/*
 * Compares effect identifiers and parameter names with spellings written out here a second time,
 * so an accidental edit on either side fails a test. The two tables pair a library constant with
 * its literal text; the first test checks those pairs, and later ones use the text column as the
 * reference for kRegistered and kUnregistered. Row order matters for the unregistered table only,
 * because the registered texts are sorted before they are compared. Parameter names are checked
 * list by list and position by position. Adding an effect means changing the table, its count and
 * the library's list together.
 */
#include "frame/EffectIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "frame/ParameterNames.h"

namespace {

using namespace vusk;

// constant is read from the library, while text is typed here by hand. If both came from the
// constant, the comparison would succeed whatever the library held.
struct Named {
    const char* constant;
    const char* text;
};

// The identifiers the factory registers, as the effect catalogue lists them.
const Named kRegisteredTable[] = {
    {effect_id::QZDrovaneCumulativeJPEGEffect, "QZDrovaneCumulativeJPEGEffect"},
    {effect_id::VUSKAdjustableGraduatedEffect, "VUSKAdjustableGraduatedEffect"},
    {effect_id::VUSKApplyDetailsDEVELOPEffect, "VUSKApplyDetailsDEVELOPEffect"},
    {effect_id::VUSKAutoCTEffect, "VUSKAutoCTEffect"},
    {effect_id::VUSKBWChannelsEffect, "VUSKBWChannelsEffect"},
    {effect_id::VUSKBiColorEffect, "VUSKBiColorEffect"},
    {effect_id::VUSKBlackWhiteEffect, "VUSKBlackWhiteEffect"},
    {effect_id::VUSKBrillianceWarmthEffect, "VUSKBrillianceWarmthEffect"},
    {effect_id::VUSKChannelMixerEffect, "VUSKChannelMixerEffect"},
    {effect_id::VUSKChannelsEffect, "VUSKChannelsEffect"},
    {effect_id::VUSKClarityEffect, "VUSKClarityEffect"},
    {effect_id::VUSKCloneAndStampEffect, "VUSKCloneAndStampEffect"},
    {effect_id::VUSKColorBalanceEffect, "VUSKColorBalanceEffect"},
    {effect_id::VUSKColorContrastEffect, "VUSKColorContrastEffect"},
    {effect_id::VUSKColorsTintEffect, "VUSKColorsTintEffect"},
    {effect_id::VUSKComplexBleachEffect, "VUSKComplexBleachEffect"},
    {effect_id::VUSKContrastAutoEffect, "VUSKContrastAutoEffect"},
    {effect_id::VUSKContrastColorRangeEffect, "VUSKContrastColorRangeEffect"},
    {effect_id::VUSKContrastEffect, "VUSKContrastEffect"},
    {effect_id::VUSKContrastEffectHDR, "VUSKContrastEffectHDR"},
    {effect_id::VUSKContrastLumaEffect, "VUSKContrastLumaEffect"},
    {effect_id::VUSKCrossProcessingEffect, "VUSKCrossProcessingEffect"},
    {effect_id::VUSKCurveEffect, "VUSKCurveEffect"},
    {effect_id::VUSKDehazeEffect, "VUSKDehazeEffect"},
    {effect_id::VUSKDenoiseCoarseEffect, "VUSKDenoiseCoarseEffect"},
    {effect_id::VUSKDenoiseDetailsEffect, "VUSKDenoiseDetailsEffect"},
    {effect_id::VUSKDenoiseEffect, "VUSKDenoiseEffect"},
    {effect_id::VUSKDenoiseLaplacianEffect, "VUSKDenoiseLaplacianEffect"},
    {effect_id::VUSKDenoiseLaplacianNLBEffect, "VUSKDenoiseLaplacianNLBEffect"},
    {effect_id::VUSKDenoiseStructureEffect, "VUSKDenoiseStructureEffect"},
    {effect_id::VUSKDepthEffect, "VUSKDepthEffect"},
    {effect_id::VUSKDetailsEffect, "VUSKDetailsEffect"},
    {effect_id::VUSKDevelopCommonEffectID, "VUSKDevelopCommonEffectID"},
    {effect_id::VUSKDodgeBurnEffect, "VUSKDodgeBurnEffect"},
    {effect_id::VUSKDynBrightnessEffect, "VUSKDynBrightnessEffect"},
    {effect_id::VUSKDynBrightnessEffectHDR, "VUSKDynBrightnessEffectHDR"},
    {effect_id::VUSKDynamicContrastEffect, "VUSKDynamicContrastEffect"},
    {effect_id::VUSKExposureEffect, "VUSKExposureEffect"},
    {effect_id::VUSKExposureEffectHDR, "VUSKExposureEffectHDR"},
    {effect_id::VUSKFaceEffect, "VUSKFaceEffect"},
    {effect_id::VUSKFadeEffect, "VUSKFadeEffect"},
    {effect_id::VUSKFillColorEffect, "VUSKFillColorEffect"},
    {effect_id::VUSKFocusBlurDevEffect, "VUSKFocusBlurDevEffect"},
    {effect_id::VUSKFogFilterEffect, "VUSKFogFilterEffect"},
    {effect_id::VUSKFoliageEnhanceEffect, "VUSKFoliageEnhanceEffect"},
    {effect_id::VUSKGlowEffect, "VUSKGlowEffect"},
    {effect_id::VUSKGrainNewEffect, "VUSKGrainNewEffect"},
    {effect_id::VUSKHDRBasicCommonEffectID, "VUSKHDRBasicCommonEffectID"},
    {effect_id::VUSKHDRBasicCommonEffectRawID, "VUSKHDRBasicCommonEffectRawID"},
    {effect_id::VUSKHighKeyEffect, "VUSKHighKeyEffect"},
    {effect_id::VUSKHighPassFilterEffect, "VUSKHighPassFilterEffect"},
    {effect_id::VUSKHighlightsEffect, "VUSKHighlightsEffect"},
    {effect_id::VUSKHighlightsEffectHDR, "VUSKHighlightsEffectHDR"},
    {effect_id::VUSKHueShiftEffect, "VUSKHueShiftEffect"},
    {effect_id::VUSKKavexDynamicContrastEffect, "VUSKKavexDynamicContrastEffect"},
    {effect_id::VUSKLUTMappingEffect, "VUSKLUTMappingEffect"},
    {effect_id::VUSKLensCorrectionEffect, "VUSKLensCorrectionEffect"},
    {effect_id::VUSKLensVignetteEffect, "VUSKLensVignetteEffect"},
    {effect_id::VUSKMicroStructureEffect, "VUSKMicroStructureEffect"},
    {effect_id::VUSKMotionBlurEffect, "VUSKMotionBlurEffect"},
    {effect_id::VUSKOrtonFilterEffect, "VUSKOrtonFilterEffect"},
    {effect_id::VUSKPhotoFilterEffect, "VUSKPhotoFilterEffect"},
    {effect_id::VUSKPhotoshopBrightnessEffect, "VUSKPhotoshopBrightnessEffect"},
    {effect_id::VUSKPolarizeEffect, "VUSKPolarizeEffect"},
    {effect_id::VUSKRawDevelopCommonEffectID, "VUSKRawDevelopCommonEffectID"},
    {effect_id::VUSKRawDevelopEffect, "VUSKRawDevelopEffect"},
    {effect_id::VUSKRawWhiteBalanceEffect, "VUSKRawWhiteBalanceEffect"},
    {effect_id::VUSKRemoveColorCastEffect, "VUSKRemoveColorCastEffect"},
    {effect_id::VUSKSaturationEffect, "VUSKSaturationEffect"},
    {effect_id::VUSKShadowsEffect, "VUSKShadowsEffect"},
    {effect_id::VUSKSharpenEffect, "VUSKSharpenEffect"},
    {effect_id::VUSKSimpleBlurEffect, "VUSKSimpleBlurEffect"},
    {effect_id::VUSKSkinSoftenerEffect, "VUSKSkinSoftenerEffect"},
    {effect_id::VUSKSkyEnhancerEffect, "VUSKSkyEnhancerEffect"},
    {effect_id::VUSKSmartBlurEffect, "VUSKSmartBlurEffect"},
    {effect_id::VUSKSmartContrastEffect, "VUSKSmartContrastEffect"},
    {effect_id::VUSKSmoothAreaEffect, "VUSKSmoothAreaEffect"},
    {effect_id::VUSKSoftFocusFilterEffect, "VUSKSoftFocusFilterEffect"},
    {effect_id::VUSKSplitToningEffect, "VUSKSplitToningEffect"},
    {effect_id::VUSKSplitWarmthEffect, "VUSKSplitWarmthEffect"},
    {effect_id::VUSKStructureEffect, "VUSKStructureEffect"},
    {effect_id::VUSKStructureHDREffect, "VUSKStructureHDREffect"},
    {effect_id::VUSKSunLightRaysEffect, "VUSKSunLightRaysEffect"},
    {effect_id::VUSKSuperStructureEffect, "VUSKSuperStructureEffect"},
    {effect_id::VUSKTextureOverlayEffect, "VUSKTextureOverlayEffect"},
    {effect_id::VUSKToolGraduatedNaturalDensityEffect, "VUSKToolGraduatedNaturalDensityEffect"},
    {effect_id::VUSKTovanaExpertEffect, "VUSKTovanaExpertEffect"},
    {effect_id::VUSKVibranceEffect, "VUSKVibranceEffect"},
    {effect_id::VUSKVignetteEffect, "VUSKVignetteEffect"},
    {effect_id::VUSKWarmSkylightEffect, "VUSKWarmSkylightEffect"},
    {effect_id::VUSKWhiteBalanceEffect, "VUSKWhiteBalanceEffect"},
    {effect_id::VUSKFocusBlurFastEffect, "VUSKFocusBlurFastEffect"},
    {effect_id::VUSKGradientBlurEffect, "VUSKGradientBlurEffect"},
    {effect_id::VUSKZoomBlurEffect, "VUSKZoomBlurEffect"},
};

// Identifiers carried by effects made outside the factory.
const Named kUnregisteredTable[] = {
    {effect_id::VUSKBlackAndWhiteOverlayPixelsEffect, "VUSKBlackAndWhiteOverlayPixelsEffect"},
    {effect_id::VUSKHotAndColdPixelsEffect, "VUSKHotAndColdPixelsEffect"},
    {effect_id::VUSKColorsInversionEffect, "VUSKColorsInversionEffect"},
    {effect_id::VUSKFillWithColorEffect, "VUSKFillWithColorEffect"},
    {effect_id::VUSKSegmentationEffect, "VUSKSegmentationEffect"},
    {effect_id::VUSKKavexSaturationEffect, "VUSKKavexSaturationEffect"},
    {effect_id::VUSKKavexVibranceEffect, "VUSKKavexVibranceEffect"},
    {effect_id::VUSKGaussianBlurEffect, "VUSKGaussianBlurEffect"},
    {effect_id::VUSKImageSoftenerEffect, "VUSKImageSoftenerEffect"},
    {effect_id::VUSKSimpleFocusBlurEffect, "VUSKSimpleFocusBlurEffect"},
    {effect_id::VUSKRawDevelopDenoiseEffect, "VUSKRawDevelopDenoiseEffect"},
    {effect_id::VUSKKavexTovanaExpertEffect, "VUSKKavexTovanaExpertEffect"},
};

TEST(EffectIds, EveryConstantHoldsItsText) {
    // The counts are plain numbers, so a row added to or dropped from a table fails here even when
    // the remaining rows agree. They have to be updated along with the tables.
    EXPECT_EQ(std::size(kRegisteredTable), 94u);
    EXPECT_EQ(std::size(kUnregisteredTable), 12u);
    // EXPECT_STREQ compares characters, not addresses, and a mismatch does not stop the loop, so
    // one run reports each wrong identifier.
    for (const Named& n : kRegisteredTable) EXPECT_STREQ(n.constant, n.text);
    for (const Named& n : kUnregisteredTable) EXPECT_STREQ(n.constant, n.text);
}

TEST(EffectIds, RegisteredListIsTheCatalogueInByteOrder) {
    // The texts are copied because the table itself is not in order: VUSKFocusBlurFastEffect,
    // VUSKGradientBlurEffect and VUSKZoomBlurEffect stand at its end, after
    // VUSKWhiteBalanceEffect.
    std::vector<std::string> expected;
    for (const Named& n : kRegisteredTable) expected.emplace_back(n.text);
    // std::string compares by byte value, independent of locale, and kRegistered must keep that
    // same order. VUSKBWChannelsEffect therefore comes before VUSKBiColorEffect, since W is 87 and
    // i is 105.
    std::sort(expected.begin(), expected.end());
    // The loop below indexes kRegistered up to the size of expected, so a difference in length has
    // to end the test before that.
    ASSERT_EQ(effect_id::kRegistered.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(effect_id::kRegistered[i], expected[i]) << i;
    // Upper-case letters sort before lower-case ones.
    const auto pos = [](const char* id) {
        // The search is linear and compares text, so it does not rely on the order under test. An
        // absent identifier gives end(), which lies after each found position.
        return std::find_if(effect_id::kRegistered.begin(), effect_id::kRegistered.end(),
                            [&](const char* s) { return std::strcmp(s, id) == 0; });
    };
    // The two names agree up to VUSKDyn, then B (66) meets a (97). An order that ignored case
    // would put the a first and reverse the pair.
    EXPECT_LT(pos("VUSKDynBrightnessEffect"), pos("VUSKDynamicContrastEffect"));
}

TEST(EffectIds, RegisteredAndUnregisteredAreDisjointAndUnique) {
    // One set takes both lists, so insert reports false in second for a repeat inside a list as
    // well as for an identifier present in both.
    std::set<std::string> all;
    for (const char* id : effect_id::kRegistered) EXPECT_TRUE(all.insert(id).second) << id;
    ASSERT_EQ(effect_id::kUnregistered.size(), std::size(kUnregisteredTable));
    for (std::size_t i = 0; i < effect_id::kUnregistered.size(); ++i) {
        // Here the library's list must follow the row order of the table, with no sorting on
        // either side. Moving a row means moving the matching library entry too.
        EXPECT_STREQ(effect_id::kUnregistered[i], kUnregisteredTable[i].text);
        EXPECT_TRUE(all.insert(effect_id::kUnregistered[i]).second) << effect_id::kUnregistered[i];
    }
    // Matching is case-sensitive: a case variant is another identifier.
    EXPECT_EQ(all.count("VUSKGaussianblurEffect"), 0u);
}

TEST(EffectIds, IdentifiersFollowTheNamingForms) {
    for (const char* id : effect_id::kRegistered) {
        const std::string s = id;
        // This identifier is the one registered name without the common prefix, so it is skipped
        // before the prefix check. Since s is a std::string, the comparison is by text.
        if (s == effect_id::QZDrovaneCumulativeJPEGEffect) continue;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test: the result is 0 on a match and npos otherwise.
        EXPECT_EQ(s.rfind("VUSK", 0), 0u) << s;
        // The length test runs first because size() - 2 is unsigned and would wrap for a shorter
        // text. VUSKDevelopCommonEffectID is one identifier that ends this way.
        const bool composite = s.size() > 2 && s.compare(s.size() - 2, 2, "ID") == 0;
        // This looks for HDR placed after Effect, as in VUSKContrastEffectHDR.
        // VUSKStructureHDREffect has the two the other way round and passes through the plain
        // Effect test instead.
        const bool hdr = s.find("EffectHDR") != std::string::npos;
        EXPECT_TRUE(composite || hdr || s.find("Effect") != std::string::npos) << s;
    }
}

// constants and texts are matched by index, so the order of names within an effect is part of what
// is checked. effect serves only as a label in failure messages.
struct NameList {
    const char* effect;
    std::vector<const char*> constants;
    std::vector<const char*> texts;
};

TEST(ParameterNames, EveryListMatchesItsEffect) {
    // The begin and end pairs copy the library's own pointers into constants, while the texts
    // beside them are separate literals. An entry added to a library list therefore makes that
    // list longer than its texts until both are edited.
    const NameList lists[] = {
        {"FaceEffect",
         {param_name::kFaceEffect.begin(), param_name::kFaceEffect.end()},
         {"AT amount",         "Dark Circles",  "Dehalo",          "Enlarge Eyes",
          "Eyebrow darken",    "Eyes contrast", "Eyes exposure",   "Eyes Sharpen",
          "Eyes sharpen mask", "Highlights",    "Lips darken",     "Lips saturation (darken)",
          "Red eyes",          "Shadows",       "Sharpen Masking", "Sharpen Radius",
          "Dark circles mask", "Eyebrows mask", "Eyes mask",       "Face mask",
          "Lips mask",         "Skin mask",     "Teeth mask",      "SHContrast",
          "Fix red skin",      "Slim area",     "Slim face",       "Smooth",
          "SmoothEps",         "SmoothRad",     "Teeth whitening"}},
        {"VignetteEffect",
         {param_name::kVignetteEffect.begin(), param_name::kVignetteEffect.end()},
         {"Offset X", "Offset Y"}},
        {"AutoCTEffect", {param_name::kAutoCTEffect.begin(), param_name::kAutoCTEffect.end()}, {"Opacity"}},
        {"FadeEffect",
         {param_name::kFadeEffect.begin(), param_name::kFadeEffect.end()},
         {"Amount", "ToningRange", "Contrast", "Fade", "ToningHue", "Saturation", "ToningSaturation"}},
        {"BrillianceWarmthEffect",
         {param_name::kBrillianceWarmthEffect.begin(), param_name::kBrillianceWarmthEffect.end()},
         {"Vividness", "Warmth"}},
        {"HueShiftEffect", {param_name::kHueShiftEffect.begin(), param_name::kHueShiftEffect.end()}, {"Hue"}},
        {"FillWithColorEffect",
         {param_name::kFillWithColorEffect.begin(), param_name::kFillWithColorEffect.end()},
         {"Amount", "Blue", "Green", "Red"}},
        {"ImageSoftenerEffect",
         {param_name::kImageSoftenerEffect.begin(), param_name::kImageSoftenerEffect.end()},
         {"Epsilon", "Amount", "Radius"}},
        {"GaussianBlurEffect",
         {param_name::kGaussianBlurEffect.begin(), param_name::kGaussianBlurEffect.end()},
         {"Opacity", "Amount"}},
        {"FocusBlurFastEffect",
         {param_name::kFocusBlurFastEffect.begin(), param_name::kFocusBlurFastEffect.end()},
         {"Fade", "Highlights", "Inner radius", "Opacity", "Radius difference", "Amount", "X", "Y"}},
        {"GradientBlurEffect",
         {param_name::kGradientBlurEffect.begin(), param_name::kGradientBlurEffect.end()},
         {"Angle", "Fade", "Highlights", "Inner width", "Opacity", "Amount", "Width difference", "X", "Y"}},
        {"ZoomBlurEffect",
         {param_name::kZoomBlurEffect.begin(), param_name::kZoomBlurEffect.end()},
         {"Inner radius", "Opacity", "Radius difference", "Amount", "X", "Y"}},
        {"MotionBlurEffect",
         {param_name::kMotionBlurEffect.begin(), param_name::kMotionBlurEffect.end()},
         {"Angle", "Distance", "Amount"}},
        {"ColorsInversionEffect",
         {param_name::kColorsInversionEffect.begin(), param_name::kColorsInversionEffect.end()},
         {"Switch"}},
        {"SegmentationEffect",
         {param_name::kSegmentationEffect.begin(), param_name::kSegmentationEffect.end()},
         {"Object"}},
    };
    for (const NameList& l : lists) {
        // The loop indexes both vectors by the same i, so the lengths must agree first. ASSERT
        // leaves the whole test, which means that lists after the first one of unequal length are
        // not compared in that run.
        ASSERT_EQ(l.constants.size(), l.texts.size()) << l.effect;
        // A swap of two names fails even though the set of names is unchanged: FadeEffect must
        // have ToningRange at index 1 and Contrast at index 2.
        for (std::size_t i = 0; i < l.texts.size(); ++i) EXPECT_STREQ(l.constants[i], l.texts[i]) << l.effect;
    }
    // The size check in the loop would still pass if a name were removed from both sides; this
    // fixed number would not.
    EXPECT_EQ(param_name::kFaceEffect.size(), 31u);
}

TEST(ParameterNames, SharedNamesExistOnce) {
    // The same text used by several effects is one object.
    EXPECT_EQ(param_name::kFadeEffect[0], param_name::kGaussianBlurEffect[1]);
    // As in the line above, EXPECT_EQ on two character pointers compares addresses. Index 9 of the
    // face list and index 1 of the focus blur list are both "Highlights", and equal text stored at
    // two addresses would fail.
    EXPECT_EQ(param_name::kFaceEffect[9], param_name::kFocusBlurFastEffect[1]);
    // The text cannot be worked out from the constant's name: this one has parentheses and
    // lower-case words, and OffsetX below holds a space. Code that needs the text should use the
    // constant.
    EXPECT_STREQ(param_name::LipsSaturationDarken, "Lips saturation (darken)");
    EXPECT_STREQ(param_name::OffsetX, "Offset X");
}

}  // namespace
