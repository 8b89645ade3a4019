// Preloaded into `vusk` by the host's tests: every JPEG header libjpeg is
// asked to read (the first step of any decoding of a JPEG, also of a
// header-only look) appends one line to the file VUSK_TEST_DECODER_LOG
// names, so that a test can tell that a run refused before it read its input.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

extern "C" int jpeg_read_header(j_decompress_ptr cinfo, boolean require_image) {
    using Reader = int (*)(j_decompress_ptr, boolean);
    static const Reader real = reinterpret_cast<Reader>(dlsym(RTLD_NEXT, "jpeg_read_header"));
    if (const char* log = std::getenv("VUSK_TEST_DECODER_LOG")) {
        const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            static const char kLine[] = "jpeg_read_header\n";
            if (::write(fd, kLine, sizeof kLine - 1) < 0) std::perror("decoder log");
            ::close(fd);
        }
    }
    return real(cinfo, require_image);
}
