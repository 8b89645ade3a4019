/*
 * Applies brush commands to a context by changing its mask, base mask and flags. Where both masks
 * are rewritten they end up equal, since later operations compose from the base mask, and
 * tellUpdated follows once both are ready. Two flags carry the clear-mask protocol: maskWasClear
 * says that an empty mask stands for a full one, and useMaskPending that the layer's use-mask is
 * still to be switched on.
 */
#include "retouch/MaskOperations.h"

#include "core/Guard.h"
#include "processing/BaseLayer.h"
#include "retouch/BrushUtils.h"

namespace vusk {

_Rect<int> wholeMaskRect(const BaseBrushContext& context) { return context.mask ? context.mask->rect() : RectZero; }

void BrushOperation::execute(std::shared_ptr<BaseBrushContext> context) {
    BaseBrushOperation::execute(context);
    auto* brushContext = dynamic_cast<BrushContext*>(context.get());
    if (!brushContext) {
        // A context of the clone tool or a bare base context has none of the
        // mask settings and flags these operations read.
        VUSK_GUARD("The operation needs the context of a layer's mask");
        // Set after the base execute has run, so that nothing done there can replace the refusal.
        if (context) context->lastOperationSucceeded = false;
        return;
    }
    apply(brushContext);
}

void BrushOperation::apply(BrushContext*) {}

void StartStrokeOperation::execute(std::shared_ptr<BaseBrushContext> context) {
    BaseBrushOperation::execute(context);
    // A second start is refused and leaves the running stroke as it is.
    if (context->strokeInProgress) {
        VUSK_GUARD("Can't start stroke! It's already beeing in progress!");
        context->lastOperationSucceeded = false;
        return;
    }
    context->strokeInProgress = true;
}

void StrokeOperation::execute(std::shared_ptr<BaseBrushContext> context) {
    BaseBrushOperation::execute(context);
    _Rect<int> changed = RectZero;
    BrushUtils::processStroke(point_, setting_, context.get(), changed);
}

void FinishStrokeOperation::execute(std::shared_ptr<BaseBrushContext> context) {
    BaseBrushOperation::execute(context);
    BrushUtils::processFinishStroke(context.get());
}

void CancelStrokeOperation::execute(std::shared_ptr<BaseBrushContext> context) {
    BaseBrushOperation::execute(context);
    _Rect<int> changed = RectZero;
    BrushUtils::processCancelStroke(context.get(), changed);
}

void SetBrushModeOperation::execute(std::shared_ptr<BaseBrushContext> context) {
    if (context->strokeInProgress) {
        VUSK_GUARD("Can't change brush mode while stoke is beeing processed!");
        return;
    }
    context->brushMode = mode_;
}

// Works on a base context as well, which has no maskWasClear; that flag is changed by
// ChangeMaskWasClearStatusOperation.
void ClearOperation::execute(std::shared_ptr<BaseBrushContext> context) {
    BaseBrushOperation::execute(context);
    if (!context->mask || !context->baseMask) return;
    context->mask->setEmpty();
    context->baseMask->setEmpty();
    context->tellUpdated(wholeMaskRect(*context));
}

void FillOperation::apply(BrushContext* context) {
    if (!context->mask || !context->baseMask) return;
    context->mask->setFilled();
    context->baseMask->setFilled();
    context->maskWasClear = false;
    context->tellUpdated(wholeMaskRect(*context));
}

void BrushInvertOperation::apply(BrushContext* context) {
    if (!context->mask || !context->baseMask) return;
    // Inverting the samples of a clear mask would fill it, though it already counts as full.
    // Dropping the flag makes the empty result literal, so a second invert takes the ordinary
    // branch.
    if (context->maskWasClear) {
        context->mask->setEmpty();
        context->maskWasClear = false;
    } else {
        context->mask->invert();
    }
    copyMaskSamples(*context->mask, context->baseMask);
    context->tellUpdated(wholeMaskRect(*context));
}

// Acts once: the flag is dropped after the switch, and further changes pass through until
// BrushCancelStrokeOperation sets it again.
void BrushBeginChangeMaskOperation::apply(BrushContext* context) {
    if (!context->useMaskPending) return;
    if (context->layer) context->layer->setUseMask(true);
    context->useMaskPending = false;
}

// Has to run before the stroke's samples, because erasing from an empty mask would change nothing.
// In other modes the mask and the flag stay as they are.
void BrushPrepareStrokeOperation::apply(BrushContext* context) {
    if (!context->maskWasClear || context->brushMode != Erase) return;
    if (!context->mask || !context->baseMask) return;
    context->mask->setFilled();
    context->baseMask->setFilled();
    context->maskWasClear = false;
    context->tellUpdated(wholeMaskRect(*context));
}

// Does nothing once maskWasClear has been dropped, as BrushPrepareStrokeOperation does before an
// erasing stroke.
void BrushCancelStrokeOperation::apply(BrushContext* context) {
    if (!context->maskWasClear || !context->mask) return;
    context->useMaskPending = true;
    context->mask->setFillWith(0.0f);
    // A new object replaces the base mask, so a null one is no obstacle here, and whoever still
    // holds the old pointer keeps the old mask.
    context->baseMask = std::make_shared<MaskImage>(*context->mask);
    context->tellUpdated(wholeMaskRect(*context));
    if (context->layer) context->layer->setUseMask(false);
}

void ChangeMaskWasClearStatusOperation::apply(BrushContext* context) { context->maskWasClear = value_; }

void SetMaskSettingOperation::apply(BrushContext* context) {
    context->density = setting_.density;
    context->feather = setting_.feather;
}

}  // namespace vusk
