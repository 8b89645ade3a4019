/*
 * Feeds camera names to the in-place canonizeName: capitals are lowered, spaces, quotes and
 * slashes dropped, while hyphens, dots, underscores, tabs and newlines stay.
 */
#include <gtest/gtest.h>

#include <string>

#include "profiles/CamerasProfiles.h"

using namespace vusk;

TEST(CanonizeNameTest, CanonicalForms) {
    struct Case {
        std::string name;
        std::string canonical;
    };
    const Case cases[] = {
        {"Canon EOS 5D Mark III", "canoneos5dmarkiii"},
        {"CANON EOS 5D MARK III", "canoneos5dmarkiii"},
        {"Panasonic DMC-G80", "panasonicdmc-g80"},
        {"\"Canon\"", "canon"},
        {"Canon EOS Rebel T7/2000D", "canoneosrebelt72000d"},
        {"Sony ILCE-7M3_a.b", "sonyilce-7m3_a.b"},
        {"\tTab\n", "\ttab\n"},
        {"", ""},
        {"    ", ""},
    };
    for (const auto& c : cases) {
        // The call rewrites its argument, so a copy keeps c.name for the message.
        std::string name = c.name;
        CamerasProfiles::canonizeName(name);
        EXPECT_EQ(name, c.canonical) << c.name;
    }
}
