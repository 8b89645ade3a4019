#include "color/TemperatureTint.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vusk {

namespace {

// Robertson's isotemperature lines: reciprocal temperature in mired, the
// Planckian point (u, v) in the CIE 1960 UCS and the slope dv/du of the line
// through it.
struct IsotemperatureLine {
    double mired, u, v, slope;
};

constexpr IsotemperatureLine kLines[] = {
    {0, 0.18006, 0.26352, -0.24341},   {10, 0.18066, 0.26589, -0.25479},  {20, 0.18133, 0.26846, -0.26876},
    {30, 0.18208, 0.27119, -0.28539},  {40, 0.18293, 0.27407, -0.30470},  {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},  {70, 0.18611, 0.28342, -0.37915},  {80, 0.18740, 0.28668, -0.40955},
    {90, 0.18880, 0.28997, -0.44278},  {100, 0.19032, 0.29326, -0.47888}, {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471}, {175, 0.20525, 0.31647, -0.84901}, {200, 0.21142, 0.32312, -1.0182},
    {225, 0.21807, 0.32909, -1.2168},  {250, 0.22511, 0.33439, -1.4512},  {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},  {325, 0.24792, 0.34655, -2.4681},  {350, 0.25591, 0.34951, -2.9641},
    {375, 0.26400, 0.35200, -3.5814},  {400, 0.27218, 0.35407, -4.3633},  {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},  {475, 0.29685, 0.35823, -8.5955},  {500, 0.30505, 0.35907, -11.324},
    {525, 0.31320, 0.35968, -15.628},  {550, 0.32129, 0.36011, -23.325},  {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45},
};
constexpr int kLastLine = static_cast<int>(std::size(kLines)) - 1;

// The hottest temperature reported: the first line is at infinity.
constexpr double kMinMired = 1.0;

struct Vec2 {
    double u, v;
};
Vec2 operator+(Vec2 a, Vec2 b) { return {a.u + b.u, a.v + b.v}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.u - b.u, a.v - b.v}; }
Vec2 operator*(double s, Vec2 a) { return {s * a.u, s * a.v}; }
double cross(Vec2 a, Vec2 b) { return a.u * b.v - a.v * b.u; }
double dot(Vec2 a, Vec2 b) { return a.u * b.u + a.v * b.v; }

Vec2 point(int i) { return {kLines[i].u, kLines[i].v}; }

// Unit vector along line i, pointing away from green (toward larger u).
Vec2 direction(int i) {
    const double len = std::sqrt(1.0 + kLines[i].slope * kLines[i].slope);
    return {1.0 / len, kLines[i].slope / len};
}

// Signed distance of p from line i: positive when p is colder than the line.
double distance(int i, Vec2 p) { return cross(direction(i), p - point(i)); }

// Between line i-1 (weight f) and line i (weight 1 - f) the model places the
// locus point and the isotemperature direction by linear interpolation; a
// weight outside [0, 1] extrapolates beyond the table's ends.
struct Interpolated {
    double mired;
    Vec2 locus, dir;
};

Interpolated interpolate(int i, double f) {
    Interpolated r;
    r.mired = kLines[i - 1].mired * f + kLines[i].mired * (1.0 - f);
    r.locus = f * point(i - 1) + (1.0 - f) * point(i);
    const Vec2 d = f * direction(i - 1) + (1.0 - f) * direction(i);
    const double len = std::sqrt(dot(d, d));
    r.dir = (1.0 / len) * d;
    return r;
}

Vec2 xyToUv(double x, double y) {
    const double denom = -2.0 * x + 12.0 * y + 3.0;
    return {4.0 * x / denom, 6.0 * y / denom};
}

}  // namespace

void xyToTemperatureTintD(double x, double y, double* temperature, double* tint) {
    const Vec2 p = xyToUv(x, y);
    if (!std::isfinite(p.u) || !std::isfinite(p.v)) {
        *temperature = std::nan("");
        *tint = std::nan("");
        return;
    }

    // The first line, walking from hot to cold, that p does not lie on the
    // hot side of brackets it together with its predecessor; past the cold
    // end the last pair is extrapolated.
    int i = 1;
    double dPrev = distance(0, p), dCur = distance(1, p);
    while (dCur > 0.0 && i < kLastLine) {
        ++i;
        dPrev = dCur;
        dCur = distance(i, p);
    }
    const double denom = dPrev - dCur;
    double f = denom != 0.0 ? -dCur / denom : 0.0;  // Robertson's distance weighting

    // Robertson's weighting is only approximate where neighbouring lines are
    // not parallel; the weight at which p lies exactly on the interpolated
    // line solves a quadratic, which keeps this function the exact inverse
    // of temperatureTintToXy.
    const Vec2 q = p - point(i);
    const Vec2 n = direction(i);
    const Vec2 dn = direction(i - 1) - n;
    const Vec2 dP = point(i - 1) - point(i);
    const double a2 = -cross(dn, dP);
    const double a1 = cross(dn, q) - cross(n, dP);
    const double a0 = cross(n, q);
    if (std::fabs(a2) < 1e-15) {
        if (a1 != 0.0) f = -a0 / a1;
    } else {
        const double disc = a1 * a1 - 4.0 * a2 * a0;
        if (disc >= 0.0) {
            const double s = std::sqrt(disc);
            const double qq = -0.5 * (a1 + (a1 >= 0.0 ? s : -s));
            double r1 = qq / a2;
            double r2 = qq != 0.0 ? a0 / qq : r1;
            f = std::fabs(r1 - f) <= std::fabs(r2 - f) ? r1 : r2;
        }
    }

    const Interpolated at = interpolate(i, f);
    *temperature = 1.0e6 / std::max(at.mired, kMinMired);
    *tint = dot(p - at.locus, at.dir) * kTintScale;
}

void temperatureTintToXyD(double temperature, double tint, double* x, double* y) {
    const double mired = 1.0e6 / temperature;
    int i = 1;
    while (i < kLastLine && kLines[i].mired < mired) ++i;
    const double f = (kLines[i].mired - mired) / (kLines[i].mired - kLines[i - 1].mired);
    const Interpolated at = interpolate(i, f);
    const Vec2 p = at.locus + (tint / kTintScale) * at.dir;
    const double denom = p.u - 4.0 * p.v + 2.0;
    *x = 1.5 * p.u / denom;
    *y = p.v / denom;
}

void xyToTemperatureTint(float x, float y, float* temperature, float* tint) {
    double t = 0.0, n = 0.0;
    xyToTemperatureTintD(x, y, &t, &n);
    *temperature = static_cast<float>(t);
    *tint = static_cast<float>(n);
}

void temperatureTintToXy(float temperature, float tint, float* x, float* y) {
    double xd = 0.0, yd = 0.0;
    temperatureTintToXyD(temperature, tint, &xd, &yd);
    *x = static_cast<float>(xd);
    *y = static_cast<float>(yd);
}

bool blackbodyXy(float temperature, float* x, float* y) {
    const float t = temperature;
    const float t2 = t * t, t3 = t2 * t;
    float xc;
    if (t >= 4000.0f)
        xc = -3.0258469e9f / t3 + 2.1070379e6f / t2 + 222.6347f / t + 0.24039f;
    else
        xc = -2.661239e8f / t3 - 234358.9f / t2 + 877.6956f / t + 0.17991f;
    const float x2 = xc * xc, x3 = x2 * xc;
    float yc;
    if (t < 2222.0f)
        yc = -1.1063814f * x3 - 1.3481102f * x2 + 2.18555832f * xc - 0.20219683f;
    else if (t < 4000.0f)
        yc = -0.9549476f * x3 - 1.37418593f * x2 + 2.09137015f * xc - 0.16748867f;
    else
        yc = 3.081758f * x3 - 5.8733867f * x2 + 3.75112997f * xc - 0.37001483f;
    *x = xc;
    *y = yc;
    return true;
}

bool blackbodyUv(float temperature, float* u, float* v) {
    const double t = temperature, t2 = t * t;
    *u = static_cast<float>((0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t2) /
                            (1.0 + 8.42420235e-4 * t + 7.08145163e-7 * t2));
    *v = static_cast<float>((0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t2) /
                            (1.0 - 2.89741816e-5 * t + 1.61456053e-7 * t2));
    return true;
}

void xyToXyz(float x, float y, float* X, float* Y, float* Z) {
    x = std::clamp(x, 0.000001f, 0.999999f);
    y = std::clamp(y, 0.000001f, 0.999999f);
    if (x + y > 0.999999f) {
        const float scale = 0.999999f / (x + y);
        x *= scale;
        y *= scale;
    }
    *X = x / y;
    *Y = 1.0f;
    *Z = (1.0f - x - y) / y;
}

bool blackbodyXyz(float temperature, float* X, float* Y, float* Z) {
    float x = 0.0f, y = 0.0f;
    if (!blackbodyXy(temperature, &x, &y)) return false;
    xyToXyz(x, y, X, Y, Z);
    return true;
}

void xyzToXy(float X, float Y, float Z, float* x, float* y) {
    const float s = 1.0f / (X + Y + Z);
    *x = X * s;
    *y = Y * s;
}

}  // namespace vusk
