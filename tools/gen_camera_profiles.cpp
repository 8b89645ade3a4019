// Packs DNG camera profiles into the packed profiles the library reads from
// the resources folder's "CameraProfiles": one file a camera, named by the
// hash of its name.
//   gen_camera_profiles OUTPUT_FOLDER SOURCE_FOLDER
// The build runs it on the DCP profiles of the rawtherapee-data package.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "profiles/CamerasProfiles.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: gen_camera_profiles OUTPUT_FOLDER SOURCE_FOLDER\n";
        return 2;
    }
    const std::filesystem::path output = argv[1];
    std::error_code error;
    std::filesystem::create_directories(output, error);
    if (!std::filesystem::is_directory(output, error)) {
        std::cerr << "gen_camera_profiles: cannot create " << output.string() << "\n";
        return 1;
    }
    if (!std::filesystem::is_directory(argv[2], error)) {
        std::cerr << "gen_camera_profiles: " << argv[2] << " is not a folder\n";
        return 1;
    }
    vusk::CamerasProfiles::devBuildDCPDatabase((output / "").string(), argv[2], "");
    return 0;
}
