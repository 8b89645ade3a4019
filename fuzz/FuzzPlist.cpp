// The property-list reader on any bytes, in both forms, and both writers on
// whatever it read. Only the documented exceptions may come out.
#include <boost/locale/encoding_errors.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        boost::any root;
        vusk::Plist::readMemory(reinterpret_cast<const char*>(data), static_cast<long long>(size), root);
        std::vector<char> xml, binary;
        vusk::Plist::writeXmlBuffer(xml, root);
        vusk::Plist::writeBinaryBuffer(binary, root);
        // What was written reads again.
        boost::any again;
        vusk::Plist::readMemory(binary.data(), static_cast<long long>(binary.size()), again);
        vusk::Plist::readMemory(xml.data(), static_cast<long long>(xml.size()), again);
    } catch (const vusk::Plist::Error&) {
    } catch (const boost::locale::conv::conversion_error&) {
    }
    return 0;
}
