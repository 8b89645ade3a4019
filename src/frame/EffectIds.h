// Identifier strings of every effect of the library.
//
// Each constant is named after the text it holds, so code reads
// `effect_id::VUSKClarityEffect`. They are inline constexpr character arrays:
// they exist once however many files use them, need no initialisation at load
// and convert to std::string wherever one is expected. Matching is exact and
// case-sensitive.
#pragma once

#include <array>

namespace vusk::effect_id {

// Made by the effect factory.
inline constexpr char QZDrovaneCumulativeJPEGEffect[] = "QZDrovaneCumulativeJPEGEffect";
inline constexpr char VUSKAdjustableGraduatedEffect[] = "VUSKAdjustableGraduatedEffect";
inline constexpr char VUSKApplyDetailsDEVELOPEffect[] = "VUSKApplyDetailsDEVELOPEffect";
inline constexpr char VUSKAutoCTEffect[] = "VUSKAutoCTEffect";
inline constexpr char VUSKBWChannelsEffect[] = "VUSKBWChannelsEffect";
inline constexpr char VUSKBiColorEffect[] = "VUSKBiColorEffect";
inline constexpr char VUSKBlackWhiteEffect[] = "VUSKBlackWhiteEffect";
inline constexpr char VUSKBrillianceWarmthEffect[] = "VUSKBrillianceWarmthEffect";
inline constexpr char VUSKChannelMixerEffect[] = "VUSKChannelMixerEffect";
inline constexpr char VUSKChannelsEffect[] = "VUSKChannelsEffect";
inline constexpr char VUSKClarityEffect[] = "VUSKClarityEffect";
inline constexpr char VUSKCloneAndStampEffect[] = "VUSKCloneAndStampEffect";
inline constexpr char VUSKColorBalanceEffect[] = "VUSKColorBalanceEffect";
inline constexpr char VUSKColorContrastEffect[] = "VUSKColorContrastEffect";
inline constexpr char VUSKColorsTintEffect[] = "VUSKColorsTintEffect";
inline constexpr char VUSKComplexBleachEffect[] = "VUSKComplexBleachEffect";
inline constexpr char VUSKContrastAutoEffect[] = "VUSKContrastAutoEffect";
inline constexpr char VUSKContrastColorRangeEffect[] = "VUSKContrastColorRangeEffect";
inline constexpr char VUSKContrastEffect[] = "VUSKContrastEffect";
inline constexpr char VUSKContrastEffectHDR[] = "VUSKContrastEffectHDR";
inline constexpr char VUSKContrastLumaEffect[] = "VUSKContrastLumaEffect";
inline constexpr char VUSKCrossProcessingEffect[] = "VUSKCrossProcessingEffect";
inline constexpr char VUSKCurveEffect[] = "VUSKCurveEffect";
inline constexpr char VUSKDehazeEffect[] = "VUSKDehazeEffect";
inline constexpr char VUSKDenoiseCoarseEffect[] = "VUSKDenoiseCoarseEffect";
inline constexpr char VUSKDenoiseDetailsEffect[] = "VUSKDenoiseDetailsEffect";
inline constexpr char VUSKDenoiseEffect[] = "VUSKDenoiseEffect";
inline constexpr char VUSKDenoiseLaplacianEffect[] = "VUSKDenoiseLaplacianEffect";
inline constexpr char VUSKDenoiseLaplacianNLBEffect[] = "VUSKDenoiseLaplacianNLBEffect";
inline constexpr char VUSKDenoiseStructureEffect[] = "VUSKDenoiseStructureEffect";
inline constexpr char VUSKDepthEffect[] = "VUSKDepthEffect";
inline constexpr char VUSKDetailsEffect[] = "VUSKDetailsEffect";
inline constexpr char VUSKDevelopCommonEffectID[] = "VUSKDevelopCommonEffectID";
inline constexpr char VUSKDodgeBurnEffect[] = "VUSKDodgeBurnEffect";
inline constexpr char VUSKDynBrightnessEffect[] = "VUSKDynBrightnessEffect";
inline constexpr char VUSKDynBrightnessEffectHDR[] = "VUSKDynBrightnessEffectHDR";
inline constexpr char VUSKDynamicContrastEffect[] = "VUSKDynamicContrastEffect";
inline constexpr char VUSKExposureEffect[] = "VUSKExposureEffect";
inline constexpr char VUSKExposureEffectHDR[] = "VUSKExposureEffectHDR";
inline constexpr char VUSKFaceEffect[] = "VUSKFaceEffect";
inline constexpr char VUSKFadeEffect[] = "VUSKFadeEffect";
inline constexpr char VUSKFillColorEffect[] = "VUSKFillColorEffect";
inline constexpr char VUSKFocusBlurDevEffect[] = "VUSKFocusBlurDevEffect";
inline constexpr char VUSKFogFilterEffect[] = "VUSKFogFilterEffect";
inline constexpr char VUSKFoliageEnhanceEffect[] = "VUSKFoliageEnhanceEffect";
inline constexpr char VUSKGlowEffect[] = "VUSKGlowEffect";
inline constexpr char VUSKGrainNewEffect[] = "VUSKGrainNewEffect";
inline constexpr char VUSKHDRBasicCommonEffectID[] = "VUSKHDRBasicCommonEffectID";
inline constexpr char VUSKHDRBasicCommonEffectRawID[] = "VUSKHDRBasicCommonEffectRawID";
inline constexpr char VUSKHighKeyEffect[] = "VUSKHighKeyEffect";
inline constexpr char VUSKHighPassFilterEffect[] = "VUSKHighPassFilterEffect";
inline constexpr char VUSKHighlightsEffect[] = "VUSKHighlightsEffect";
inline constexpr char VUSKHighlightsEffectHDR[] = "VUSKHighlightsEffectHDR";
inline constexpr char VUSKHueShiftEffect[] = "VUSKHueShiftEffect";
inline constexpr char VUSKKavexDynamicContrastEffect[] = "VUSKKavexDynamicContrastEffect";
inline constexpr char VUSKLUTMappingEffect[] = "VUSKLUTMappingEffect";
inline constexpr char VUSKLensCorrectionEffect[] = "VUSKLensCorrectionEffect";
inline constexpr char VUSKLensVignetteEffect[] = "VUSKLensVignetteEffect";
inline constexpr char VUSKMicroStructureEffect[] = "VUSKMicroStructureEffect";
inline constexpr char VUSKOrtonFilterEffect[] = "VUSKOrtonFilterEffect";
inline constexpr char VUSKPhotoFilterEffect[] = "VUSKPhotoFilterEffect";
inline constexpr char VUSKPhotoshopBrightnessEffect[] = "VUSKPhotoshopBrightnessEffect";
inline constexpr char VUSKPolarizeEffect[] = "VUSKPolarizeEffect";
inline constexpr char VUSKRawDevelopCommonEffectID[] = "VUSKRawDevelopCommonEffectID";
inline constexpr char VUSKRawDevelopEffect[] = "VUSKRawDevelopEffect";
inline constexpr char VUSKRawWhiteBalanceEffect[] = "VUSKRawWhiteBalanceEffect";
inline constexpr char VUSKRemoveColorCastEffect[] = "VUSKRemoveColorCastEffect";
inline constexpr char VUSKSaturationEffect[] = "VUSKSaturationEffect";
inline constexpr char VUSKShadowsEffect[] = "VUSKShadowsEffect";
inline constexpr char VUSKSharpenEffect[] = "VUSKSharpenEffect";
inline constexpr char VUSKSimpleBlurEffect[] = "VUSKSimpleBlurEffect";
inline constexpr char VUSKSkinSoftenerEffect[] = "VUSKSkinSoftenerEffect";
inline constexpr char VUSKSkyEnhancerEffect[] = "VUSKSkyEnhancerEffect";
inline constexpr char VUSKSmartBlurEffect[] = "VUSKSmartBlurEffect";
inline constexpr char VUSKSmartContrastEffect[] = "VUSKSmartContrastEffect";
inline constexpr char VUSKSmoothAreaEffect[] = "VUSKSmoothAreaEffect";
inline constexpr char VUSKSoftFocusFilterEffect[] = "VUSKSoftFocusFilterEffect";
inline constexpr char VUSKSplitToningEffect[] = "VUSKSplitToningEffect";
inline constexpr char VUSKSplitWarmthEffect[] = "VUSKSplitWarmthEffect";
inline constexpr char VUSKStructureEffect[] = "VUSKStructureEffect";
inline constexpr char VUSKStructureHDREffect[] = "VUSKStructureHDREffect";
inline constexpr char VUSKSunLightRaysEffect[] = "VUSKSunLightRaysEffect";
inline constexpr char VUSKSuperStructureEffect[] = "VUSKSuperStructureEffect";
inline constexpr char VUSKTextureOverlayEffect[] = "VUSKTextureOverlayEffect";
inline constexpr char VUSKToolGraduatedNaturalDensityEffect[] = "VUSKToolGraduatedNaturalDensityEffect";
inline constexpr char VUSKTovanaExpertEffect[] = "VUSKTovanaExpertEffect";
inline constexpr char VUSKVibranceEffect[] = "VUSKVibranceEffect";
inline constexpr char VUSKVignetteEffect[] = "VUSKVignetteEffect";
inline constexpr char VUSKWarmSkylightEffect[] = "VUSKWarmSkylightEffect";
inline constexpr char VUSKWhiteBalanceEffect[] = "VUSKWhiteBalanceEffect";

// Carried by effects that are made directly, not through the factory.
inline constexpr char VUSKBlackAndWhiteOverlayPixelsEffect[] = "VUSKBlackAndWhiteOverlayPixelsEffect";
inline constexpr char VUSKHotAndColdPixelsEffect[] = "VUSKHotAndColdPixelsEffect";
inline constexpr char VUSKColorsInversionEffect[] = "VUSKColorsInversionEffect";
inline constexpr char VUSKFillWithColorEffect[] = "VUSKFillWithColorEffect";
inline constexpr char VUSKSegmentationEffect[] = "VUSKSegmentationEffect";
inline constexpr char VUSKKavexSaturationEffect[] = "VUSKKavexSaturationEffect";
inline constexpr char VUSKKavexVibranceEffect[] = "VUSKKavexVibranceEffect";
inline constexpr char VUSKGaussianBlurEffect[] = "VUSKGaussianBlurEffect";
inline constexpr char VUSKImageSoftenerEffect[] = "VUSKImageSoftenerEffect";
inline constexpr char VUSKFocusBlurFastEffect[] = "VUSKFocusBlurFastEffect";
inline constexpr char VUSKSimpleFocusBlurEffect[] = "VUSKSimpleFocusBlurEffect";
inline constexpr char VUSKGradientBlurEffect[] = "VUSKGradientBlurEffect";
inline constexpr char VUSKZoomBlurEffect[] = "VUSKZoomBlurEffect";
inline constexpr char VUSKMotionBlurEffect[] = "VUSKMotionBlurEffect";
inline constexpr char VUSKRawDevelopDenoiseEffect[] = "VUSKRawDevelopDenoiseEffect";
inline constexpr char VUSKKavexTovanaExpertEffect[] = "VUSKKavexTovanaExpertEffect";

// Every identifier the factory registers, in ascending byte order.
inline constexpr std::array<const char*, 94> kRegistered{
    QZDrovaneCumulativeJPEGEffect,
    VUSKAdjustableGraduatedEffect,
    VUSKApplyDetailsDEVELOPEffect,
    VUSKAutoCTEffect,
    VUSKBWChannelsEffect,
    VUSKBiColorEffect,
    VUSKBlackWhiteEffect,
    VUSKBrillianceWarmthEffect,
    VUSKChannelMixerEffect,
    VUSKChannelsEffect,
    VUSKClarityEffect,
    VUSKCloneAndStampEffect,
    VUSKColorBalanceEffect,
    VUSKColorContrastEffect,
    VUSKColorsTintEffect,
    VUSKComplexBleachEffect,
    VUSKContrastAutoEffect,
    VUSKContrastColorRangeEffect,
    VUSKContrastEffect,
    VUSKContrastEffectHDR,
    VUSKContrastLumaEffect,
    VUSKCrossProcessingEffect,
    VUSKCurveEffect,
    VUSKDehazeEffect,
    VUSKDenoiseCoarseEffect,
    VUSKDenoiseDetailsEffect,
    VUSKDenoiseEffect,
    VUSKDenoiseLaplacianEffect,
    VUSKDenoiseLaplacianNLBEffect,
    VUSKDenoiseStructureEffect,
    VUSKDepthEffect,
    VUSKDetailsEffect,
    VUSKDevelopCommonEffectID,
    VUSKDodgeBurnEffect,
    VUSKDynBrightnessEffect,
    VUSKDynBrightnessEffectHDR,
    VUSKDynamicContrastEffect,
    VUSKExposureEffect,
    VUSKExposureEffectHDR,
    VUSKFaceEffect,
    VUSKFadeEffect,
    VUSKFillColorEffect,
    VUSKFocusBlurDevEffect,
    VUSKFocusBlurFastEffect,
    VUSKFogFilterEffect,
    VUSKFoliageEnhanceEffect,
    VUSKGlowEffect,
    VUSKGradientBlurEffect,
    VUSKGrainNewEffect,
    VUSKHDRBasicCommonEffectID,
    VUSKHDRBasicCommonEffectRawID,
    VUSKHighKeyEffect,
    VUSKHighPassFilterEffect,
    VUSKHighlightsEffect,
    VUSKHighlightsEffectHDR,
    VUSKHueShiftEffect,
    VUSKKavexDynamicContrastEffect,
    VUSKLUTMappingEffect,
    VUSKLensCorrectionEffect,
    VUSKLensVignetteEffect,
    VUSKMicroStructureEffect,
    VUSKMotionBlurEffect,
    VUSKOrtonFilterEffect,
    VUSKPhotoFilterEffect,
    VUSKPhotoshopBrightnessEffect,
    VUSKPolarizeEffect,
    VUSKRawDevelopCommonEffectID,
    VUSKRawDevelopEffect,
    VUSKRawWhiteBalanceEffect,
    VUSKRemoveColorCastEffect,
    VUSKSaturationEffect,
    VUSKShadowsEffect,
    VUSKSharpenEffect,
    VUSKSimpleBlurEffect,
    VUSKSkinSoftenerEffect,
    VUSKSkyEnhancerEffect,
    VUSKSmartBlurEffect,
    VUSKSmartContrastEffect,
    VUSKSmoothAreaEffect,
    VUSKSoftFocusFilterEffect,
    VUSKSplitToningEffect,
    VUSKSplitWarmthEffect,
    VUSKStructureEffect,
    VUSKStructureHDREffect,
    VUSKSunLightRaysEffect,
    VUSKSuperStructureEffect,
    VUSKTextureOverlayEffect,
    VUSKToolGraduatedNaturalDensityEffect,
    VUSKTovanaExpertEffect,
    VUSKVibranceEffect,
    VUSKVignetteEffect,
    VUSKWarmSkylightEffect,
    VUSKWhiteBalanceEffect,
    VUSKZoomBlurEffect,
};

// Identifiers that exist but that the factory does not register.
inline constexpr std::array<const char*, 12> kUnregistered{
    VUSKBlackAndWhiteOverlayPixelsEffect,
    VUSKHotAndColdPixelsEffect,
    VUSKColorsInversionEffect,
    VUSKFillWithColorEffect,
    VUSKSegmentationEffect,
    VUSKKavexSaturationEffect,
    VUSKKavexVibranceEffect,
    VUSKGaussianBlurEffect,
    VUSKImageSoftenerEffect,
    VUSKSimpleFocusBlurEffect,
    VUSKRawDevelopDenoiseEffect,
    VUSKKavexTovanaExpertEffect,
};

}  // namespace vusk::effect_id
