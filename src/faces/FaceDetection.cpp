#include "faces/FaceDetection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "color/ImageDataResample.h"
#include "core/Guard.h"
#include "core/LibraryModule.h"
#include "faces/FaceModels.h"
#include "faces/LandmarkModel.h"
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
    std::unique_ptr<LandmarkModel> landmarks;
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
    return static_cast<int>(std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

// Runs the detector and the predictor on the converted picture (resized by
// scale first when above 0); k maps its coordinates back. Caller holds the
// detection lock.
std::vector<FaceLandmarks> findLandmarks(FaceModel& model, const std::vector<unsigned char>& pixels, int width,
                                         int height, int channels, double scale, float k, bool printCount) {
    const std::vector<LandmarkShape> shapes = model.landmarks->detect(pixels.data(), width, height, channels, scale);
    if (printCount)
        std::cout << "Number of faces detected: " << shapes.size() << std::endl;
    else
        LogComment("Number of faces detected: %i", static_cast<int>(shapes.size()));
    std::vector<FaceLandmarks> faces;
    for (const LandmarkShape& shape : shapes) {
        if (shape.size() != 68) {
            LogError("Error face landmarks detection. Check model file. Num parts: %i", static_cast<int>(shape.size()));
            continue;
        }
        FaceLandmarks face{};
        for (std::size_t i = 0; i < 68; ++i) {
            const LandmarkPoint& p = shape[i];
            face[i] =
                k == 1.0f
                    ? _Point<int>(toCoordinate(static_cast<double>(p.x)), toCoordinate(static_cast<double>(p.y)))
                    : _Point<int>(toCoordinate(static_cast<float>(p.x) * k), toCoordinate(static_cast<float>(p.y) * k));
        }
        faces.push_back(face);
    }
    return faces;
}

// Walks a serialised landmark predictor without building it: every count the
// file declares is checked against the bytes left behind it (each element
// takes at least a known number of bytes) before the walk goes on, so the
// deserialisation after it never sizes a container beyond what the file can
// fill. The forms are dlib's: an integer is a control byte (sign in bit 7,
// byte count in the low four bits) and that many bytes, least significant
// first; a float is two integers (mantissa, exponent), or text ending in a
// blank in the oldest files; a container is its count and its elements.
class PredictorWalk {
public:
    PredictorWalk(std::streambuf& in, std::uint64_t size) : in_(in), left_(size) {}

    // The whole predictor: version 1, the initial shape, the forests of
    // regression trees, the anchor indices and the deltas.
    bool predictor() {
        std::uint64_t version;
        bool negative;
        if (!integer(version, negative) || negative || version != 1 || !floatColumn()) return false;
        const auto split = [this] { return count() && count() && real(); };
        const auto tree = [&] {
            return sequence(kSplitBytes, split) && sequence(kColumnBytes, [this] { return floatColumn(); });
        };
        const auto forest = [&] { return sequence(kTreeBytes, tree); };
        const auto anchors = [this] { return sequence(1, [this] { return count(); }); };
        const auto deltas = [this] { return sequence(2 * kFloatBytes, [this] { return real() && real(); }); };
        return sequence(1, forest) && sequence(1, anchors) && sequence(1, deltas);
    }

private:
    static constexpr std::uint64_t kFloatBytes = 2;
    static constexpr std::uint64_t kSplitBytes = 2 + kFloatBytes;
    static constexpr std::uint64_t kColumnBytes = 2;
    static constexpr std::uint64_t kTreeBytes = 2;

    bool byte(int& b) {
        if (left_ == 0) return false;
        b = in_.sbumpc();
        --left_;
        return b != std::char_traits<char>::eof();
    }

    bool integer(std::uint64_t& value, bool& negative) {
        int control;
        if (!byte(control)) return false;
        negative = (control & 0x80) != 0;
        const int size = control & 0x0F;
        if (size > 8) return false;
        value = 0;
        for (int i = 0; i < size; ++i) {
            int b;
            if (!byte(b)) return false;
            value |= std::uint64_t(static_cast<unsigned char>(b)) << (8 * i);
        }
        return true;
    }

    bool count() {
        std::uint64_t value;
        bool negative;
        return integer(value, negative) && !negative;
    }

    bool real() {
        const int next = in_.sgetc();
        if (next == std::char_traits<char>::eof()) return false;
        if ((next & 0x70) == 0) {
            std::uint64_t value;
            bool negative;
            return integer(value, negative) && integer(value, negative);
        }
        // The text form: at most a few dozen characters up to a blank.
        for (int i = 0; i < 64; ++i) {
            int b;
            if (!byte(b)) return false;
            if (b == ' ') return i > 0;
        }
        return false;
    }

    // A column of floats: rows and columns (negative in the newer form), one
    // column, then the values.
    bool floatColumn() {
        std::uint64_t rows, columns;
        bool negativeRows, negativeColumns;
        if (!integer(rows, negativeRows) || !integer(columns, negativeColumns) || columns > 1) return false;
        // The reader negates both when either is negative: one sign only
        // would leave a negative count.
        if ((negativeRows && rows != 0) != (negativeColumns && columns != 0)) return false;
        if (columns == 0) return rows == 0;
        if (rows > left_ / kFloatBytes) return false;
        for (std::uint64_t i = 0; i < rows; ++i)
            if (!real()) return false;
        return true;
    }

    template <typename Element>
    bool sequence(std::uint64_t elementBytes, const Element& element) {
        std::uint64_t n;
        bool negative;
        if (!integer(n, negative) || negative || n > left_ / elementBytes) return false;
        for (std::uint64_t i = 0; i < n; ++i)
            if (!element()) return false;
        return true;
    }

    std::streambuf& in_;
    std::uint64_t left_;
};

void loadInBackground(const std::string& path, std::promise<void> done) {
    try {
        loadFaceLandmarksModel(path);
    } catch (const std::exception& e) {
        // The reader's messages run over several lines; the guard is one.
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
    // Both passes read the whole file (about 100 MB): a large buffer keeps
    // them to few reads.
    std::vector<char> buffer(std::size_t(1) << 20);
    std::ifstream in;
    in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    in.open(path, std::ios::binary);
    if (!in) throw std::runtime_error("Unable to open " + path + " for reading.");
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    if (sizeError || !PredictorWalk(*in.rdbuf(), size).predictor())
        throw std::runtime_error("The face-landmark model " + path +
                                 " is damaged: it declares more data than it holds.");
    std::string whyNot;
    const ReadLandmarkModel read = landmarkModelReader(whyNot);
    if (!read) throw std::runtime_error("Cannot load the face-landmark model " + path + ": " + whyNot);
    in.clear();
    in.seekg(0);
    std::unique_ptr<LandmarkModel> landmarks(read(in));
    FaceModel& model = faceModel();
    std::lock_guard lock(model.detectionLock);
    model.landmarks = std::move(landmarks);
    model.loaded.store(true, std::memory_order_release);
}

bool faceLandmarksModelLoaded() {
    waitForFaceLandmarksModel();
    return faceModel().loaded.load(std::memory_order_acquire);
}

ReadLandmarkModel landmarkModelReader(std::string& whyNot) {
    static const LibraryModuleEntry module = findLibraryModuleEntry("libvusk_landmarks.so", kReadLandmarkModelEntry);
    whyNot = module.whyNot;
    return reinterpret_cast<ReadLandmarkModel>(module.entry);
}

namespace {

// Starts the load of path on its own thread unless a model is loaded or a
// load is on its way; the caller holds the load mutex.
void startLoadLocked(FaceModel& model, const std::string& path) {
    if (model.loaded.load(std::memory_order_acquire)) return;
    if (model.pendingLoad.valid() && model.pendingLoad.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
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
    std::vector<unsigned char> converted(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    const PixelRGB<float>* src = image->data();
    forEachRow(h, [&](int y) {
        const PixelRGB<float>* row = src + static_cast<std::int64_t>(y) * w;
        unsigned char* out = converted.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 3;
        for (int x = 0; x < w; ++x) {
            out[3 * x] = toByte(row[x].r);
            out[3 * x + 1] = toByte(row[x].g);
            out[3 * x + 2] = toByte(row[x].b);
        }
    });
    return findLandmarks(model, converted, w, h, 3, 0.0, 1.0f, false);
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
    std::vector<unsigned char> gray(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    const PixelRGB<float>* src = image->data();
    forEachRow(h, [&](int y) {
        const PixelRGB<float>* row = src + static_cast<std::int64_t>(y) * w;
        unsigned char* out = gray.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) out[x] = toGrayByte(row[x]);
    });
    const float scale = grayDetectionScale(image->size(), size);
    return findLandmarks(model, gray, w, h, 1, size > 0 ? static_cast<double>(scale) : 0.0,
                         size > 0 ? 1.0f / scale : 1.0f, true);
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
        std::shared_ptr<const RgbImage> small = resized(*image, reduced, {}, true);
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
