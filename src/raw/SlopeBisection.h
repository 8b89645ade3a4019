// The one-dimensional search of the tone fits: bisection on the sign of the
// slope of an error between the midpoint and the midpoint plus the step.
#pragma once

namespace vusk {

// Narrows [lo, hi] until it is no wider than step. Each round sets *value to
// the midpoint, evaluates error() there and one step to the right, and keeps
// the left half when the error does not fall to the right (a comparison with
// NaN counts as falling, so the right half is kept). *value ends at the last
// midpoint; when hi - lo is not greater than step it is left as it is.
// error() reads the parameter through value.
template <typename Error>
void bisectOnSlope(float lo, float hi, float step, float* value, Error&& error) {
    if (!(hi - lo > step)) return;
    do {
        *value = (lo + hi) * 0.5f;
        const double atMid = error();
        *value += step;
        const double atRight = error();
        *value -= step;
        if (atRight >= atMid)
            hi = *value;
        else
            lo = *value;
    } while (hi - lo > step);
}

}  // namespace vusk
