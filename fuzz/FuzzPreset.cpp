// A preset held in memory, read and made into adjustment layers. Only the
// exceptions a damaged preset is documented to raise may come out.
#include <boost/any.hpp>
#include <boost/locale/encoding_errors.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "formats/Plist.h"
#include "processing/AdjustmentLayer.h"
#include "processing/Presets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto layers = vusk::readPresetMemory(reinterpret_cast<const char*>(data), size);
        vusk::makeAdjustmentLayers(layers);
    } catch (const vusk::Plist::Error&) {
    } catch (const std::out_of_range&) {
    } catch (const boost::bad_any_cast&) {
    } catch (const boost::locale::conv::conversion_error&) {
    }
    return 0;
}
