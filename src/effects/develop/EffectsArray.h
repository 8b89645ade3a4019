// An effect made of N member effects that run one after the other on the same
// region. The array's parameters are its members' parameters, forwarded by name
// at the start of every run. Between runs it keeps a copy of one intermediate
// result, so that when only a later member's parameters change the run
// restarts at that member instead of at the first one.
//
// The cache is kept only for runs whose call context carries a second input
// image (interactive runs); it is dropped when the input size or region
// changes, and whenever the first changed member is at or before the cached
// step. One instance serves one call at a time: a run changes the cache, the
// working buffer and the members' parameters, and takes no lock.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/PixelEffectRun.h"
#include "processing/Effect.h"

namespace vusk {

template <int N>
class EffectsArray : public Effect {
    static_assert(N >= 1);

public:
    using Image = _ImageData<PixelRGB<float>>;
    using Members = std::array<std::unique_ptr<Effect>, N>;

    // The members must all be present: the array's parameters are built from
    // them here.
    EffectsArray(const std::string& id, Members members) : Effect(id), effects_(std::move(members)) {
        setParametersDefault();
    }
    ~EffectsArray() override = default;

    void clearCache() override {
        dropCache();
        for (auto& effect : effects_) effect->clearCache();
    }

    bool processImage(EffectCallContext& ctx) override {
        // The steps write whole images of the input's size into the output.
        if (perPixelRunSize(ctx) < 0) return false;
        const int first = updateEffectsParameters();
        int start = 0;
        int storeAt = -1;
        if (ctx.inThumbnail) {
            if (cachedIndex_ != -1 && cachedImage_ &&
                (cachedImage_->size() != ctx.inImage->size() || cachedRect_ != ctx.rect || cachedIndex_ >= first))
                dropCache();
            if (first >= 1) {
                if (cachedIndex_ != -1 && cachedImage_ && cachedIndex_ == first - 1) {
                    cachedImage_->copyTo(workingImage_);
                    start = first;
                } else {
                    storeAt = first - 1;
                }
            }
        }

        bool result = true;
        std::shared_ptr<const Image> input = start == 0 ? ctx.inImage : workingImage_;
        for (int i = start; i < N; ++i) {
            // Each step writes into whichever of the two buffers does not hold
            // its input, so no member ever reads what it is writing; a member
            // that writes in place gets the output as both.
            const bool toWorking = input == ctx.outImage && !effects_[i]->writesInPlace();
            if (toWorking && (!workingImage_ || workingImage_->size() != ctx.outImage->size()))
                workingImage_ = std::make_shared<Image>(ctx.outImage->size(), ctx.outImage->colorProfileType());
            std::shared_ptr<Image>& target = toWorking ? workingImage_ : ctx.outImage;
            Effect& member = *effects_[i];
            if (member.isNeedProcessing()) {
                EffectCallContext step(input, target, ctx.inThumbnail, ctx.rect, ctx.image, ctx.stopFlag);
                step.stopWith(ctx);
                result = member.processImageWrapper(step) && result;
            } else if (input != target) {
                input->copyTo(target);
            }
            if (i == storeAt) {
                target->copyTo(cachedImage_);
                cachedIndex_ = i;
                cachedRect_ = ctx.rect;
            }
            input = target;
        }
        if (input == workingImage_) workingImage_->copyTo(ctx.outImage);
        return result;
    }

    // Members that all write in place: so does the array.
    bool writesInPlace() const override {
        return std::all_of(effects_.begin(), effects_.end(),
                           [](const auto& effect) { return effect->writesInPlace(); });
    }

    void setParametersContext(const std::shared_ptr<const EffectParametersContext>& context) override {
        for (auto& effect : effects_) effect->setParametersContext(context);
        Effect::setParametersContext(context);
    }

    // The members' descriptions one after the other; names are kept as the
    // members give them, nothing is merged.
    std::vector<Parameter> defaultParameters() const override {
        std::vector<Parameter> all;
        for (const auto& effect : effects_) {
            std::vector<Parameter> own = effect->defaultParameters();
            all.insert(all.end(), own.begin(), own.end());
        }
        return all;
    }

    void setAdditionalSettings(std::shared_ptr<const EffectAdditionalSettings> settings) override {
        for (auto& effect : effects_) effect->setAdditionalSettings(settings);
        Effect::setAdditionalSettings(std::move(settings));
    }

    void setContext(std::shared_ptr<EffectContext> context) override {
        Effect::setContext(context);
        for (auto& effect : effects_) effect->setContext(context);
    }

    // Hands every parameter to each member that has one of its name and
    // answers the index of the first member that changed, or -1.
    virtual int updateEffectsParameters() {
        int first = N;
        for (const Parameter& p : parameters().list) {
            for (int i = 0; i < N; ++i) {
                Parameter* own = findParameter(effects_[i]->parameters(), p.name());
                if (!own) continue;
                if (own->setValue(p.value())) first = std::min(first, i);
                if (own->setOptionalData(p.optionalData())) first = std::min(first, i);
            }
        }
        return first == N ? -1 : first;
    }

    Effect& member(int i) { return *effects_[i]; }
    const Effect& member(int i) const { return *effects_[i]; }
    // The index of the member whose output is kept, or -1.
    int cachedIndex() const { return cachedImage_ ? cachedIndex_ : -1; }

private:
    void dropCache() {
        cachedImage_.reset();
        cachedIndex_ = -1;
        cachedRect_ = {};
    }

    Members effects_;
    std::shared_ptr<Image> workingImage_;
    std::shared_ptr<Image> cachedImage_;
    int cachedIndex_ = -1;
    _Rect<int> cachedRect_{};
};

// Builds the member array of a composite from default-constructed effects.
template <typename... Effects>
std::array<std::unique_ptr<Effect>, sizeof...(Effects)> makeMembers() {
    return {std::unique_ptr<Effect>(std::make_unique<Effects>())...};
}

}  // namespace vusk
