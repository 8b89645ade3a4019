#include "profiles/LensDatabase.h"

#include <fstream>
#include <iterator>
#include <mutex>

#include "frame/Log.h"
#include "frame/Vusk.h"

namespace vusk {

const LensDatabase& loadLensDatabase() {
    static std::mutex mutex;
    static LensDatabase database;
    static bool attempted = false;
    std::lock_guard lock(mutex);
    // Without a context there is no resources folder to read from yet.
    if (attempted || !getVuskContext()) return database;
    attempted = true;
    const std::string path = getBundleResourceFilePath("data.ylcdb");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        LogError("Lens database %s could not be read\n", path.c_str());
        return database;
    }
    database.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    database.loaded = true;
    return database;
}

}  // namespace vusk
