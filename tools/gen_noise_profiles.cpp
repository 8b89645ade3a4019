// Writes the declaration of the built-in noise-profile table from a JSON
// noise-profile database:
//   gen_noise_profiles noiseprofiles.json > table.inc
#include <exception>
#include <iostream>

#include "raw/NoiseProfile.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: gen_noise_profiles [noiseprofiles.json]\n";
        return 2;
    }
    try {
        vusk::generateNoiseProfileSource(argc == 2 ? argv[1] : "");
        std::cout << "\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
