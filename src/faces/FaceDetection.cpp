#include "faces/FaceDetection.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>
#include <dlib/serialize.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <future>
#include <iostream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "core/Guard.h"
#include "faces/FaceModels.h"
#include "filters/PixelLoops.h"
#include "frame/Log.h"

namespace vusk {

namespace {

using RgbImage = _ImageData<PixelRGB<float>>;

// The longest side the limited detection works at.
constexpr int kLimitedDetectionSide = 700;
// The grey detection enlarges small images up to its target size; a target
// far beyond any face size is cut here so that a hostile setting cannot ask
// for a grey copy of gigabytes.
constexpr float kLargestGrayDetectionSide = 8192.0f;

// The process-wide detector and predictor, and the lock every detection
// holds from the conversion to the last landmark. Never destroyed: a load
// still running on its background thread when the process ends must not
// meet a destroyed predictor.
struct FaceModel {
    std::mutex detectionLock;
    dlib::shape_predictor predictor;
    dlib::frontal_face_detector detector;
    std::atomic<bool> loaded{false};
    // The load that the first detection starts (or a host ahead of it);
    // detections wait for it.
    std::mutex loadMutex;
    std::string deferredPath;
    std::shared_future<void> pendingLoad;
    // The model file that was looked for and is not there, and whether a
    // detection has told the user that no face can be found.
    std::string absentPath;
    bool absenceTold = false;
};

FaceModel& faceModel() {
    static FaceModel* model = new FaceModel;
    return *model;
}

// The detections wait for a load that is on its way, then find nothing
// without a model rather than run the empty detector.
bool modelReady() {
    waitForFaceLandmarksModel();
    FaceModel& model = faceModel();
    if (model.loaded.load(std::memory_order_acquire)) return true;
    std::string why;
    {
        std::lock_guard lock(model.loadMutex);
        if (model.absenceTold || model.absentPath.empty()) return false;
        model.absenceTold = true;
        why = model.absentPath;
    }
    // Once a process: an effect that looks for faces works on without them.
    LogConsoleLine(LogMessageType::Warning,
                   "warning: no face can be found: the face-landmark model " + why + " is absent", true);
    return false;
}

// Channels outside 0..1 saturate; NaN gives 0.
unsigned char toByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<unsigned char>(v * 255.0f);
}

unsigned char toGrayByte(const PixelRGB<float>& p) {
    const float v = ((p.g + p.r) + p.b) * 0.33333334f * 255.0f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<unsigned char>(v);
}

int toCoordinate(double v) {
    return static_cast<int>(
        std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                   static_cast<double>(std::numeric_limits<int>::max())));
}

// Runs the detector and the predictor on the converted image; k maps the
// converted image's coordinates back. Caller holds the detection lock.
template <typename Image>
std::vector<FaceLandmarks> findLandmarks(FaceModel& model, const Image& image, float k, bool printCount) {
    const std::vector<dlib::rectangle> rects = model.detector(image, 0.0);
    if (printCount)
        std::cout << "Number of faces detected: " << rects.size() << std::endl;
    else
        LogComment("Number of faces detected: %i", static_cast<int>(rects.size()));
    std::vector<FaceLandmarks> faces;
    for (const dlib::rectangle& rect : rects) {
        const dlib::full_object_detection shape = model.predictor(image, rect);
        if (shape.num_parts() != 68) {
            LogError("Error face landmarks detection. Check model file. Num parts: %i",
                     static_cast<int>(shape.num_parts()));
            continue;
        }
        FaceLandmarks face{};
        for (std::size_t i = 0; i < 68; ++i) {
            const dlib::point& p = shape.part(static_cast<unsigned long>(i));
            face[i] = k == 1.0f ? _Point<int>(toCoordinate(static_cast<double>(p.x())),
                                              toCoordinate(static_cast<double>(p.y())))
                                : _Point<int>(toCoordinate(static_cast<float>(p.x()) * k),
                                              toCoordinate(static_cast<float>(p.y()) * k));
        }
        faces.push_back(face);
    }
    return faces;
}

void loadInBackground(const std::string& path, std::promise<void> done) {
    try {
        loadFaceLandmarksModel(path);
    } catch (const std::exception& e) {
        // dlib's messages run over several lines; the guard is one.
        std::string message = e.what();
        std::replace(message.begin(), message.end(), '\n', ' ');
        while (!message.empty() && message.back() == ' ') message.pop_back();
        VUSK_GUARD(message);
    } catch (...) {
        VUSK_GUARD("the face landmarks model could not be loaded");
    }
    done.set_value();
}

// The loader's thread, joined before the next load starts and when the
// library goes, so no thread of the library outlives it.
struct LoaderThread {
    std::thread thread;
    ~LoaderThread() {
        if (thread.joinable()) thread.join();
    }
};

LoaderThread& loaderThread() {
    static LoaderThread loader;
    return loader;
}

}  // namespace

void loadFaceLandmarksModel(const std::string& path) {
    // Into a fresh predictor first: a file that does not load leaves the
    // loaded model as it was.
    dlib::shape_predictor predictor;
    dlib::deserialize(path) >> predictor;
    FaceModel& model = faceModel();
    std::lock_guard lock(model.detectionLock);
    model.predictor = std::move(predictor);
    model.detector = dlib::get_frontal_face_detector();
    model.loaded.store(true, std::memory_order_release);
}

bool faceLandmarksModelLoaded() {
    waitForFaceLandmarksModel();
    return faceModel().loaded.load(std::memory_order_acquire);
}

namespace {

// Starts the load of path on its own thread unless a model is loaded or a
// load is on its way; the caller holds the load mutex.
void startLoadLocked(FaceModel& model, const std::string& path) {
    if (model.loaded.load(std::memory_order_acquire)) return;
    if (model.pendingLoad.valid() &&
        model.pendingLoad.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    // The previous load has ended (its promise is kept): this join is short.
    LoaderThread& loader = loaderThread();
    if (loader.thread.joinable()) loader.thread.join();
    std::promise<void> done;
    std::shared_future<void> pending = done.get_future().share();
    loader.thread = std::thread(loadInBackground, path, std::move(done));
    model.pendingLoad = std::move(pending);
}

}  // namespace

void startFaceLandmarksModelLoad(const std::string& path) {
    FaceModel& model = faceModel();
    std::lock_guard lock(model.loadMutex);
    model.deferredPath.clear();
    startLoadLocked(model, path);
}

void noteFaceLandmarksModelAbsent(const std::string& path) {
    FaceModel& model = faceModel();
    std::lock_guard lock(model.loadMutex);
    model.absentPath = path;
    model.absenceTold = false;
}

void deferFaceLandmarksModelLoad(const std::string& path) {
    FaceModel& model = faceModel();
    std::lock_guard lock(model.loadMutex);
    model.deferredPath = path;
}

void waitForFaceLandmarksModel() {
    std::shared_future<void> pending;
    {
        FaceModel& model = faceModel();
        std::lock_guard lock(model.loadMutex);
        if (!model.deferredPath.empty()) {
            startLoadLocked(model, model.deferredPath);
            model.deferredPath.clear();
        }
        pending = model.pendingLoad;
    }
    if (pending.valid()) pending.wait();
}

std::vector<FaceLandmarks> detectFaceLandmarks(std::shared_ptr<const RgbImage> image) {
    if (!image || image->width() <= 0 || image->height() <= 0 || !modelReady()) return {};
    FaceModel& model = faceModel();
    std::lock_guard guard(model.detectionLock);
    const int w = image->width(), h = image->height();
    dlib::array2d<dlib::rgb_pixel> converted(h, w);
    const PixelRGB<float>* src = image->data();
    forEachRow(h, [&](int y) {
        const PixelRGB<float>* row = src + static_cast<std::int64_t>(y) * w;
        for (int x = 0; x < w; ++x)
            converted[y][x] = dlib::rgb_pixel(toByte(row[x].r), toByte(row[x].g), toByte(row[x].b));
    });
    return findLandmarks(model, converted, 1.0f, false);
}

float grayDetectionScale(_Size<int> imageSize, int size) {
    if (size <= 0) return 1.0f;
    const int longer = std::max(imageSize.width, imageSize.height);
    if (longer <= 0) return 1.0f;
    return std::min(static_cast<float>(size), kLargestGrayDetectionSide) / static_cast<float>(longer);
}

std::vector<FaceLandmarks> detectFaceLandmarksGray(std::shared_ptr<const RgbImage> image, int size) {
    if (!image || image->width() <= 0 || image->height() <= 0 || !modelReady()) return {};
    FaceModel& model = faceModel();
    std::lock_guard guard(model.detectionLock);
    const int w = image->width(), h = image->height();
    dlib::array2d<unsigned char> gray(h, w);
    const PixelRGB<float>* src = image->data();
    forEachRow(h, [&](int y) {
        const PixelRGB<float>* row = src + static_cast<std::int64_t>(y) * w;
        for (int x = 0; x < w; ++x) gray[y][x] = toGrayByte(row[x]);
    });
    const float scale = grayDetectionScale(image->size(), size);
    if (size > 0) dlib::resize_image(static_cast<double>(scale), gray);
    return findLandmarks(model, gray, size > 0 ? 1.0f / scale : 1.0f, true);
}

std::vector<FaceLandmarks> detectFaceLandmarksLimited(std::shared_ptr<const RgbImage> image) {
    return detectFaceLandmarksLimited(std::move(image), [](std::shared_ptr<const RgbImage> reduced) {
        return detectFaceLandmarks(std::move(reduced));
    });
}

std::vector<FaceLandmarks> detectFaceLandmarksLimited(std::shared_ptr<const RgbImage> image,
                                                      const ColorFaceDetector& detect) {
    if (!image || image->width() <= 0 || image->height() <= 0) return {};
    const int longer = std::max(image->width(), image->height());
    float f = 100.0f;  // marks an image that is not resized
    if (longer > kLimitedDetectionSide) {
        f = static_cast<float>(kLimitedDetectionSide) / static_cast<float>(longer);
        const _Size<int> reduced{std::max(static_cast<int>(static_cast<float>(image->width()) * f), 1),
                                 std::max(static_cast<int>(static_cast<float>(image->height()) * f), 1)};
        std::shared_ptr<const RgbImage> small = image->resize(reduced, {}, true);
        if (!small) return {};
        image = std::move(small);
    }
    std::vector<FaceLandmarks> faces = detect(std::move(image));
    if (f < 1.0f) scaleFaceLandmarks(faces, f);
    return faces;
}

void scaleFaceLandmarks(std::vector<FaceLandmarks>& faces, float factor) {
    if (factor == 0.0f) return;
    const float k = 1.0f / factor;
    for (FaceLandmarks& face : faces)
        for (_Point<int>& p : face)
            p = {toCoordinate(static_cast<float>(p.x) * k), toCoordinate(static_cast<float>(p.y) * k)};
}

}  // namespace vusk
