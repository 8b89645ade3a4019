// The noise-profile database reader on any bytes: a file that does not parse
// is reported, a missing or wrong value throws the property-tree error, and
// nothing else may leave it.
#include <boost/property_tree/exceptions.hpp>

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "FuzzFile.h"
#include "raw/NoiseProfile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vusk::fuzz::runOnOneCoreQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vusk::fuzz::InputFile file("noiseprofiles.json");
    std::ostringstream out, err;
    try {
        vusk::generateNoiseProfileSource(file.write(data, size), out, err);
    } catch (const boost::property_tree::ptree_error&) {
    }
    return 0;
}
