// The operations the brush controllers push for strokes, brush mode, fill,
// clear, invert, mask settings and the clear-mask protocol. Each is immutable
// and may run on several contexts one after another (two queues, a rebuilt
// working context, a preview replay), so it keeps no state between runs.
// Refusals print the operation's signature, a blank and the message on the
// standard error stream; none throws on bad state.
#pragma once

#include <memory>

#include "retouch/BrushContext.h"
#include "retouch/BrushQueue.h"

namespace vusk {

// Density in percent (100 leaves the mask as painted) and feather radius in
// full-resolution pixels (0: none).
struct MaskSetting {
    float density;
    float feather;
};

// Operations on the mask of a layer: they run only on BrushContext objects.
class BrushOperation : public BaseBrushOperation {
public:
    // The base execute, then apply; a context of another class is refused.
    void execute(std::shared_ptr<BaseBrushContext> context) override;
    virtual void apply(BrushContext* context);
};

class StartStrokeOperation : public BaseBrushOperation {
public:
    void execute(std::shared_ptr<BaseBrushContext> context) override;
};

class StrokeOperation : public BaseBrushOperation {
public:
    StrokeOperation(BrushSetting setting, _Point<float> point) : setting_(setting), point_(point) {}
    void execute(std::shared_ptr<BaseBrushContext> context) override;
    bool isSkippable() const override { return true; }

protected:
    const BrushSetting setting_;
    const _Point<float> point_;
};

class FinishStrokeOperation : public BaseBrushOperation {
public:
    void execute(std::shared_ptr<BaseBrushContext> context) override;
};

class CancelStrokeOperation : public BaseBrushOperation {
public:
    void execute(std::shared_ptr<BaseBrushContext> context) override;
};

// Leaves lastOperationSucceeded as the previous operation set it.
class SetBrushModeOperation : public BaseBrushOperation {
public:
    explicit SetBrushModeOperation(BrushMode mode) : mode_(mode) {}
    void execute(std::shared_ptr<BaseBrushContext> context) override;

private:
    const BrushMode mode_;
};

class ClearOperation : public BaseBrushOperation {
public:
    void execute(std::shared_ptr<BaseBrushContext> context) override;
    bool isOverriding() const override { return true; }
    bool isSkippable() const override { return true; }
};

class FillOperation : public BrushOperation {
public:
    void apply(BrushContext* context) override;
    bool isOverriding() const override { return true; }
    bool isSkippable() const override { return true; }
};

// A clear mask stands for a full one, so its inverse is empty.
class BrushInvertOperation : public BrushOperation {
public:
    void apply(BrushContext* context) override;
};

// The first change of a mask the controller made switches the layer's use-mask on.
class BrushBeginChangeMaskOperation : public BrushOperation {
public:
    void apply(BrushContext* context) override;
};

// Erasing a clear mask first fills it.
class BrushPrepareStrokeOperation : public BrushOperation {
public:
    void apply(BrushContext* context) override;
};

// Cancelling the first stroke on a clear mask makes it clear again, use-mask off.
class BrushCancelStrokeOperation : public BrushOperation {
public:
    void apply(BrushContext* context) override;
};

class ChangeMaskWasClearStatusOperation : public BrushOperation {
public:
    explicit ChangeMaskWasClearStatusOperation(bool value) : value_(value) {}
    void apply(BrushContext* context) override;

private:
    const bool value_;
};

// Stores the values only; the feather-and-density operations apply them.
class SetMaskSettingOperation : public BrushOperation {
public:
    explicit SetMaskSettingOperation(MaskSetting setting) : setting_(setting) {}
    void apply(BrushContext* context) override;

private:
    const MaskSetting setting_;
};

// {0, 0, width, height} of the context's mask.
_Rect<int> wholeMaskRect(const BaseBrushContext& context);

}  // namespace vusk
