// Names of effect parameters that several parts of the library spell the
// same way. Each constant is named after its text without blanks and
// punctuation ("Offset X" is `param_name::OffsetX`); each exists once, however
// many effects use it. Effects whose names are not here spell their own.
#pragma once

#include <array>

namespace vusk::param_name {

// The inline keyword gives each array one address across the whole program; constexpr alone would
// give every including source file its own copy. Comparing two names with == compares addresses,
// so a name that comes from elsewhere, such as a file, has to be compared by its text.
inline constexpr char ATAmount[] = "AT amount";
inline constexpr char DarkCircles[] = "Dark Circles";
inline constexpr char Dehalo[] = "Dehalo";
inline constexpr char EnlargeEyes[] = "Enlarge Eyes";
inline constexpr char EyebrowDarken[] = "Eyebrow darken";
inline constexpr char EyesContrast[] = "Eyes contrast";
inline constexpr char EyesExposure[] = "Eyes exposure";
inline constexpr char EyesSharpen[] = "Eyes Sharpen";
inline constexpr char EyesSharpenMask[] = "Eyes sharpen mask";
inline constexpr char Highlights[] = "Highlights";
inline constexpr char LipsDarken[] = "Lips darken";
// The identifier drops the blanks and the parentheses, so the text cannot be rebuilt from it.
inline constexpr char LipsSaturationDarken[] = "Lips saturation (darken)";
inline constexpr char RedEyes[] = "Red eyes";
inline constexpr char Shadows[] = "Shadows";
inline constexpr char SharpenMasking[] = "Sharpen Masking";
inline constexpr char SharpenRadius[] = "Sharpen Radius";
// The second word is lower case here but capitalised in "Dark Circles", so a case-sensitive
// comparison of the two already parts after "Dark ".
inline constexpr char DarkCirclesMask[] = "Dark circles mask";
inline constexpr char EyebrowsMask[] = "Eyebrows mask";
inline constexpr char EyesMask[] = "Eyes mask";
inline constexpr char FaceMask[] = "Face mask";
inline constexpr char LipsMask[] = "Lips mask";
inline constexpr char SkinMask[] = "Skin mask";
inline constexpr char TeethMask[] = "Teeth mask";
inline constexpr char SHContrast[] = "SHContrast";
inline constexpr char FixRedSkin[] = "Fix red skin";
inline constexpr char SlimArea[] = "Slim area";
inline constexpr char SlimFace[] = "Slim face";
inline constexpr char Smooth[] = "Smooth";
inline constexpr char SmoothEps[] = "SmoothEps";
inline constexpr char SmoothRad[] = "SmoothRad";
inline constexpr char TeethWhitening[] = "Teeth whitening";
inline constexpr char OffsetX[] = "Offset X";
inline constexpr char OffsetY[] = "Offset Y";
inline constexpr char Opacity[] = "Opacity";
// Eight of the lists below hold this name, so a changed text renames the parameter in all of them.
// "AT amount" is a separate name.
inline constexpr char Amount[] = "Amount";
inline constexpr char ToningRange[] = "ToningRange";
inline constexpr char Contrast[] = "Contrast";
inline constexpr char Fade[] = "Fade";
inline constexpr char ToningHue[] = "ToningHue";
inline constexpr char Saturation[] = "Saturation";
inline constexpr char ToningSaturation[] = "ToningSaturation";
inline constexpr char Vividness[] = "Vividness";
inline constexpr char Warmth[] = "Warmth";
inline constexpr char Hue[] = "Hue";
inline constexpr char Blue[] = "Blue";
inline constexpr char Green[] = "Green";
inline constexpr char Red[] = "Red";
inline constexpr char Epsilon[] = "Epsilon";
inline constexpr char Radius[] = "Radius";
inline constexpr char InnerRadius[] = "Inner radius";
inline constexpr char RadiusDifference[] = "Radius difference";
inline constexpr char X[] = "X";
inline constexpr char Y[] = "Y";
inline constexpr char Angle[] = "Angle";
inline constexpr char InnerWidth[] = "Inner width";
inline constexpr char WidthDifference[] = "Width difference";
inline constexpr char Distance[] = "Distance";
inline constexpr char Switch[] = "Switch";
inline constexpr char Object[] = "Object";

// The names each effect takes from the constants above, in order of definition.
inline constexpr std::array<const char*, 31> kFaceEffect{
    ATAmount,       DarkCircles, Dehalo,          EnlargeEyes,   EyebrowDarken,   EyesContrast,
    EyesExposure,   EyesSharpen, EyesSharpenMask, Highlights,    LipsDarken,      LipsSaturationDarken,
    RedEyes,        Shadows,     SharpenMasking,  SharpenRadius, DarkCirclesMask, EyebrowsMask,
    EyesMask,       FaceMask,    LipsMask,        SkinMask,      TeethMask,       SHContrast,
    FixRedSkin,     SlimArea,    SlimFace,        Smooth,        SmoothEps,       SmoothRad,
    TeethWhitening,
};
// The length is written out by hand. A name added without raising it fails to compile, but raising
// it without adding a name compiles and leaves a null pointer at the end.
inline constexpr std::array<const char*, 2> kVignetteEffect{
    OffsetX,
    OffsetY,
};
inline constexpr std::array<const char*, 1> kAutoCTEffect{
    Opacity,
};
inline constexpr std::array<const char*, 7> kFadeEffect{
    Amount, ToningRange, Contrast, Fade, ToningHue, Saturation, ToningSaturation,
};
inline constexpr std::array<const char*, 2> kBrillianceWarmthEffect{
    Vividness,
    Warmth,
};
inline constexpr std::array<const char*, 1> kHueShiftEffect{
    Hue,
};
// Blue stands before Red: index 1 is "Blue" and index 3 is "Red", so code that reads the colour
// names by position must not assume red, green, blue.
inline constexpr std::array<const char*, 4> kFillWithColorEffect{
    Amount,
    Blue,
    Green,
    Red,
};
// A list need not follow the order of the constants: Amount is defined before Epsilon yet stands
// second here.
inline constexpr std::array<const char*, 3> kImageSoftenerEffect{
    Epsilon,
    Amount,
    Radius,
};
inline constexpr std::array<const char*, 2> kGaussianBlurEffect{
    Opacity,
    Amount,
};
inline constexpr std::array<const char*, 8> kFocusBlurFastEffect{
    Fade, Highlights, InnerRadius, Opacity, RadiusDifference, Amount, X, Y,
};
// Angle at the front moves the names shared with kFocusBlurFastEffect back by one: Fade is at
// index 1 here and 0 there, Amount at 5 here and also 5 there.
inline constexpr std::array<const char*, 9> kGradientBlurEffect{
    Angle, Fade, Highlights, InnerWidth, Opacity, Amount, WidthDifference, X, Y,
};
// The names of kFocusBlurFastEffect without Fade and Highlights, so InnerRadius moves from index 2
// to 0. An index is valid for one list only.
inline constexpr std::array<const char*, 6> kZoomBlurEffect{
    InnerRadius, Opacity, RadiusDifference, Amount, X, Y,
};
inline constexpr std::array<const char*, 3> kMotionBlurEffect{
    Angle,
    Distance,
    Amount,
};
inline constexpr std::array<const char*, 1> kColorsInversionEffect{
    Switch,
};
// A one-name list is still an array, so a loop over its elements works as for the longer ones. The
// length is part of the type, so a function taking lists of different lengths needs a template or
// a span.
inline constexpr std::array<const char*, 1> kSegmentationEffect{
    Object,
};

}  // namespace vusk::param_name
