/*
 * Pins down the default values of the camera record and the ways it and the metadata around it are
 * copied. The tests compare pointers, or write through one object and read through the other, to
 * separate what two objects share from what each owns. Sharing differs by operation: a plain
 * record copy keeps the same handles, a deep copy gets its own camera profile object, and metadata
 * loses its property tree on copy construction.
 */
#include <gtest/gtest.h>

#include <future>

#include "io/ImageMetadata.h"

using namespace vusk;

TEST(SarvikExifDataTest, DefaultRecordValues) {
    const SarvikExifData r;
    // Plain equality is enough here, since -1 and 0, like the 6500 and -999 below, are exactly
    // representable as float.
    for (float v : {r.isoSpeed, r.shutterSpeed, r.fNumber, r.focalLen, r.focalLen35mm, r.minFocalLen, r.maxFocalLen,
                    r.minFNumberAtMinFocalLen, r.minFNumberAtMaxFocalLen})
        EXPECT_EQ(v, -1.0f);
    for (float v : {r.focalPlaneXResolution, r.focalPlaneYResolution, r.aperture, r.focusDistance, r.WBTint})
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(r.WBTemperature, 6500.0f);
    EXPECT_EQ(r.exposureBias, -999.0f);
    EXPECT_EQ(r.lensId, -1);
    EXPECT_EQ(r.bitsPerSample, 0);
    EXPECT_EQ(r.whiteLevel, 65535);
    for (float m : r.cameraMultipliers) EXPECT_EQ(m, 1.0f);
    for (float l : r.rawDataLevels) EXPECT_EQ(l, 0.0f);
    EXPECT_FALSE(r.isApple || r.isRaw || r.isHDR || r.isTiff || r.isRenderedDng);
    EXPECT_TRUE(r.isDeveloped);
    EXPECT_TRUE(r.fileExtension.empty() && r.cameraName.empty() && r.cameraModel.empty() && r.lensMaker.empty() &&
                r.lensModel.empty() && r.lensName.empty() && r.dcpFilePath.empty());
    EXPECT_EQ(r.sizeRawMatrix, std::make_pair(0, 0));
    EXPECT_FALSE(r.autoTone || r.dcp || r.defaultDcp);
    EXPECT_FALSE(r.lensCorrection.autoDetected.distortion || r.lensCorrection.autoDetected.ca ||
                 r.lensCorrection.lensMapper || r.lensCorrection.embeddedProfile);

    const ImageMetadata m;
    EXPECT_EQ(m.exif, nullptr);
    EXPECT_TRUE(m.properties.empty());
    EXPECT_EQ(m.cameraRecord.WBTemperature, 6500.0f);
}

TEST(ImageMetadataTest, CopyDropsPropertyTreeAssignmentAndMoveKeepIt) {
    ImageMetadata original;
    original.cameraRecord.cameraModel = "Model X";
    original.cameraRecord.isHDR = true;
    original.properties.put("file_id", "photo.jpg_1234");

    // The copy constructor carries the camera record but not the tree, so get_optional finds no
    // file_id in the copy.
    const ImageMetadata copied(original);
    EXPECT_EQ(copied.cameraRecord.cameraModel, "Model X");
    EXPECT_TRUE(copied.cameraRecord.isHDR);
    EXPECT_FALSE(copied.properties.get_optional<std::string>("file_id"));

    ImageMetadata assigned;
    // Assignment to an existing object keeps the tree, so a declaration initialised from another
    // object and a later assignment are not interchangeable.
    assigned = original;
    EXPECT_EQ(assigned.properties.get<std::string>("file_id"), "photo.jpg_1234");
    EXPECT_EQ(assigned.cameraRecord.cameraModel, "Model X");

    // A record handed on by move is the same record, tree and all.
    ImageMetadata moved(std::move(assigned));
    EXPECT_EQ(moved.properties.get<std::string>("file_id"), "photo.jpg_1234");
}

TEST(SarvikExifDataTest, DeepCopyOwnsItsCameraProfileAndSharesTheRest) {
    SarvikExifData r;
    auto profile = std::make_shared<DCPData::profile_t>();
    profile->colorMatrix1 = dng_matrix::fromRows3({0.8, -0.2, -0.05, -0.45, 1.25, 0.2, -0.1, 0.25, 0.65});
    // Both handles start from the same profile, so the checks below can tell a copied DCPData from
    // a copied profile.
    r.dcp = std::make_shared<DCPData>(profile);
    r.dcp->cameraWhite = dng_vector(0.31, 1.0, 0.5);
    r.defaultDcp = std::make_shared<DCPData>(profile);
    r.cameraName = "Maker";

    SarvikExifData deep = r.deepCopy();
    ASSERT_TRUE(deep.dcp);
    EXPECT_NE(deep.dcp, r.dcp);
    EXPECT_EQ(deep.dcp->profile, r.dcp->profile);
    // Exact equality needs the element to be kept in double, because 0.31 narrowed to float would
    // differ from the literal.
    EXPECT_EQ(deep.dcp->cameraWhite[0], 0.31);
    EXPECT_EQ(deep.defaultDcp, r.defaultDcp);
    EXPECT_EQ(deep.cameraName, "Maker");

    // Writing through the copy and reading the original shows that the white values are not
    // shared.
    deep.dcp->cameraWhite[0] = 0.4;
    EXPECT_EQ(r.dcp->cameraWhite[0], 0.31);

    // A plain copy shares the profile object itself.
    EXPECT_EQ(SarvikExifData(r).dcp, r.dcp);
    // No profile: nothing to copy.
    EXPECT_FALSE(SarvikExifData().deepCopy().dcp);
}

TEST(SarvikExifDataTest, CopiesShareTheRunningEstimate) {
    std::promise<SarvikExifData::AutoDetectedTone> promise;
    SarvikExifData r;
    r.autoTone = std::make_shared<Future<SarvikExifData::AutoDetectedTone>>(promise.get_future().share());
    const SarvikExifData copy = r;
    EXPECT_EQ(copy.autoTone, r.autoTone);
    // The value arrives after the record was copied, so the copy can see it only through the
    // shared handle. It has to be set before the get() calls, which would otherwise block this
    // thread.
    promise.set_value({0.5f, 0.25f});
    EXPECT_EQ(copy.autoTone->get().exposureBias, 0.5f);
    EXPECT_EQ(r.autoTone->get().contrast, 0.25f);
}
