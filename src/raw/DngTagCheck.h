// The DNG tags that LibRaw and the demosaics take on trust, checked before
// either sees the file: the colour filter layout of every directory that has
// one, and the embedded camera profile's hue/saturation and look tables. A
// file that fails is damaged; the check says why in words.
#pragma once

#include <string>

#include "formats/TiffReader.h"

namespace vusk {

// Whether the 6 x 6 pattern (0 red, 1 green, 2 blue, indexed [row][column])
// is the X-Trans arrangement the X-Trans interpolation walks: its hexagons,
// solitary greens and red/blue pairs are those of the one X-Trans tile, read
// from any of its 36 starting sites (turning or mirroring the tile gives one
// of these too).
bool isXTransLayout(const char pattern[6][6]);

// What is wrong with the colour filter tags of the parsed DNG: in every
// directory that has a CFARepeatPatternDim or a CFAPattern, a 2 x 2 or
// 6 x 6 repeat of SHORTs, a pattern of as many BYTEs, values 0 to 2 with
// every colour present, laid out as a Bayer tile (2 x 2) or the X-Trans
// arrangement (6 x 6); and the entries of the first directory's camera
// profile tables within the bounds of a hue/saturation table's entry
// (DCPData::hue_sat_map_t::entry_t::inBounds); and every 12 bytes of the
// file that LibRaw's TIFF parser could take for a CFA pattern of 36 values,
// wherever they lie, an entry of such a directory directly after its 6 x 6
// CFARepeatPatternDim (outside a 6 x 6 layout the parser writes that
// pattern without end). Empty when all hold.
std::string dngTagProblem(const TiffReader& reader);

// The same for the file at path: a ".dng" that begins with a TIFF byte
// order (a damaged TIFF structure is then the problem), or a file of another
// name that is a DNG (a TIFF whose first directory has a DNGVersion). Of any
// other file, which is left to its readers, only the one fault of LibRaw's
// TIFF parser that any raw file can reach: 12 bytes anywhere in it that the
// parser could take for a 36-value CFA pattern outside a 6 x 6 layout (a
// DNG's own are checked as dngTagProblem says). Empty when all hold.
std::string dngFileTagProblem(const std::string& path);

}  // namespace vusk
