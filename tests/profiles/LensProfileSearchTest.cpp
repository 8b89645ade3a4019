/*
 * Checks which profile is found for a camera and lens description, and what happens to an image
 * when none is. A small database is built by hand, with names stored either as plain text or as
 * decimal hash text, and searchLensProfile is asked with makers, models, names and lens numbers.
 * The last test goes through findLensProfileForImage, which writes its result into the image's
 * Exif data.
 */
#include <gtest/gtest.h>

#include "profiles/LensMapper.h"
#include "profiles/LensProfileSearch.h"
#include "profiles/NameHash.h"
#include "raw/LensProfileForImage.h"

namespace vusk {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Gives the decimal text under which a parsed database holds a hashed name. The argument has to be
// in canonical form already, as nothing here lowers the case or strips characters.
std::string hashText(const std::string& canonicalName) { return std::to_string(nameHash(canonicalName)); }

std::shared_ptr<LensProfile> lens(std::string name, std::string maker = {}, std::uint32_t id = kNone) {
    auto p = std::make_shared<LensProfile>();
    p->lens = std::move(name);
    p->maker = std::move(maker);
    p->lensId = id;
    return p;
}

TEST(LensProfileSearch, FindsByNamesHashesLensNumberAndMaker) {
    // Entries that share a lens name form pairs that differ in lens number or maker, to show how a
    // tie is settled. The profile with an empty name is there for the "- -" search: that name has
    // nothing left in canonical form and must not match the empty one.
    LensDatabase db;
    db.profiles = {
        {"10", lens(hashText("canonef50mmf1.8stm"))},
        {"20", lens("Canon PowerShot G7 X")},
        {"30", lens("Lens X")},
        {"31", lens("Lens X", {}, 4)},
        {"40", lens(hashText("lensy"), hashText("sigma"))},
        {"41", lens(hashText("lensy"), hashText("nikoncorporation"))},
        {"50", lens("Lens Z", "Canon")},
        {"51", lens("Lens Z", "canon")},
        {"60", lens("")},
    };
    struct Case {
        const char* what;
        std::string maker, model, lensMaker, lensModel, lensName;
        std::uint32_t lensId;
        const char* expected;  // key of the profile answered, or null
    };
    const Case cases[] = {
        {"lens maker and model make the name, found by its hash", "Canon", "EOS 6D", "Canon", "EF50mm f/1.8 STM", "",
         kNone, "10"},
        {"a camera with a fixed lens is found under its own name", "Canon", "PowerShot G7 X", "", "", "", kNone, "20"},
        {"the maker before the lens name also matches", "Canon", "", "", "", "PowerShot G7 X", kNone, "20"},
        {"the lens number picks its profile", "Canon", "", "", "", "Lens X", 4, "31"},
        {"another lens number keeps both, first in key order", "Canon", "", "", "", "Lens X", 7, "30"},
        {"no lens number keeps both", "Canon", "", "", "", "lens-x", kNone, "30"},
        {"the maker with CORPORATION picks its profile", "Nikon", "", "", "", "Lens Y", kNone, "41"},
        {"a maker matching both answers the first", "Canon", "", "", "", "Lens Z", kNone, "50"},
        {"a maker matching neither answers the first", "Sony", "", "", "", "Lens Z", kNone, "50"},
        {"an unknown lens finds nothing", "Canon", "", "", "", "Lens Q", kNone, nullptr},
        {"a name of hyphens and blanks finds nothing", "", "", "", "", "- -", kNone, nullptr},
    };
    for (const auto& c : cases) {
        const auto found = searchLensProfile(db, c.maker, c.model, c.lensMaker, c.lensModel, c.lensName, c.lensId);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.what;
        // Compares pointers, so the answer has to be the very profile in the database and not one
        // with equal contents.
        EXPECT_EQ(found, db.profiles.at(c.expected)) << c.what;
    }
}

TEST(LensProfileSearch, ImageWithoutProfileKeepsItsMappers) {
    // Without a database file in the resources every search finds nothing.
    SarvikExifData exif;
    exif.cameraName = "Canon";
    exif.cameraModel = "EOS 6D";
    exif.lensName = "EF24-105mm f/4L IS USM";
    // Built without a profile, since only its identity matters: the search must leave this same
    // object in place when it finds nothing, and must not create a vignette mapper.
    const auto earlier = std::make_shared<LensMapper>(nullptr, 24, 24, 1, 4, false, 10, 10);
    exif.lensCorrection.lensMapper = earlier;
    findLensProfileForImage(exif);
    EXPECT_EQ(exif.lensCorrection.lensMapper, earlier);
    EXPECT_EQ(exif.lensCorrection.vignetteMapper, nullptr);
}

}  // namespace
}  // namespace vusk
