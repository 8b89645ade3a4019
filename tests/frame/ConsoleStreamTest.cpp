/*
 * Checks that the stream writes nothing while muted and passes a whole chain of mixed types to
 * standard output once the flag is cleared.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame/ConsoleStream.h"

namespace {

using vusk::consoleStream;

TEST(ConsoleStream, MutedFromTheStartAndWritesWholeChainsWhenCleared) {
    EXPECT_TRUE(consoleStream.muted);
    testing::internal::CaptureStdout();
    consoleStream << "OpenCL platforms: " << 2 << "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    consoleStream.muted = false;
    testing::internal::CaptureStdout();
    consoleStream << "OpenCL platforms: " << 2 << "\n" << 1.5 << ' ' << std::string("x");
    const std::string written = testing::internal::GetCapturedStdout();
    // The stream is shared, so its starting state is put back.
    consoleStream.muted = true;
    EXPECT_EQ(written, "OpenCL platforms: 2\n1.5 x");
}

}  // namespace
