#include "program.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace {

// A program that fails loudly fills its error pipe long before it has said anything else, and must still be heard.
TEST(RunProgram, HearsAProgramThatFillsItsErrorsBeforeItsOutput) {
    const ProgramRun run =
        RunProgram("/bin/sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' e >&2; echo done; exit 3"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.output, "done\n");
    EXPECT_EQ(run.errors, std::string(300000, 'e'));
}

// The adapter's description file of the user's Windows prefix would change what a program run by a test reports.
TEST(RunProgram, GivesTheProgramTheTestsOwnWindowsPrefix) {
    const ProgramRun run = RunProgram("/bin/sh", {"-c", "printf %s \"$WINEPREFIX\""});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, TestDirectory().string());
}

} // namespace
