// libjpeg's errors for the library's own JPEG roads: a fatal error jumps back
// into the operation that is running (its setjmp), so that libjpeg never
// ends the process; warnings go where the caller says.
#pragma once

#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace vusk {

// Everything between an operation's setjmp and a jump back is plain data,
// so the jump skips no destructor.
struct JpegErrorJump {
    jpeg_error_mgr pub;  // first: libjpeg sees only this
    std::jmp_buf jump;
    bool tellFatal;
};

// libjpeg's standard manager in state, whose fatal errors jump back to
// state.jump, told first through output_message when tellFatal; emit and
// output, when given, take the place of libjpeg's own.
jpeg_error_mgr* jpegErrorJump(JpegErrorJump& state, bool tellFatal, void (*emit)(j_common_ptr, int) = nullptr,
                              void (*output)(j_common_ptr) = nullptr);

// Jumps back to the setjmp of the operation that is running, as a fatal
// error does: for a caller's own refusal from within libjpeg's calls.
[[noreturn]] void jumpBackFromJpeg(j_common_ptr cinfo);

}  // namespace vusk
