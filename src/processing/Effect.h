// The base of every effect: identifier, parameter list, the contexts handed
// in by the processing core before a run, and the effect's own settings read
// from the settings tree and its JSON files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Export.h"
#include "core/ImageData.h"
#include "core/ImageProcessingStatus.h"
#include "core/StopFlag.h"
#include "frame/Settings.h"
#include "processing/Parameter.h"

namespace vusk {

class Image;
struct ImageTransformSettings;

// The arguments of one effect run.
struct VUSK_API EffectCallContext {
    EffectCallContext() = default;
    EffectCallContext(std::shared_ptr<const _ImageData<PixelRGB<float>>> in,
                      std::shared_ptr<_ImageData<PixelRGB<float>>> out,
                      std::shared_ptr<const _ImageData<PixelRGB<float>>> thumbnail, const _Rect<int>& region,
                      const std::shared_ptr<Image>& owner, const bool* stop)
        : inImage(std::move(in)),
          outImage(std::move(out)),
          inThumbnail(std::move(thumbnail)),
          rect(region),
          image(owner),
          stopFlag(stop) {}

    // The caller may set its flag from another thread at any time.
    bool isStopRequested() const { return status ? status->isCanceled() : vusk::isStopRequested(stopFlag); }
    // What the long loops of an effect call once per band or tile, so that a
    // stop ends the run within a band: throws
    // ImageProcessingStatus::cancelException once a stop is requested, which
    // the processor reports as a stopped run that keeps nothing.
    void throwIfStopRequested() const {
        if (isStopRequested()) throw ImageProcessingStatus::cancelException{};
    }
    // The token to hand to the tiled filters and other long calls that take
    // one: status when set, else one reading stopFlag; null when neither is.
    std::shared_ptr<ImageProcessingStatus> cancelStatus() const;
    // A step of an effect made of effects stops with the run it belongs to.
    void stopWith(const EffectCallContext& run) {
        stopFlag = run.stopFlag;
        status = run.status;
    }

    // Its width and height name the run in log lines.
    std::shared_ptr<const _ImageData<PixelRGB<float>>> inImage;
    // Of the input's size.
    std::shared_ptr<_ImageData<PixelRGB<float>>> outImage;
    // The input at thumbnail size when the caller has one; may be empty.
    std::shared_ptr<const _ImageData<PixelRGB<float>>> inThumbnail;
    // The region of the output to compute.
    _Rect<int> rect{};
    // Where effects take faces, sky and metadata from; may be empty.
    std::shared_ptr<Image> image;
    // May be null.
    const bool* stopFlag = nullptr;
    // When set, asked in place of stopFlag; may be null.
    std::shared_ptr<ImageProcessingStatus> status;
};

// One per processing pass, filled by the processing core between effect runs.
struct VUSK_API EffectContext {
    bool isStopRequested() const { return vusk::isStopRequested(stopProcessing.get()); }

    // The developed image of the image layer below the effect, at the size of
    // the pass.
    std::shared_ptr<const _ImageData<PixelRGB<float>>> inImageDeveloped;
    bool previewQuality = false;
    bool useCache = true;
    bool exportMode = true;
    bool lensCorrectionPreview = false;
    std::shared_ptr<bool> stopProcessing;
};

// What an effect's default parameters may depend on.
struct VUSK_API EffectParametersContext {
    std::shared_ptr<Image> sourceImage;
};

struct VUSK_API EffectAdditionalSettings {
    EffectAdditionalSettings(std::shared_ptr<const ImageTransformSettings> transform, bool apply)
        : transformSettings(std::move(transform)), applyTransform(apply) {}

    // The transform of the layer's source into the working canvas.
    std::shared_ptr<const ImageTransformSettings> transformSettings;
    // Whether data taken from outside the input image (a sky mask, a texture)
    // must be placed on the canvas with transformSettings.
    bool applyTransform;
};

class VUSK_API Effect {
public:
    using Parameters = EffectParameters;

    Effect();
    explicit Effect(const std::string& id);
    Effect(const Effect&) = default;
    Effect& operator=(const Effect&) = default;

    // Virtual operations, in the order of their slots.
    virtual ~Effect();
    virtual void clearCache() {}
    virtual bool processImage(EffectCallContext& ctx) = 0;
    // A fresh effect of the same identifier made through the factory, with a
    // copy of the current parameters and the same parameters context; empty
    // when the factory does not know the identifier.
    virtual std::shared_ptr<Effect> clone() const;
    virtual void setParametersDefault();
    // Sets one representative strength graded by n: "Amount" (or the first
    // parameter) at 70% of its range for n = 0, approaching 100% as n grows.
    virtual void setParametersTest(int n);
    // Stores the context and rebuilds the list from the descriptions for it.
    virtual void setParametersContext(const std::shared_ptr<const EffectParametersContext>& context);
    // The effect's parameter descriptions, each at its default, for the
    // current parameters context.
    virtual std::vector<Parameter> defaultParameters() const = 0;
    // True when some parameter is off its default.
    virtual bool isNeedProcessing() const;
    virtual void setAdditionalSettings(std::shared_ptr<const EffectAdditionalSettings> settings);
    // The input region that computing the output region reads.
    virtual _Rect<int> getInRectForOutRect(_Rect<int> rect) const { return rect; }
    // The output region that a change of the input region affects.
    virtual _Rect<int> getOutRectForInRect(_Rect<int> rect) const { return rect; }
    virtual void setContext(std::shared_ptr<EffectContext> ctx);
    // True when each output pixel depends only on the input pixel at the same
    // index and the settings: not on other pixels, the picture's size or
    // region, its thumbnail or the source image (beyond a JPEG's default
    // record). Such an effect gives the same pixels run on any band of rows
    // of a picture as run on the whole.
    virtual bool isPerPixel() const { return false; }
    // True when processImage may be handed one image as both input and
    // output, at no extra full-size buffer.
    virtual bool writesInPlace() const { return false; }
    // A per-pixel effect's rule made ready once for its current parameters and
    // settings, for spans of pixels: rule(in, out, count) writes out[i] for
    // in[i], i < count, exactly as processImage writes those pixels; out may
    // be in. Any number of threads may run it at once on spans of their own,
    // and it runs no parallel loop itself. Empty when the effect has no such
    // form; processImage is then its only road.
    using PixelSpanRule = std::function<void(const PixelRGB<float>* in, PixelRGB<float>* out, std::int64_t count)>;
    virtual PixelSpanRule pixelSpanRule() { return {}; }
    // Why the current parameters cannot give a picture, found without one: a
    // file they name that is missing or cannot be read, a type value that
    // selects nothing. Empty when nothing is wrong that far. processImage
    // refuses on the same grounds in the same words, so a host may ask before
    // it decodes its input. May load (and keep) what the parameters name.
    virtual std::string parameterProblem() { return {}; }

    // Runs processImage with the effect's settings read afresh (or those
    // fixed for the run by useRunSettings), serialised with the other effects
    // whose settings set "disable_parallel_processing", timed, and with a
    // failure logged. Exceptions pass through.
    bool processImageWrapper(EffectCallContext& ctx);
    // Settings composed once for a whole processing run (composeEffectSettings
    // of the settings tree): the wrapper's runs take them as they are instead
    // of reading the tree and the files again, until endRunSettings.
    void useRunSettings(PropertyTree composed);
    void endRunSettings() { runSettingsFixed_ = false; }
    // Why the last wrapper run failed, in words for the user (empty when it
    // succeeded or the effect gave no reason).
    const std::string& failureReason() const { return failureReason_; }

    const std::string id() const { return id_; }
    Parameters& parameters() { return parameters_; }
    const Parameters& parameters() const { return parameters_; }
    std::vector<Parameter> getCurrentParameters() const { return parameters_.list; }
    // Takes the list when it describes the same controls as the effect's own
    // (values and optional data may differ); otherwise reports it, naming
    // the parameter that does not fit, and falls back to the defaults. An
    // empty list means the defaults. False for a list not taken, with the
    // reason in failure when given.
    bool setParameters(const std::vector<Parameter>& parameters, std::string* failure = nullptr);
    // What keeps the list from describing the effect's controls, naming the
    // effect by its identifier ("2 parameters given, ID has 3 (...)",
    // "parameter 2 is \"Radius2\", ID's is \"Radius\""); empty when it fits.
    std::string parametersMismatch(const std::vector<Parameter>& parameters) const;
    bool isNeedRecompute() const { return needRecompute_; }
    void setNeedRecompute(bool value) { needRecompute_ = value; }
    std::shared_ptr<const EffectParametersContext> getPrarmetersContext() const { return parametersContext_; }
    std::shared_ptr<const EffectAdditionalSettings> additionalSettings() const { return additionalSettings_; }
    // The settings read at the start of the current run.
    const PropertyTree& effectSettings() const { return _settings; }

protected:
    bool checkParameters(const std::vector<Parameter>& parameters) const;
    // Reads the effect's settings: the settings tree with its subtree at key
    // (the identifier when key is empty) laid over it, then the file named by
    // "settings_file" or else "<effects_config_dir>/<identifier>.json".
    virtual void readSettings(std::string key);
    // The settings the next wrapper run will read: those fixed for the run,
    // or the tree's composed for the identifier now.
    PropertyTree settingsOfNextRun() const;
    // Records why the run fails, for the user; returns false for processImage to return.
    bool fail(std::string reason);

    int _verboseLevel = 0;
    std::shared_ptr<EffectContext> _ctx;

private:
    std::string id_;
    Parameters parameters_;
    bool needRecompute_ = true;
    std::shared_ptr<const EffectAdditionalSettings> additionalSettings_;
    std::shared_ptr<const EffectParametersContext> parametersContext_;
    bool runSettingsFixed_ = false;
    std::string failureReason_;

protected:
    PropertyTree _settings;
};

// The settings of the effect with that identifier, built from a settings
// tree as readSettings describes.
VUSK_API PropertyTree composeEffectSettings(const PropertyTree& settingsTree, const std::string& id, std::string key);

}  // namespace vusk
