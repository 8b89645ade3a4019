// The face effect at its defaults on a 24-megapixel picture with two faces,
// given by a source whose face detection reports them.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>

#include "BenchImages.h"
#include "effects/face/FaceEffect.h"
#include "io/Image.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"

namespace {

using vusk::PixelRGB;
using Image = vusk::_ImageData<PixelRGB<float>>;

using vusk::bench::kHeight;
using vusk::bench::kWidth;

// An upright face of the given width centred between its jaw ends at (cx, cy):
// jaw, brows, nose, eyes and lips at the places the landmark layout has them.
vusk::FaceLandmarks face(float cx, float cy, float w) {
    // Fills the 68 points in index order: jaw 0-16, brows 17-26, nose 27-35, eyes 36-47, lips
    // 48-67.
    vusk::FaceLandmarks f{};
    // Offsets are fractions of the face width, with v growing downwards, and the results are
    // truncated to whole pixels. For face(1800, 1800, 1400), u = -0.5 and v = 0 give (1100, 1800),
    // the first jaw point.
    const auto at = [&](float u, float v) { return vusk::_Point<int>(int(cx + u * w), int(cy + v * w)); };
    for (int i = 0; i <= 16; ++i) {
        const float t = 3.1415927f * float(i) / 16.0f;
        f[i] = at(-0.5f * std::cos(t), 0.6f * std::sin(t));
    }
    // The two brows mirror each other: u runs from -0.40 to -0.08 and then from 0.08 to 0.40.
    for (int j = 0; j < 5; ++j) f[17 + j] = at(-0.40f + 0.08f * j, -0.28f), f[22 + j] = at(0.08f + 0.08f * j, -0.28f);
    for (int j = 0; j < 4; ++j) f[27 + j] = at(0.0f, -0.14f + 0.08f * j);
    for (int j = 0; j < 5; ++j) f[31 + j] = at(-0.08f + 0.04f * j, 0.18f);
    const float eye[6][2] = {{-0.32f, -0.10f}, {-0.26f, -0.14f}, {-0.18f, -0.14f},
                             {-0.12f, -0.10f}, {-0.18f, -0.06f}, {-0.26f, -0.06f}};
    // The second eye is the first one mirrored. Negating u alone would reverse the order of the
    // points, so (9 - j) % 6 visits them as 3, 2, 1, 0, 5, 4, which again starts at the left
    // corner and runs along the upper lid.
    for (int j = 0; j < 6; ++j)
        f[36 + j] = at(eye[j][0], eye[j][1]), f[42 + j] = at(-eye[(9 - j) % 6][0], eye[(9 - j) % 6][1]);
    for (int j = 0; j < 20; ++j) {
        const float t = 2.0f * 3.1415927f * float(j % 12) / 12.0f;
        const float r = j < 12 ? 0.2f : 0.1f;
        f[48 + j] = at(-r * std::cos(t), 0.34f + 0.5f * r * std::sin(t));
    }
    return f;
}

class TwoFacesSource : public vusk::ImageSource {
public:
    explicit TwoFacesSource(std::shared_ptr<Image> image) {
        // Read before the move below, which leaves the pointer empty.
        imageSize = image->size();
        imageData = std::move(image);
        profileType = vusk::TOLVA_RGB;
        imageMetadata = std::make_shared<vusk::ImageMetadata>();
        // Comes after imageSize is set, because initFacesFuture reads it.
        initDetection();
    }

protected:
    void initFacesFuture() override {
        // The jaws span x from 1100 to 2500 and from 3700 to 4900, so the faces do not overlap.
        const vusk::DetectedFaces found({face(1800, 1800, 1400), face(4300, 2000, 1200)}, imageSize);
        // Deferred, so no thread is started and the lambda runs in the first caller that waits for
        // it. It captures the faces by value because the local is gone by then, and share() lets
        // the result be read repeatedly.
        detection->faces = std::async(std::launch::deferred, [found] { return found; }).share();
    }
};

void BM_FaceEffectDefaults(benchmark::State& state) {
    auto input = vusk::bench::makePhotoLikeImage();
    auto output = std::make_shared<Image>(vusk::_Size<int>(kWidth, kHeight), vusk::TOLVA_RGB);
    auto image = std::make_shared<vusk::Image>(std::make_shared<TwoFacesSource>(input));
    // One effect and one image serve all iterations, so whatever they keep from the first run is
    // there for the later ones.
    vusk::FaceEffect effect;
    vusk::EffectCallContext ctx(input, output, nullptr, vusk::_Rect<int>(0, 0, kWidth, kHeight), image, nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(effect.processImage(ctx));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}
BENCHMARK(BM_FaceEffectDefaults)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
