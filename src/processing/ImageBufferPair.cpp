// The front and back buffers of a working image: the front is read, shared
// or owned; the back is written and swapped in.
#include "processing/ImageProcessorComputeUnit.h"

namespace vusk {

const std::shared_ptr<const ImageDataRGBf>& ImageBufferPair::front() {
    applyRefill();
    return front_;
}

std::shared_ptr<ImageDataRGBf> ImageBufferPair::writableFront() {
    applyRefill();
    if (!owned_ && front_) {
        owned_ = front_->copy({});
        front_ = owned_;
    }
    return owned_;
}

void ImageBufferPair::setShared(std::shared_ptr<const ImageDataRGBf> image) {
    refill_.reset();
    owned_.reset();
    front_ = std::move(image);
}

void ImageBufferPair::setOwned(std::shared_ptr<ImageDataRGBf> image) {
    refill_.reset();
    owned_ = std::move(image);
    front_ = owned_;
}

std::shared_ptr<const ImageDataRGBf> ImageBufferPair::share() {
    applyRefill();
    owned_.reset();
    return front_;
}

void ImageBufferPair::refill(_Size<int> size, ImageDataColorProfileType profile, PixelRGB<float> colour,
                             _Rect<int> rect) {
    refill_ = Refill{size, profile, colour, rect};
}

std::optional<ImageBufferPair::Refill> ImageBufferPair::uniformRefill() const {
    if (!refill_) return std::nullopt;
    const Refill& r = *refill_;
    const bool whole = r.rect.isEmptyRect() || r.rect == _Rect<int>{0, 0, r.size.width, r.size.height};
    if (whole || !front_ || !(front_->size() == r.size)) return r;
    return std::nullopt;
}

void ImageBufferPair::applyRefill() {
    if (!refill_) return;
    const Refill r = *refill_;
    refill_.reset();
    const bool whole = r.rect.isEmptyRect() || r.rect == _Rect<int>{0, 0, r.size.width, r.size.height};
    if (!front_ || !(front_->size() == r.size) || (whole && !owned_)) {
        // Nothing of the old state shows: a new buffer, never a copy of a shared one.
        setOwned(std::make_shared<ImageDataRGBf>(r.size, r.colour, r.profile));
        return;
    }
    writableFront()->fillRect(r.colour, r.rect);
}

void ImageBufferPair::ensureBack(bool copyFront) {
    applyRefill();
    if (!front_) return;
    if (back && back->size() == front_->size()) return;
    if (copyFront) {
        front_->copyTo(back, {});
        return;
    }
    back = std::make_shared<ImageDataRGBf>(front_->size(), front_->colorProfileType());
}

void ImageBufferPair::swap() {
    // A shared front is read-only: it leaves the pair instead of becoming back.
    std::shared_ptr<ImageDataRGBf> previous = owned_;
    setOwned(std::move(back));
    back = std::move(previous);
}

std::shared_ptr<ImageDataRGBf> ImageBufferPair::takeOverFront() {
    applyRefill();
    if (!owned_) owned_ = std::const_pointer_cast<ImageDataRGBf>(front_);
    return owned_;
}

void ImageBufferPair::reset() {
    refill_.reset();
    front_.reset();
    owned_.reset();
    back.reset();
}

}  // namespace vusk
