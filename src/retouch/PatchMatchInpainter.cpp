/*
 * Fills the holes of the working window from coarse to fine. inpaint copies the masked image,
 * reduces it if it is too wide, builds the pyramid and then, level by level, sets up a field and
 * hands it to expectationMaximization. That alternates field minimisation with votes into the
 * target and returns the target enlarged for the next finer level, so nnf and target are the two
 * things passed down. The finest field is finally stretched to full size for one last vote. vote
 * runs rows in parallel and therefore needs an output that is neither its source nor read by it.
 */
#include "retouch/PatchMatchInpainter.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdio>

#include "frame/Profiler.h"

namespace vusk {

namespace {

// Trace lines go to the standard output, as the host's log collects them there.
template <typename... Args>
void trace(const char* format, Args... args) {
    // Without arguments the text is written as it is, so a percent sign in it is not taken for a
    // conversion.
    if constexpr (sizeof...(Args) == 0)
        std::fputs(format, stdout);
    else
        std::printf(format, args...);
}

}  // namespace

Inpaint::Inpaint(int imageWidth_, int imageHeight_, int width_, int height_, int heightMultiplier_,
                 std::uint8_t* cancelFlag, InpaintProgressCallback callback, void* userData)
    : CImageInpainterBase(imageWidth_, imageHeight_, width_, height_, heightMultiplier_, cancelFlag, callback,
                          userData) {}

// Call this before inpaint: the radius starts at -1, which is no usable patch size.
void Inpaint::setParameters(int radius, bool gradients, float halfWidth) {
    patchRadius = radius;
    useGradients = gradients;
    kernelHalfWidth = halfWidth;
}

std::shared_ptr<MaskedImage> Inpaint::createMaskedImage(int w, int h) {
    return std::make_shared<MaskedImageExt>(w, heightMultiplier * h);
}

// Counts pixel visits: one pass per level for setting up the field, then two scans per
// minimisation iteration. Level 0 costs 1 + 1 * 1 * 2 = 3 times its area, level 1 costs 1 + 4 * 3
// * 2 = 25 times. These terms must match what the field's methods report, so change them together.
std::uint64_t Inpaint::computeProgressTotal() const {
    trace("PROGRESS CALC BEGIN\n");
    std::uint64_t total = 0;
    for (int level = static_cast<int>(pyramid.size()) - 1; level >= 0; --level) {
        const std::uint64_t area =
            static_cast<std::uint64_t>(pyramid[level]->width()) * static_cast<std::uint64_t>(pyramid[level]->height());
        total += area + static_cast<std::uint64_t>(emSteps(level)) *
                            (area * static_cast<std::uint64_t>(minimizeIterations(level)) * 2u);
    }
    trace("PROGRESS CALC END\n");
    return total;
}

// Blends between two radius schedules by quality; at 0.5 each level uses the plain radius. With
// radius 8 and last level 4, quality 1 gives 9 at level 0 and 4 at level 4, while quality 0 gives
// 1 at level 0 and 9 at level 4.
int Inpaint::levelRadius(int level, int lastLevel) const {
    const int r = patchRadius;
    // A single level has no schedule to interpolate along.
    if (lastLevel == 0) return r;
    const int a = r * level / lastLevel;
    const float q = quality;
    if (q > 0.5f) {
        const float t = (q - 0.5f) / (1.0f - 0.5f);
        return static_cast<int>((1.0f - t) * static_cast<float>(r) +
                                t * static_cast<float>(std::max(r - a + 1, r / 2)));
    }
    const float t = q / 0.5f;
    return static_cast<int>((1.0f - t) * static_cast<float>(a + 1) + t * static_cast<float>(r));
}

std::shared_ptr<MaskedImage> Inpaint::inpaint() {
    trace("inpaint started\n");
    // A fixed seed makes the starting matches of the coarsest level the same for equal input.
    random.seed(0);

    // The work goes on in a copy and this object's own handle is dropped, which is why a second
    // call has no image to start from.
    const auto source = std::make_shared<MaskedImageExt>(*getMaskedImage());
    maskedImage.reset();

    const float t = std::max((quality - 0.5f) / (1.0f - 0.5f), 0.0f);
    const int w = source->width(), h = source->height();
    // Up to quality 0.5 the working width is 1024, at quality 1 it is the full width. A 4096 pixel
    // wide window at 0.75 works at 2048 + 512 = 2560.
    const int wt = static_cast<int>(static_cast<float>(w) * t + (1.0f - t) * 1024.0f);
    workingImage = source;
    if (w > wt) {
        // A very wide, short window would be 0 rows high at the working width.
        const int ht = std::max(1, static_cast<int>(static_cast<std::int64_t>(wt) * h / w));
        // A null result means no output pixel was known; the full-size image then stays the
        // working image.
        if (auto reduced = MaskedImage::downsample(*source, wt, ht, 1.0f)) workingImage = reduced;
    }

    trace("build pyramid of images...\n");
    pyramid.clear();
    pyramid.push_back(workingImage);
    double bytes = 0.0;
    auto account = [&](const MaskedImage& level) {
        trace("%ux%u\n", static_cast<unsigned>(level.width()), static_cast<unsigned>(level.height()));
        bytes += static_cast<double>(level.width()) * level.height() * 24.0;
    };
    account(*workingImage);
    // Halves until one side is no longer than the patch radius. With radius 4, 1024x768 ends at
    // 4x3 after eight halvings. A radius of at least 1 keeps a halved side from reaching 0.
    while (pyramid.back()->width() > patchRadius && pyramid.back()->height() > patchRadius) {
        auto next = MaskedImage::downsample(*pyramid.back(), pyramid.back()->width() >> 1,
                                            pyramid.back()->height() >> 1, kernelHalfWidth);
        if (!next) break;
        pyramid.push_back(next);
        account(*next);
    }
    trace("%f MB\n", bytes * 9.536743e-7);

    resetProgress();
    // The total has to be taken now, with the pyramid complete, because the loop below releases
    // each level once it is done.
    progress.total = computeProgressTotal();
    progress.interval = progress.total / 1000;
    trace("PROGRESS MAX: %llu\n", static_cast<unsigned long long>(progress.total));

    const int lastLevel = static_cast<int>(pyramid.size()) - 1;
    std::shared_ptr<MaskedImageExt> target;
    for (int level = lastLevel; level >= 0; --level) {
        trace("\n*** Processing -  Zoom: %u ***\n", 1u << level);
        const int radius = levelRadius(level, lastLevel);
        const std::shared_ptr<MaskedImageExt>& image = pyramid[static_cast<std::size_t>(level)];
        trace("initialize NNF %dx%d (radius %d)...\n", image->width(), image->height(), radius);
        if (level == lastLevel) {
            target = image->copy();
            nnf = std::make_shared<NNF>(target, image, radius, useGradients);
            nnf->randomize(*this, random);
        } else {
            // The new field is built beside the old one, since initializeFrom still reads nnf;
            // only then is the coarser field let go. target is the enlarged reconstruction from
            // the level before.
            auto field = std::make_shared<NNF>(target, image, radius, useGradients);
            field->initializeFrom(*nnf, *this);
            nnf = field;
        }
        target = expectationMaximization(level, radius);
        pyramid[static_cast<std::size_t>(level)].reset();
    }

    HighResTimer timer;
    timer.start();
    // Source and target are the same image here, and the field only serves to steer the vote, with
    // distances taken over from the working resolution.
    NNF full(source, source, patchRadius, useGradients);
    full.initializeFromScaled(*nnf);
    // This comes before the copy below, so that the vote accepts each pixel of that copy and the
    // result carries no hole or excluded state.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) source->at(x, y).mask = MASK_KNOWN;
    // The vote reads the image as it stood before the pass, so rows running
    // in parallel never see each other's new values.
    const MaskedImage before(*source);
    vote(full, *source, before, false, 1);
    trace("done\n");
    timer.stop();
    trace("Finalize time: %f ms\n", timer.elapsedMs());
    trace("PROGRESS CUR: %llu\n", static_cast<unsigned long long>(progress.done));
    return source;
}

std::shared_ptr<MaskedImageExt> Inpaint::expectationMaximization(int level, int radius) {
    const int em = emSteps(level), iterations = minimizeIterations(level);
    trace("EM loop (em = %d, nnf = %d) : ", em, iterations);
    MaskedImageExt& fieldSource = *nnf->source();
    // The flags depend on the level's radius and are read by minimize, so they are set before the
    // first step.
    for (int y = 0; y < fieldSource.height(); ++y)
        for (int x = 0; x < fieldSource.width(); ++x)
            fieldSource.at(x, y).nearHole = fieldSource.containsMaskValue(x, y, radius, MASK_HOLE) ? 1 : 0;
    // Each step first improves the matches against the current target, then rebuilds the target
    // from them. The vote runs even if minimize has converged, as the next step compares with the
    // new pixels.
    for (int k = em; k >= 1; --k) {
        trace("%d ", k);
        nnf->minimize(iterations, *this);
        vote(*nnf, *nnf->target(), *nnf->source(), false, radius);
    }
    trace("\n");
    if (level == 0) return nnf->target();
    const MaskedImageExt& finer = *pyramid[static_cast<std::size_t>(level - 1)];
    // The plain enlargement is a base for pixels the vote cannot reach. From 50 columns to 101,
    // the vote writes columns 0 to 99, and column 100 keeps its enlarged value.
    auto upscaled = MaskedImage::upscale(*nnf->target(), finer.width(), finer.height(), *this);
    vote(*nnf, *upscaled, finer, true, radius);
    return upscaled;
}

void Inpaint::vote(const NNF& field, MaskedImage& output, const MaskedImage& source, bool upscale, int radius) const {
    const MaskedImage& target = *field.target();
    const int wf = target.width(), hf = target.height();
    const int ws = source.width(), hs = source.height();
    struct Sums {
        float channels[5];
        float weight;
    };
    // Each target row writes only its own output row, or its own pair of rows when upscaling, so
    // no locking is needed.
    tbb::parallel_for(tbb::blocked_range<int>(0, hf, 1), [&](const tbb::blocked_range<int>& rows) {
        for (int y = rows.begin(); y < rows.end(); ++y)
            for (int x = 0; x < wf; ++x) {
                // One sum per output pixel: the first alone at equal size, all four for the 2x2
                // block when upscaling.
                Sums sums[4] = {};
                for (int dy = -radius; dy <= radius; ++dy)
                    for (int dx = -radius; dx <= radius; ++dx) {
                        const int cx = x + dx, cy = y + dy;
                        if (cx < 0 || cx >= wf || cy < 0 || cy >= hf) continue;
                        const NNFEntry& e = field.entry(cx, cy);
                        // The patch centred at (cx, cy) covers this pixel at offset (-dx, -dy), so
                        // the same offset is applied to its match. For x = 10 and dx = 2, centre
                        // 12 matched to 50 votes with source column 48.
                        const int xp = e.x - dx, yp = e.y - dy;
                        if (xp < 0 || yp < 0 || xp >= ws || yp >= hs) continue;
                        const float w = similarity(e.distance);
                        auto accumulate = [&](Sums& s, int sx, int sy) {
                            if (!source.contains(sx, sy)) return;
                            const MaskedPixel& p = source.at(sx, sy);
                            // Holes and excluded pixels give neither value nor weight, so they do
                            // not darken the average.
                            if (p.mask != MASK_KNOWN) return;
                            for (int c = 0; c < 5; ++c) s.channels[c] += w * p.channels[c];
                            s.weight += w;
                        };
                        if (!upscale) {
                            accumulate(sums[0], xp, yp);
                        } else {
                            // Field positions are on the coarser grid while source is the finer
                            // level, hence the doubling. The check above is against the finer
                            // size, so accumulate tests the doubled position again.
                            for (int j = 0; j < 2; ++j)
                                for (int i = 0; i < 2; ++i) accumulate(sums[j * 2 + i], 2 * xp + i, 2 * yp + j);
                        }
                    }
                auto write = [&](const Sums& s, int ox, int oy) {
                    // With no usable vote the output pixel keeps its value and mask, and no
                    // division by zero occurs.
                    if (!(s.weight > 0.0f) || !output.contains(ox, oy)) return;
                    MaskedPixel& out = output.at(ox, oy);
                    const float inverse = 1.0f / s.weight;
                    // Channel values stay whole numbers.
                    for (int c = 0; c < 5; ++c)
                        out.channels[c] = static_cast<float>(static_cast<int>(s.channels[c] * inverse));
                    out.mask = MASK_KNOWN;
                };
                if (!upscale) {
                    write(sums[0], x, y);
                } else {
                    for (int j = 0; j < 2; ++j)
                        for (int i = 0; i < 2; ++i) write(sums[j * 2 + i], 2 * x + i, 2 * y + j);
                }
            }
    });
}

}  // namespace vusk
