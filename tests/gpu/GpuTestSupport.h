// The OpenCL tests run on whatever device the machine lists, a processor
// device included: the program admits those before the device list is built.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gpu/CLContext.h"
#include "gpu/CLManagers.h"

namespace vusk::test {

// The contexts of the process (processor devices admitted).
std::vector<std::shared_ptr<CLContext>> openCLContexts();

// Adds a second context on the first one's device to the process's list, so
// two contexts stand for two devices; for child processes of death tests.
void doubleTheFirstContext();

}  // namespace vusk::test

#define VUSK_REQUIRE_OPENCL() \
    if (::vusk::test::openCLContexts().empty()) \
    GTEST_SKIP() << "no OpenCL device is listed (install an OpenCL driver, e.g. pocl-opencl-icd)"
