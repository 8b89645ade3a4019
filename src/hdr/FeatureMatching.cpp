/*
 * Finds the homography that carries a later frame's full-resolution coordinates onto an earlier
 * neighbour's. A PairMatching passes through describePair, an index build, searchPair and
 * pairHomography in that order, each step reading what the previous one stored in it. Errors from
 * building and searching are kept in the pair and logged only in pairHomography. Work is spread
 * over threads, yet results are arranged to match a single-threaded run: indexes start from
 * precomputed random states, and match lists return in query order. findPairHomography runs the
 * whole chain for one pair.
 */
#include "hdr/FeatureMatching.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

#include <opencv2/calib3d.hpp>  // the method constants only: its functions come from the feature module
#include <opencv2/imgproc.hpp>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "core/Imgproc.h"
#include "core/LibraryModule.h"
#include "frame/Log.h"
#include "hdr/FeatureLibrary.h"
#include "hdr/ToneMatch.h"

namespace vusk {

namespace {

// The ratio test needs the second-best neighbour as well as the best.
constexpr int kNeighbours = 2;
// Neighbours come sorted by distance, so a limit of 1 rejects a match only when its two best
// distances are equal.
constexpr float kRatioLimit = 1.0f;
constexpr int kMinMatches = 9;
// Between unit vectors, a distance of 0.7 corresponds to a cosine of 1 - 0.49 / 2, about 0.755.
// The limit is meaningful only because toUnitLength has scaled the descriptors.
constexpr float kMaxDescriptorDistance = 0.7f;
// In full-resolution pixels, since the points are scaled up before fitting.
constexpr double kReprojectionThreshold = 1.0;
constexpr int kRansacIterations = 2000;
constexpr double kRansacConfidence = 0.995;
constexpr int kMinInliers = 9;
constexpr std::size_t kDisplacementMinMatches = 20;
constexpr float kDisplacementJump = 0.003f;

// Holds no state and asks for a SIFT object in each call, which lets describePair use one detector
// from two tasks at once.
class UnitSiftDetector final : public FeatureDetector {
public:
    std::vector<cv::KeyPoint> detect(const cv::Mat& image) const override {
        std::vector<cv::KeyPoint> keypoints;
        loadedFeatureLibrary().sift()->detect(image, keypoints, cv::noArray());
        return keypoints;
    }
    void compute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors) const override {
        loadedFeatureLibrary().sift()->compute(image, keypoints, descriptors);
        toUnitLength(descriptors);
    }
    std::vector<cv::KeyPoint> detectDescribed(const cv::Mat& image, cv::Mat& descriptors) const override {
        std::vector<cv::KeyPoint> keypoints;
        loadedFeatureLibrary().sift()->detectAndCompute(image, cv::noArray(), keypoints, descriptors, false);
        // compute builds its scale pyramid from the lowest octave of the
        // keypoints it is given; that is the detection's own pyramid (from
        // the doubled image) only when a keypoint lies in that octave.
        const bool samePyramid = std::any_of(keypoints.begin(), keypoints.end(), [](const cv::KeyPoint& k) {
            // The octave sits in the low byte of the packed field and has to be read as signed:
            // 255 there means -1, the doubled image.
            return static_cast<signed char>(k.octave & 255) == -1;
        });
        // If the pyramids differ, the descriptors are computed again, so the result equals that of
        // detect followed by compute.
        if (samePyramid)
            toUnitLength(descriptors);
        else
            compute(image, keypoints, descriptors);
        return keypoints;
    }

private:
    // Each row is a header over the matrix's own data, so scaling it changes descriptors in place.
    // An all-zero row is left alone, as it has no length to divide by.
    static void toUnitLength(cv::Mat& descriptors) {
        for (int r = 0; r < descriptors.rows; ++r) {
            cv::Mat row = descriptors.row(r);
            const double norm = cv::norm(row, cv::NORM_L2);
            if (norm > 0.0) row *= 1.0 / norm;
        }
    }
};

// The point pairs of the matches within the descriptor distance limit, in
// full-resolution coordinates.
void fullResolutionPairs(const std::vector<cv::DMatch>& matches, const std::vector<cv::KeyPoint>& earlier,
                         const std::vector<cv::KeyPoint>& later, float toFull, std::vector<cv::Point2f>& earlierPoints,
                         std::vector<cv::Point2f>& laterPoints) {
    // Both lists grow together, so equal positions hold one pair. The negated comparison also
    // drops a distance that is not a number. With toFull = 4, a keypoint at (100, 50) becomes
    // (400, 200).
    for (const cv::DMatch& m : matches) {
        if (!(m.distance <= kMaxDescriptorDistance)) continue;
        earlierPoints.push_back(earlier[m.queryIdx].pt * toFull);
        laterPoints.push_back(later[m.trainIdx].pt * toFull);
    }
}

// The displacement filter keeps the matches with the smallest displacement
// along one axis, so the inliers RANSAC fits are a truncated sample whose
// mean shift is pulled toward zero (a third of a pixel on a plain shift).
// The model RANSAC found is therefore fitted again by least squares on every
// mutual match it explains within the reprojection threshold.
void refitOnConsensus(const std::vector<cv::DMatch>& mutual, const std::vector<cv::KeyPoint>& earlier,
                      const std::vector<cv::KeyPoint>& later, float toFull, cv::Mat& homography) {
    std::vector<cv::Point2f> earlierPoints, laterPoints;
    fullResolutionPairs(mutual, earlier, later, toFull, earlierPoints, laterPoints);
    if (laterPoints.empty()) return;
    std::vector<cv::Point2f> projected;
    // The model maps later points to earlier ones, so the error is measured in the earlier frame.
    cv::perspectiveTransform(laterPoints, projected, homography);
    std::vector<cv::Point2f> earlierKept, laterKept;
    for (std::size_t i = 0; i < projected.size(); ++i) {
        if (!(cv::norm(projected[i] - earlierPoints[i]) <= kReprojectionThreshold)) continue;
        earlierKept.push_back(earlierPoints[i]);
        laterKept.push_back(laterPoints[i]);
    }
    // With too few pairs left, the homography RANSAC found stays in place; the same holds below
    // when the refit returns nothing.
    if (static_cast<int>(laterKept.size()) < kMinInliers) return;
    // Least squares over all kept pairs: the method's threshold and iterations play no part.
    const cv::Mat refitted = loadedFeatureLibrary().findHomography(
        cv::Mat(laterKept).reshape(1), cv::Mat(earlierKept).reshape(1), 0, 3.0, nullptr, 2000, 0.995);
    if (!refitted.empty()) refitted.convertTo(homography, CV_64F);
}

}  // namespace

std::unique_ptr<FeatureDetector> makeFeatureDetector() { return std::make_unique<UnitSiftDetector>(); }

// Brings the earlier image to the later one's tone before both become 8-bit, so differently
// exposed neighbours yield comparable features. Inputs are float RGB copies and are not changed;
// the tone match works on converted copies.
std::pair<cv::Mat, cv::Mat> prepareMatchImages(const cv::Mat& earlierSmall, const cv::Mat& laterSmall) {
    cv::Mat earlierBgr, laterBgr;
    imgproc::cvtColor(earlierSmall, earlierBgr, cv::COLOR_RGB2BGR, 0);
    imgproc::cvtColor(laterSmall, laterBgr, cv::COLOR_RGB2BGR, 0);
    cv::Mat reference;
    laterBgr.copyTo(reference);
    // matchTone gets bare pointers and a size without a row stride, so the rows must lie without
    // gaps.
    if (!earlierBgr.isContinuous()) earlierBgr = earlierBgr.clone();
    if (!reference.isContinuous()) reference = reference.clone();
    // The luma weights of the match fall on blue, green and red here.
    matchTone(reference.ptr<PixelRGB<float>>(), earlierBgr.ptr<PixelRGB<float>>(), reference.cols, reference.rows);
    cv::Mat earlierRgb;
    // Swapping red and blue is its own inverse, so the same conversion code leads back to RGB.
    imgproc::cvtColor(earlierBgr, earlierRgb, cv::COLOR_RGB2BGR, 0);
    std::pair<cv::Mat, cv::Mat> images;
    // The conversion rounds and saturates: 0.5 becomes 128, and values above 1 become 255.
    earlierRgb.convertTo(images.first, CV_8UC3, 255.0, 0.0);
    laterSmall.convertTo(images.second, CV_8UC3, 255.0, 0.0);
    return images;
}

std::vector<cv::KeyPoint> detectFeatureKeypoints(const cv::Mat& image) { return makeFeatureDetector()->detect(image); }

std::vector<cv::KeyPoint> detectDescribedKeypoints(const cv::Mat& image, cv::Mat& descriptors) {
    return makeFeatureDetector()->detectDescribed(image, descriptors);
}

// Rejected lists are emptied, not removed. With a ratio of 1, distances 0.30 and 0.40 pass at
// 0.75, while 0.40 and 0.40 are dropped. A list with fewer than two neighbours cannot be judged
// and is emptied too.
void ratioTestFilter(std::vector<std::vector<cv::DMatch>>& lists, float ratio) {
    for (std::vector<cv::DMatch>& list : lists) {
        if (list.size() < 2) {
            list.clear();
            continue;
        }
        const float quotient = list[0].distance / list[1].distance;
        if (quotient >= ratio) list.clear();
    }
}

std::vector<cv::DMatch> filterSymmetricMatches(const std::vector<std::vector<cv::DMatch>>& forward,
                                               const std::vector<std::vector<cv::DMatch>>& reverse) {
    // The reverse best matches as sorted (query, train) keys: each forward
    // best match is looked up once instead of being compared with every
    // reverse list, which took most of a large pair's matching time.
    const auto key = [](int query, int train) {
        // The query fills the upper 32 bits and the train index the lower. The cast to unsigned
        // keeps a negative index from spreading its sign into the query's half.
        return std::uint64_t{static_cast<std::uint32_t>(query)} << 32 | static_cast<std::uint32_t>(train);
    };
    std::vector<std::uint64_t> reverseBest;
    reverseBest.reserve(reverse.size());
    for (const std::vector<cv::DMatch>& list : reverse)
        if (!list.empty()) reverseBest.push_back(key(list[0].queryIdx, list[0].trainIdx));
    std::sort(reverseBest.begin(), reverseBest.end());
    std::vector<cv::DMatch> output;
    for (const std::vector<cv::DMatch>& list : forward) {
        if (list.empty()) continue;
        const cv::DMatch& f = list[0];
        // The indices are swapped because the roles are: a forward match from 3 to 7 survives only
        // if the reverse search found 3 as the best for 7.
        if (std::binary_search(reverseBest.begin(), reverseBest.end(), key(f.trainIdx, f.queryIdx)))
            output.push_back(f);
    }
    // RANSAC and the displacement sort must see the same order on every run.
    std::stable_sort(output.begin(), output.end(),
                     [](const cv::DMatch& a, const cv::DMatch& b) { return a.queryIdx < b.queryIdx; });
    return output;
}

// Cuts off matches whose displacement stands out, judged by tenths of the sorted displacements.
// The gap across each tenth is compared with the one before, and a rise of more than 0.003 of the
// image side ends the kept range there. Fewer than 20 matches are left untouched.
void filterMatchesByDisplacement(std::vector<cv::DMatch>& matches, const std::vector<cv::KeyPoint>& earlier,
                                 const std::vector<cv::KeyPoint>& later, float width, float height) {
    const std::size_t n = matches.size();
    if (n < kDisplacementMinMatches) return;
    auto dxOf = [&](const cv::DMatch& m) { return std::fabs(earlier[m.queryIdx].pt.x - later[m.trainIdx].pt.x); };
    auto dyOf = [&](const cv::DMatch& m) { return std::fabs(earlier[m.queryIdx].pt.y - later[m.trainIdx].pt.y); };
    std::vector<float> xs(n), ys(n);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = dxOf(matches[i]) * (1.0f / width);
        ys[i] = dyOf(matches[i]) / height;
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    const std::size_t step = n / 10;
    float px = xs[0], py = ys[0];
    bool alongX = true;
    // Without a jump, the tenth with the largest displacements is still dropped: 50 matches give a
    // step of 5 and keep 45.
    std::size_t last = 9 * step;
    for (std::size_t k = 1; k <= 9; ++k) {
        const std::size_t idx = k * step;
        const float gx = xs[idx] - xs[idx - step];
        const float gy = ys[idx] - ys[idx - step];
        last = idx;
        // The x axis is tested first, so it decides when both axes jump at one step. On a width of
        // 1000 the limit is 3 pixels.
        if (gx - px > kDisplacementJump) break;
        if (gy - py > kDisplacementJump) {
            alongX = false;
            break;
        }
        px = gx;
        py = gy;
    }
    // A cut that would leave fewer than 20 matches is not made. From 20 to 29 matches the step is
    // 2 and last is at most 18, so cutting starts at 30.
    if (last < kDisplacementMinMatches) return;
    // The sort puts the smallest displacements on the chosen axis first, so the resize drops the
    // largest. Being stable, it keeps equal displacements in query order.
    if (alongX)
        std::stable_sort(matches.begin(), matches.end(),
                         [&](const cv::DMatch& a, const cv::DMatch& b) { return dxOf(a) < dxOf(b); });
    else
        std::stable_sort(matches.begin(), matches.end(),
                         [&](const cv::DMatch& a, const cv::DMatch& b) { return dyOf(a) < dyOf(b); });
    matches.resize(last);
}

// Computes descriptors for the sides not yet described. The two tasks touch separate fields of the
// pair, so they need no lock.
void describePair(const cv::Mat& earlierImage, const cv::Mat& laterImage, PairMatching& pair) {
    const std::unique_ptr<FeatureDetector> detector = makeFeatureDetector();
    tbb::parallel_invoke(
        [&] {
            if (!pair.earlierDescribed) detector->compute(earlierImage, pair.earlierKeypoints, pair.earlierDescriptors);
        },
        [&] {
            if (!pair.laterDescribed) detector->compute(laterImage, pair.laterKeypoints, pair.laterDescriptors);
        });
    // A side without keypoints has no descriptors either. Copying its empty set to the other side
    // makes the index build skip the pair, and pairHomography then reports too few matches.
    if (pair.earlierKeypoints.empty()) {
        pair.earlierKeypoints = pair.laterKeypoints;
        pair.laterDescriptors = pair.earlierDescriptors;
    } else if (pair.laterKeypoints.empty()) {
        pair.laterKeypoints = pair.earlierKeypoints;
        pair.earlierDescriptors = pair.laterDescriptors;
    }
}

namespace {

constexpr int kIndexTrees = 4;
constexpr int kIndexChecks = 32;

// Training here, not at the first search, matters twice: the random draws happen while the caller
// controls the generator, and searchInBlocks can share a finished index between threads.
std::unique_ptr<cv::FlannBasedMatcher> trainedMatcher(const cv::Mat& descriptors) {
    auto matcher = loadedFeatureLibrary().kdTreeMatcher(kIndexTrees, kIndexChecks);
    matcher->add(descriptors);
    matcher->train();
    return matcher;
}

// How many numbers an index of that many descriptors draws: each tree
// shuffles the descriptors (one number each) and picks a split at random at
// each of its inner nodes (one fewer than the descriptors).
std::uint64_t indexDraws(int descriptors) {
    // For 100 descriptors each tree draws 100 + 99 numbers, so the four trees draw 796.
    return static_cast<std::uint64_t>(kIndexTrees) * (2 * static_cast<std::uint64_t>(descriptors) - 1);
}

std::uint64_t advancedState(std::uint64_t state, std::uint64_t draws) {
    cv::RNG rng(state);
    // The constructor replaces a state of 0 by another value, so the state is set again to follow
    // the sequence exactly.
    rng.state = state;
    for (std::uint64_t k = 0; k < draws; ++k) rng.next();
    return rng.state;
}

}  // namespace

// The forward index holds the later descriptors because the earlier ones query it. It is built
// first, and buildPairIndexesInOrder counts on that order. An error is stored for pairHomography
// to report.
void buildPairIndexes(PairMatching& pair) {
    if (pair.earlierDescriptors.empty() || pair.laterDescriptors.empty()) return;
    try {
        pair.forwardMatcher = trainedMatcher(pair.laterDescriptors);
        pair.reverseMatcher = trainedMatcher(pair.earlierDescriptors);
    } catch (const std::exception& e) {
        pair.failure = e.what();
    }
}

// Builds all indexes in parallel with the results of a serial build. Each index's starting state
// is computed ahead from the draws of those before it, and afterwards each end state is checked
// against the next start. A mismatch or an error leads to a serial rebuild.
void buildPairIndexesInOrder(std::vector<PairMatching>& pairs) {
    // The indexes in the order one thread builds them, each with the state
    // its generator would have then.
    struct Build {
        PairMatching* pair;
        bool forward;
        std::uint64_t start, end = 0;
        std::unique_ptr<cv::FlannBasedMatcher> matcher;
        bool failed = false;
    };
    cv::RNG& own = cv::theRNG();
    const std::uint64_t first = own.state;
    std::uint64_t state = first;
    std::vector<Build> builds;
    for (PairMatching& pair : pairs) {
        // The same pairs must be skipped as in buildPairIndexes, or the states would drift from
        // the serial order.
        if (pair.earlierDescriptors.empty() || pair.laterDescriptors.empty()) continue;
        for (const bool forward : {true, false}) {
            const cv::Mat& descriptors = forward ? pair.laterDescriptors : pair.earlierDescriptors;
            builds.push_back(Build{&pair, forward, state, 0, nullptr, false});
            state = advancedState(state, indexDraws(descriptors.rows));
        }
    }
    tbb::parallel_for(std::size_t{0}, builds.size(), std::size_t{1}, [&](std::size_t i) {
        Build& b = builds[i];
        cv::RNG& rng = cv::theRNG();
        // cv::theRNG belongs to the running thread, so its state is saved and put back; other work
        // on that thread then sees no change.
        const std::uint64_t saved = rng.state;
        rng.state = b.start;
        try {
            b.matcher = trainedMatcher(b.forward ? b.pair->laterDescriptors : b.pair->earlierDescriptors);
        } catch (const std::exception&) {
            b.failed = true;
        }
        // Must be read before the restore below, as the check compares it with the next start.
        b.end = rng.state;
        rng.state = saved;
    });
    // Each index must have drawn what was counted for it; otherwise (or
    // after an error, whose draws are unknown) they are built again one
    // after the other from the first state.
    bool asCounted = true;
    for (std::size_t i = 0; i < builds.size(); ++i) {
        // The last index has no successor, so it is compared with the state after all counted
        // draws.
        const std::uint64_t next = i + 1 < builds.size() ? builds[i + 1].start : state;
        if (builds[i].failed || builds[i].end != next) asCounted = false;
    }
    if (!asCounted) {
        builds.clear();
        // Rewinding to the first state makes the rebuild draw the numbers a serial run would have
        // drawn.
        own.state = first;
        for (PairMatching& pair : pairs) buildPairIndexes(pair);
        return;
    }
    for (Build& b : builds) (b.forward ? b.pair->forwardMatcher : b.pair->reverseMatcher) = std::move(b.matcher);
    // The calling thread's generator ends where a serial build would have left it, so later draws
    // are unaffected by the parallel one.
    own.state = state;
}

namespace {

// Each query's neighbours depend on the index alone, so blocks of queries
// are searched at once and their lists put back in query order.
void searchInBlocks(cv::FlannBasedMatcher& matcher, const cv::Mat& queries, std::vector<std::vector<cv::DMatch>>& lists,
                    std::string& failure) {
    constexpr int kBlock = 256;
    // Sized up front so that each task writes only its own slots and the lists need no lock.
    lists.assign(static_cast<std::size_t>(queries.rows), {});
    // Rounded up: 600 queries make three blocks, the last covering 512 to 599.
    const int blocks = (queries.rows + kBlock - 1) / kBlock;
    std::atomic<bool> failed = false;
    std::string message;
    std::mutex messageLock;
    tbb::parallel_for(0, blocks, 1, [&](int b) {
        const int first = b * kBlock, last = std::min(queries.rows, first + kBlock);
        std::vector<std::vector<cv::DMatch>> block;
        try {
            loadedFeatureLibrary().knnMatch(matcher, queries.rowRange(first, last), block, kNeighbours);
        } catch (const std::exception& e) {
            const std::lock_guard<std::mutex> hold(messageLock);
            // Only the first error to arrive is kept. Other blocks may still run, but searchPair
            // turns the message into the pair's failure.
            if (!failed.exchange(true)) message = e.what();
            return;
        }
        for (std::size_t i = 0; i < block.size(); ++i) {
            // The search numbers queries from 0 within its block, so query 5 of the third block
            // has to become 517.
            for (cv::DMatch& m : block[i]) m.queryIdx += first;
            lists[static_cast<std::size_t>(first) + i] = std::move(block[i]);
        }
    });
    if (failed && failure.empty()) failure = message;
}

}  // namespace

// Does nothing when an index is absent or the build failed, leaving that failure in place. The two
// directions run at once and therefore write to separate failure strings.
void searchPair(PairMatching& pair) {
    if (!pair.forwardMatcher || !pair.reverseMatcher || !pair.failure.empty()) return;
    tbb::parallel_invoke(
        [&] { searchInBlocks(*pair.forwardMatcher, pair.earlierDescriptors, pair.forward, pair.forwardFailure); },
        [&] { searchInBlocks(*pair.reverseMatcher, pair.laterDescriptors, pair.reverse, pair.reverseFailure); });
    // The forward search's error is the one a single-threaded run meets first.
    if (!pair.forwardFailure.empty())
        pair.failure = pair.forwardFailure;
    else if (!pair.reverseFailure.empty())
        pair.failure = pair.reverseFailure;
}

// Expects a pair that has been described, indexed and searched, and thins its match lists in
// place. On false the homography is the identity, so a caller that goes on still holds a valid
// matrix.
bool pairHomography(PairMatching& pair, cv::Mat& homography, float scale, int width, int height) {
    homography = cv::Mat::eye(3, 3, CV_64F);
    std::vector<cv::DMatch> matches, mutual;
    if (!pair.earlierDescriptors.empty() && !pair.laterDescriptors.empty()) {
        if (!pair.failure.empty()) {
            LogError("[HDR] [Alignment] %s", pair.failure.c_str());
            return false;
        }
        ratioTestFilter(pair.forward, kRatioLimit);
        ratioTestFilter(pair.reverse, kRatioLimit);
        mutual = filterSymmetricMatches(pair.forward, pair.reverse);
        // The full mutual list is kept because the displacement filter shortens matches, while
        // refitOnConsensus needs the matches it dropped.
        matches = mutual;
        filterMatchesByDisplacement(matches, pair.earlierKeypoints, pair.laterKeypoints, static_cast<float>(width),
                                    static_cast<float>(height));
    }
    const std::vector<cv::KeyPoint>& earlierKeypoints = pair.earlierKeypoints;
    const std::vector<cv::KeyPoint>& laterKeypoints = pair.laterKeypoints;
    if (static_cast<int>(matches.size()) < kMinMatches) {
        LogError("[HDR] [Alignment] Not enough matches found between a pair of images (found %i)",
                 static_cast<int>(matches.size()));
        return false;
    }

    const float toFull = 1.0f / scale;
    std::vector<cv::Point2f> earlierPoints, laterPoints;
    fullResolutionPairs(matches, earlierKeypoints, laterKeypoints, toFull, earlierPoints, laterPoints);
    std::vector<unsigned char> inliers;
    cv::Mat found;
    // A homography needs at least four pairs, and the descriptor distance limit may have left
    // fewer. In that case found stays empty and the check below rejects the pair.
    if (laterPoints.size() >= 4)
        found = loadedFeatureLibrary().findHomography(
            cv::Mat(laterPoints).reshape(1), cv::Mat(earlierPoints).reshape(1), cv::RANSAC, kReprojectionThreshold,
            &inliers, kRansacIterations, kRansacConfidence);
    const auto inlierCount = std::count(inliers.begin(), inliers.end(), static_cast<unsigned char>(1));
    if (found.empty() || inlierCount < kMinInliers) {
        homography = cv::Mat::eye(3, 3, CV_64F);
        LogError("[HDR] [Alignment] %s", "Not enough inliners to find a reliable transformation.");
        return false;
    }
    found.convertTo(homography, CV_64F);
    // Runs after the RANSAC result is stored, since that model selects the pairs for the refit and
    // remains if the refit fails.
    refitOnConsensus(mutual, earlierKeypoints, laterKeypoints, toFull, homography);
    return true;
}

// Moves the keypoints into the pair and back, so the caller's lists may come back changed by
// describePair.
bool findPairHomography(const cv::Mat& earlierImage, std::vector<cv::KeyPoint>& earlierKeypoints,
                        const cv::Mat& laterImage, std::vector<cv::KeyPoint>& laterKeypoints, cv::Mat& homography,
                        float scale, int width, int height) {
    PairMatching pair;
    pair.earlierKeypoints = std::move(earlierKeypoints);
    pair.laterKeypoints = std::move(laterKeypoints);
    describePair(earlierImage, laterImage, pair);
    buildPairIndexes(pair);
    searchPair(pair);
    const bool found = pairHomography(pair, homography, scale, width, height);
    earlierKeypoints = std::move(pair.earlierKeypoints);
    laterKeypoints = std::move(pair.laterKeypoints);
    return found;
}

const FeatureLibrary* featureLibrary(std::string& whyNot) {
    // Function-local statics run once even with concurrent callers, so a failed load is remembered
    // and not tried again, while the reason is handed out on each call.
    static const LibraryModuleEntry module = findLibraryModuleEntry("libvusk_features.so", kFeatureLibraryEntry);
    static const FeatureLibrary* const library =
        module.entry ? reinterpret_cast<FeatureLibraryEntry>(module.entry)() : nullptr;
    whyNot = module.whyNot;
    return library;
}

const FeatureLibrary& loadedFeatureLibrary() {
    std::string whyNot;
    const FeatureLibrary* library = featureLibrary(whyNot);
    if (!library) throw std::runtime_error(whyNot);
    return *library;
}

}  // namespace vusk
