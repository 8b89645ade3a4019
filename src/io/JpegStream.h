// JPEG files written and read straight through libjpeg, band of rows by band
// of rows, for the 8-bit road of the common photo: the encoder takes each
// band on a thread of its own as soon as the caller has filled it, and the
// decoder hands its bands to other cores while it goes on with the next.
// Only a bounded number of band buffers is ever in flight, reused, so
// neither side holds a full-size copy of the samples.
//
// Both use libjpeg's own settings as given, so a caller that sets them as
// another program does gets that program's files and pixels bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "core/Export.h"

namespace vusk {

// How the encoder codes an RGB picture (stored as YCbCr, as libjpeg does).
struct JpegEncoding {
    int quality = 92;            // 1 to 100, libjpeg's scale of its standard tables
    bool fullChroma = true;      // every component sampled 1x1; otherwise libjpeg's 2x2 luminance
    bool fastDct = false;        // the fast integer DCT instead of the accurate one
    bool optimizeCoding = true;  // Huffman tables made for the picture instead of the standard ones
    // The colour conversion, DCT and quantisation (and the statistics of
    // optimised tables) done on all cores as the bands arrive, for full
    // chroma and the accurate DCT, giving the same file; otherwise, and for
    // other settings, libjpeg does them on the encoder's thread.
    bool transformOnAllCores = true;
    bool writeDensity = false;  // the density below in the JFIF header; otherwise a 1:1 aspect ratio
    std::uint16_t xDensity = 1, yDensity = 1;
    std::uint8_t densityUnit = 0;      // 1: per inch, 2: per centimetre
    const void* iccProfile = nullptr;  // written in APP2 "ICC_PROFILE" markers when iccSize > 0
    std::size_t iccSize = 0;
};

enum class JpegWriteOutcome {
    Written,    // the whole file is written and closed
    NotOpened,  // the file could not be created (errno says why); nothing is written
    Failed,     // libjpeg or the file failed (a full disk, a size limit); the file is left incomplete
    Stopped,    // fill refused a band; the file is left incomplete
};

// fill(y0, y1, rows) puts rows [y0, y1) as 8-bit R, G, B at rows, each row
// width * 3 bytes after the one before; false stops the write.
using JpegRowFill = std::function<bool(int y0, int y1, std::uint8_t* rows)>;

// Writes a width x height picture to path. fill runs on the calling thread,
// band after band of bandRows rows in order, at most a few bands ahead of the
// encoder. An exception of fill stops the encoder and goes on to the caller.
JpegWriteOutcome writeJpegRgb(const std::string& path, int width, int height, int bandRows,
                              const JpegEncoding& encoding, const JpegRowFill& fill);

// What the decoder found in the header of a picture it can hand out.
struct JpegPicture {
    int width = 0, height = 0;
    bool grey = false;       // one sample a pixel; otherwise three, R, G, B
    std::string iccProfile;  // the APP2 "ICC_PROFILE" markers' data joined in file order; empty: none
};

// Decodes path with libjpeg's default decoding (the accurate integer IDCT,
// smooth upsampling of subsampled chroma). start(picture) is told the header
// first and returns false to leave the file. band(y0, y1, samples) then gets
// rows [y0, y1), bandRows at a time, packed (width * components bytes a row),
// on up to `threads` - 1 other threads while the calling thread decodes (with
// one thread, on the calling thread, band after band in order); the samples
// live only during the call, and an exception of band ends the decode (false).
// True only when every row was decoded
// without a single warning or error of libjpeg, from an 8-bit baseline or
// progressive picture stored as grey, RGB or YCbCr. False also for start's
// refusal, a picture of 1024 scans or more, or a file that cannot be read;
// rows handed out before that count for nothing.
bool readJpegBands(const std::string& path, int bandRows, int threads,
                   const std::function<bool(const JpegPicture&)>& start,
                   const std::function<void(int y0, int y1, const std::uint8_t* samples)>& band);
// The same decode of an open file, from its current position.
bool readJpegBands(std::FILE* file, int bandRows, int threads, const std::function<bool(const JpegPicture&)>& start,
                   const std::function<void(int y0, int y1, const std::uint8_t* samples)>& band);

// The header of path as readJpegBands hands it to start, without decoding
// the picture; nullopt for a file readJpegBands would refuse before that.
VUSK_API std::optional<JpegPicture> readJpegHeader(const std::string& path);

// Whether path starts with the markers every JPEG file starts with (start of
// image, then another marker); false also for a file that cannot be read.
bool startsAsJpeg(const std::string& path);

// Whether path is a JPEG whose segments before the first scan hold nothing a
// metadata reader takes EXIF, XMP or IPTC data from (no APP1, no APP13), at
// most one ICC profile, whole in one segment and of the size it states, and
// are all well formed: each a marker right after the one before, of a
// length that fits the file, up to a start of scan. False for anything else,
// so a caller that then reads the file with a full metadata reader loses
// nothing: a file this walk is unsure of, a damaged or cut header, another
// format.
bool jpegCarriesNoMetadata(const std::string& path);

// The bytes of a JPEG file before its first scan, read once for every
// question asked of them: the start-of-image marker and each segment after
// it, whole, up to and including the start-of-scan marker (reachesScan).
// The read stops short, at what it has read, where the bytes are not such a
// head: another marker first, a marker without a length, a segment longer
// than the file's fileSize bytes, the file's end.
struct JpegHead {
    std::string bytes;
    bool reachesScan = false;
};
JpegHead readJpegHead(std::FILE* file, std::uint64_t fileSize);

// startsAsJpeg and jpegCarriesNoMetadata of the file whose head this is.
bool startsAsJpeg(const JpegHead& head);
bool jpegCarriesNoMetadata(const JpegHead& head);

}  // namespace vusk
