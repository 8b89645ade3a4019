/*
 * Builds a libjpeg error manager whose fatal exit long-jumps out, finding the jump buffer by
 * casting cinfo->err back to the struct that begins with it.
 */
#include "io/JpegErrorJump.h"

namespace vusk {

namespace {

[[noreturn]] void fatalError(j_common_ptr cinfo) {
    if (reinterpret_cast<JpegErrorJump*>(cinfo->err)->tellFatal) (*cinfo->err->output_message)(cinfo);
    jumpBackFromJpeg(cinfo);
}

}  // namespace

jpeg_error_mgr* jpegErrorJump(JpegErrorJump& state, bool tellFatal, void (*emit)(j_common_ptr, int),
                              void (*output)(j_common_ptr)) {
    // Fills in all the default handlers, so the replacements below must come after it.
    jpeg_std_error(&state.pub);
    state.tellFatal = tellFatal;
    state.pub.error_exit = fatalError;
    if (emit) state.pub.emit_message = emit;
    if (output) state.pub.output_message = output;
    return &state.pub;
}

void jumpBackFromJpeg(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrorJump*>(cinfo->err)->jump, 1); }

}  // namespace vusk
