// Writes the declaration of the built-in noise-profile table from a JSON
// noise-profile database:
//   gen_noise_profiles [--known-cameras] noiseprofiles.json > table.inc
// With --known-cameras only the cameras the library lists are kept, and one
// the database lacks fails the run (exit 1), so that the build never compiles
// a short table.
#include <exception>
#include <iostream>
#include <span>
#include <string>

#include "raw/NoiseProfile.h"
#include "raw/NoiseProfileTable.h"

int main(int argc, char** argv) {
    bool knownCameras = false;
    if (argc > 1 && std::string(argv[1]) == "--known-cameras") {
        knownCameras = true;
        --argc;
        ++argv;
    }
    if (argc > 2) {
        std::cerr << "usage: gen_noise_profiles [--known-cameras] [noiseprofiles.json]\n";
        return 2;
    }
    try {
        const std::span<const char* const> cameras = knownCameras
                                                         ? std::span<const char* const>(vusk::noiseProfileCameraNames())
                                                         : std::span<const char* const>();
        const bool complete = vusk::generateNoiseProfileSource(argc == 2 ? argv[1] : "", std::cout, std::cerr, cameras);
        std::cout << "\n";
        if (knownCameras && !complete) return 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
