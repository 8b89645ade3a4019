// The thumbnail codec's EXIF module: libexif's calls for the orientation a
// JPEG's APP1 block carries. It needs no symbol of the library.
extern "C" {
#include <libexif/exif-data.h>
}

#include "io/ThumbnailExif.h"

namespace {

// Reads the orientation out of an EXIF block, and builds a block that carries one, both through
// libexif. The two functions are reached through the table the exported function returns. The byte
// order one reports is what the other takes, as a plain int; these asserts keep the library's
// constants equal to libexif's, so the casts need no mapping.
static_assert(vusk::kExifMotorolaByteOrder == EXIF_BYTE_ORDER_MOTOROLA);
static_assert(vusk::kExifIntelByteOrder == EXIF_BYTE_ORDER_INTEL);

constexpr int kOrientationTag = 274;

// True means the first directory has at least one entry, not that an orientation was found:
// without a usable tag, *orientation keeps the value the caller put there.
bool readOrientation(const unsigned char* data, unsigned size, int* byteOrder, int* orientation) {
    ExifData* exif = exif_data_new_from_data(data, size);
    if (exif == nullptr) return false;
    // libexif hands back an empty record for data that is not EXIF at all.
    const bool isExif = exif->ifd[EXIF_IFD_0] != nullptr && exif->ifd[EXIF_IFD_0]->count > 0;
    if (isExif) {
        const ExifByteOrder order = exif_data_get_byte_order(exif);
        *byteOrder = order;
        ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], static_cast<ExifTag>(kOrientationTag));
        if (entry != nullptr && entry->data != nullptr && entry->size >= 2)
            *orientation = exif_get_short(entry->data, order);
    }
    exif_data_unref(exif);
    return isExif;
}

unsigned char* orientationBlock(int byteOrder, int orientation, unsigned* size) {
    *size = 0;
    ExifData* exif = exif_data_new();
    if (exif == nullptr) return nullptr;
    const auto order = static_cast<ExifByteOrder>(byteOrder);
    exif_data_set_byte_order(exif, order);
    exif_data_set_data_type(exif, EXIF_DATA_TYPE_COMPRESSED);
    // Fills in the mandatory entries according to byte order and data type, so both have to be set
    // first.
    exif_data_fix(exif);
    if (orientation != 0) {
        ExifContent* ifd0 = exif->ifd[EXIF_IFD_0];
        ExifEntry* entry = exif_content_get_entry(ifd0, static_cast<ExifTag>(kOrientationTag));
        if (entry == nullptr) {
            entry = exif_entry_new();
            if (entry != nullptr) {
                exif_content_add_entry(ifd0, entry);
                // Works only on an entry that already has a parent directory, from which it takes
                // the byte order; hence the add comes first.
                exif_entry_initialize(entry, static_cast<ExifTag>(kOrientationTag));
                exif_entry_unref(entry);  // the directory holds it now
            }
        }
        if (entry != nullptr && entry->data != nullptr)
            exif_set_short(entry->data, order, static_cast<ExifShort>(orientation));
    }
    unsigned char* block = nullptr;
    unsigned int length = 0;
    exif_data_save_data(exif, &block, &length);
    // The saved block is an allocation of its own, so it outlives the record and passes to the
    // caller.
    exif_data_unref(exif);
    *size = length;
    return block;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const vusk::ThumbnailExifCalls* vuskThumbnailExifCalls() {
    static const vusk::ThumbnailExifCalls calls{&readOrientation, &orientationBlock};
    return &calls;
}
