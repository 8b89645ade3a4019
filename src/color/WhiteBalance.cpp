#include "color/WhiteBalance.h"

#include <cfloat>

#include "color/ColorConversions.h"

namespace vusk {

namespace {

// Cone responses of a white given as temperature and tint, with Y = 1; a
// negative or undefined response counts as 0.
void whiteResponses(float temperature, float tint, float* L, float* M, float* S) {
    float x = 0.0f, y = 0.0f;
    temperatureTintToXy(temperature, tint, &x, &y);
    const float invY = 1.0f / y;
    const float X = x * invY;
    const float Z = (1.0f - x - y) * invY;
    xyzToCat02Lms(L, M, S, X, 1.0f, Z);
    for (float* c : {L, M, S})
        if (!(*c >= 0.0f)) *c = 0.0f;
}

float clampGain(float g) {
    if (!(g > kMinWhiteBalanceGain)) return kMinWhiteBalanceGain;
    return g > kMaxWhiteBalanceGain ? kMaxWhiteBalanceGain : g;
}

// The error is taken to have one minimum along the temperature axis: each
// step compares two whites 1 K apart and keeps the descending side. The
// answer is the last midpoint tried.
template <typename Error>
float searchNeutralTemperature(const Error& error, float tint) {
    float lo = 2000.0f, hi = 25000.0f, mid = lo;
    const float step = 1.0f;
    while (hi - lo > step) {
        mid = (lo + hi) * 0.5f;
        const float e1 = error(mid, tint);
        const float e2 = error(mid + step, tint);
        if (e1 >= e2)
            lo = mid;
        else
            hi = mid;
    }
    return mid;
}

// All 400 tints from -100 to 99.5 in half steps; the first of equal minima wins.
template <typename Error>
float searchNeutralTint(const Error& error, float temperature) {
    float best = FLT_MAX, bestTint = 0.0f;
    for (int k = 0; k < 400; ++k) {
        const float tint = -100.0f + 0.5f * static_cast<float>(k);
        const float e = error(temperature, tint);
        if (e < best) {
            best = e;
            bestTint = tint;
        }
    }
    return bestTint;
}

template <typename Error>
void searchNeutral(const Error& error, float* temperature, float* tint) {
    const float t = searchNeutralTemperature(error, 0.0f);
    *tint = searchNeutralTint(error, t);
    *temperature = t;
}

}  // namespace

void whiteBalanceCat02Gains(float fromTemperature, float fromTint, float toTemperature, float toTint, float* gainL,
                            float* gainM, float* gainS) {
    float toL, toM, toS, fromL, fromM, fromS;
    whiteResponses(toTemperature, toTint, &toL, &toM, &toS);
    whiteResponses(fromTemperature, fromTint, &fromL, &fromM, &fromS);
    *gainL = clampGain(toL / fromL);
    *gainM = clampGain(toM / fromM);
    *gainS = clampGain(toS / fromS);
}

void whiteBalanceCat02GainsForWhite(float temperature, float tint, float* gainL, float* gainM, float* gainS) {
    float L, M, S;
    whiteResponses(temperature, tint, &L, &M, &S);
    *gainL = clampGain(1.0f / L);
    *gainM = clampGain(1.0f / M);
    *gainS = clampGain(1.0f / S);
}

void applyWhiteBalanceCat02(float* r, float* g, float* b, float gainL, float gainM, float gainS) {
    float X, Y, Z, L, M, S;
    tolvaRgbToXyz(&X, &Y, &Z, *r, *g, *b);
    xyzToCat02Lms(&L, &M, &S, X, Y, Z);
    if (!(L >= 0.0f)) L = 0.0f;
    if (!(M >= 0.0f)) M = 0.0f;
    if (!(S >= 0.0f)) S = 0.0f;
    cat02LmsToXyz(&X, &Y, &Z, L * gainL, M * gainM, S * gainS);
    xyzToTolvaRgb(r, g, b, X, Y, Z);
}

float neutralityError(float r, float g, float b) {
    const float luma = 0.299f * r + 0.587f * g + 0.114f * b;
    const float dr = r - luma, dg = g - luma, db = b - luma;
    return dr * dr + dg * dg + db * db;
}

void getTemperatureTintForPixel(float r, float g, float b, float referenceTemperature, float referenceTint,
                                float* temperature, float* tint) {
    // The pixel is taken as seen under the candidate white and carried to the
    // reference white; the candidate that leaves it grey is the answer.
    const auto error = [&](float candidateTemperature, float candidateTint) {
        float gL, gM, gS;
        whiteBalanceCat02Gains(candidateTemperature, candidateTint, referenceTemperature, referenceTint, &gL, &gM, &gS);
        float rr = r, gg = g, bb = b;
        applyWhiteBalanceCat02(&rr, &gg, &bb, gL, gM, gS);
        return neutralityError(rr, gg, bb);
    };
    searchNeutral(error, temperature, tint);
}

void getTemperatureTintForColorFunction(float r, float g, float b, float* temperature, float* tint,
                                        ColorAtWhiteBalance colour) {
    const auto error = [&](float candidateTemperature, float candidateTint) {
        float rr = r, gg = g, bb = b;
        colour(rr, gg, bb, candidateTemperature, candidateTint);
        return neutralityError(rr, gg, bb);
    };
    searchNeutral(error, temperature, tint);
}

}  // namespace vusk
