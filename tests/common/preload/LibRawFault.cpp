// Preloaded into `vusk` by the host's tests: a LibRaw step of the processing
// driver throws LibRaw's I/O exception, as a file failing mid-processing does.
#include <libraw/libraw.h>

void LibRaw::pre_interpolate() { throw LIBRAW_EXCEPTION_IO_CORRUPT; }
