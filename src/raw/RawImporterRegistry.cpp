/*
 * Keeps one process-wide importer in a function-local static, built on first use, so registering
 * works even during another file's static initialisation.
 */
#include "raw/RawImporter.h"

#include <utility>

#include "core/RegisteredValue.h"

namespace vusk {

namespace {

RegisteredValue<RawImporter>& registered() {
    static RegisteredValue<RawImporter> importer;
    return importer;
}

}  // namespace

bool registerRawImporter(RawImporter importer) {
    registered().set(std::move(importer));
    return true;
}

RawImporter rawImporter() { return registered().get(); }

}  // namespace vusk
