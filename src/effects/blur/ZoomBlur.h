// A radial blur through a centre, as if the camera zoomed during the
// exposure: a disc around the centre stays sharp, and each pixel outside it
// becomes the mean of the source along its ray from the centre, over a
// window growing from one pixel at the inner radius to the full window at
// and beyond the outer radius.
#pragma once

#include "effects/blur/GradientBlur.h"

namespace vusk {

class ZoomBlur : public CircleGradientBlur {
public:
    using CircleGradientBlur::CircleGradientBlur;

    // Blurs the destination from the source, then draws the handles when
    // asked to.
    void process();

    // Window half-size at distance d from the centre, in [1, maxRadius].
    int zoomRadius(float d) const;
};

}  // namespace vusk
