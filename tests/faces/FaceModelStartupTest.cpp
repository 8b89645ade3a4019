// Start-up of the command without the face model: a quiet run stays quiet.
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "tools/CliRun.h"

using namespace vusk;

// The resources directory handed to the command is a temporary one that the test puts no face
// model into. A missing model must neither fail the run nor print a line, so exit code and output
// are both checked.
TEST(FaceModelStartupTest, AQuietRunWithoutTheModelPrintsNothing) {
    test::TempDir settings, resources, out;
    const test::RunResult run = test::runCli("--quiet --settings " + test::quoted(settings.path().string()) +
                                             " --resources " + test::quoted(resources.path().string()) + " " +
                                             test::quoted(VUSK_SOURCE_DIR "/samples/astronaut.jpg") + " " +
                                             test::quoted((out / "out.jpg").string()));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "");
}
