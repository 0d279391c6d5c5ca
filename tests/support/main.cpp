/*
 * Runs each selected test in a process of its own, and parts of a test in further processes, by
 * starting this same program again with a filter for one test. With several tests selected,
 * Isolator spawns them in turn and exits before the usual run begins. With one selected, the usual
 * run goes ahead, and RunInChild may spawn the test again with two environment variables that name
 * the call to execute and the directory to share. main must read the call number before anything
 * asks for TestDirectory or IsChildProcess.
 */
#include "support/process.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kDirectoryVariable = "VELMORA_TEST_DIRECTORY";
constexpr const char* kChildVariable = "VELMORA_TEST_CHILD";

// Which RunInChild call of the test this process was started for, counting from 1; 0 in the test's own process.
int g_childNumber = 0;

std::string FullName(const testing::TestInfo& test) {
    return std::string(test.test_suite_name()) + '.' + test.name();
}

// Only standard output is captured. Status 127 is returned when the pipe or the process cannot be
// made.
ChildResult Spawn(const testing::TestInfo& test, std::vector<std::string> variables) {
    std::string program = std::filesystem::read_symlink("/proc/self/exe"), filter = "--gtest_filter=" + FullName(test);
    char* arguments[] = {program.data(), filter.data(), nullptr};
    std::vector<char*> environment;
    // The additions go before the inherited entries, because getenv takes the first match. The
    // pointers lead into `variables`, which must therefore outlive the spawn.
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    for (char** variable = environ; *variable; ++variable)
        environment.push_back(*variable);
    environment.push_back(nullptr);

    int ends[2];
    // Close-on-exec keeps both pipe ends out of the new program; the copy that the file action
    // makes on standard output does not inherit the flag.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {.exitStatus = 127};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    pid_t child = 0;
    const int error = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this process holds a write end, the read loop below would never see the end of the
    // output.
    close(ends[1]);

    ChildResult result{.exitStatus = 127};
    char buffer[4096];
    // Reads to the end before waiting, since a child blocked on a full pipe would never exit.
    for (ssize_t size; (size = read(ends[0], buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, size);
    close(ends[0]);
    if (int status = 0; error == 0 && waitpid(child, &status, 0) == child) {
        // A child ended by a signal gets status 0 here, so Succeeded must look at both fields.
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return result;
}

// When more than one test is selected, runs each in a process of its own in place of the usual run.
class Isolator : public testing::EmptyTestEventListener {
    void OnTestProgramStart(const testing::UnitTest& program) override {
        // A spawned process has one test selected and returns here, which stops the spawning from
        // repeating itself.
        if (program.test_to_run_count() <= 1)
            return;
        int failed = 0;
        for (int suiteIndex = 0; suiteIndex < program.total_test_suite_count(); ++suiteIndex) {
            const testing::TestSuite& suite = *program.GetTestSuite(suiteIndex);
            for (int index = 0; index < suite.total_test_count(); ++index)
                failed += suite.GetTestInfo(index)->should_run() && !Run(*suite.GetTestInfo(index));
        }
        std::printf("%d passed, %d failed\n", program.test_to_run_count() - failed, failed);
        std::exit(failed != 0);
    }

    static bool Run(const testing::TestInfo& test) {
        const ChildResult result = Spawn(test, {});
        if (!result.Succeeded())
            std::printf("%sFAILED %s (status %d, signal %d)\n", result.output.c_str(), FullName(test).c_str(),
                        result.exitStatus, result.signal);
        std::fflush(stdout);
        return result.Succeeded();
    }
};

// Gives the test its directory, and takes it away afterwards. The caches and the Windows prefix, where the adapter's
// description file is looked for, lie in it, so that nothing of the user's reaches the test or the programs it runs.
class Scratch : public testing::Environment {
    void SetUp() override {
        setenv("XDG_CACHE_HOME", (TestDirectory() / "cache").c_str(), 1);
        setenv("WINEPREFIX", TestDirectory().c_str(), 1);
    }
    // A child whose body was never reached also comes through here, and must leave the directory
    // to its parent.
    void TearDown() override {
        std::error_code ignored;
        if (!IsChildProcess())
            std::filesystem::remove_all(TestDirectory(), ignored);
    }
};

// Judges only results recorded from `before` on: with two already present, it looks at index 2
// onwards. It prints failures itself because main removes the default printer in a child.
[[noreturn]] void RunBodyAndExit(const std::function<void()>& body) {
    const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
    const int before = result.total_part_count();
    body();
    bool failed = false;
    for (int index = before; index < result.total_part_count(); ++index) {
        const testing::TestPartResult& part = result.GetTestPartResult(index);
        if (part.failed())
            std::printf("%s:%d: %s\n", part.file_name(), part.line_number(), part.message());
        failed |= part.failed();
    }
    // _exit skips tear-down and destructors, and does not flush stdio either.
    std::fflush(stdout);
    _exit(failed);
}

} // namespace

const std::filesystem::path& TestDirectory() {
    // The first call settles the path. mkdtemp writes the name over the X characters, so it needs
    // a string it may change.
    static const std::filesystem::path directory = []() -> std::string {
        if (IsChildProcess())
            return std::getenv(kDirectoryVariable);
        std::string pattern = std::filesystem::temp_directory_path() / "velmora-test-XXXXXX";
        return mkdtemp(pattern.data());
    }();
    return directory;
}

bool IsChildProcess() {
    return g_childNumber != 0;
}

ChildResult RunInChild(const std::function<void()>& body) {
    // Parent and child must make their calls in the same order. For the third call, the child
    // passes the first two with empty, successful results and runs the body at the third.
    static int calls = 0;
    if (++calls == g_childNumber)
        RunBodyAndExit(body);
    if (IsChildProcess())
        return {};
    return Spawn(*testing::UnitTest::GetInstance()->current_test_info(),
                 {std::string(kChildVariable) + '=' + std::to_string(calls),
                  std::string(kDirectoryVariable) + '=' + TestDirectory().string()});
}

void ExpectInChild(const std::function<void()>& body) {
    const ChildResult child = RunInChild(body);
    EXPECT_TRUE(child.Succeeded()) << "status " << child.exitStatus << ", signal " << child.signal << '\n'
                                   << child.output;
}

// Tests ask for more memory than there is, to see the request refused.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options() {
    return "allocator_may_return_null=1:halt_on_error=1";
}

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    if (const char* child = std::getenv(kChildVariable)) {
        g_childNumber = std::atoi(child);
        // Release hands over ownership, hence the delete. The printer's progress lines would
        // otherwise mix with the captured output.
        delete listeners.Release(listeners.default_result_printer());
    }
    listeners.Append(new Isolator);
    testing::AddGlobalTestEnvironment(new Scratch);

    // A child that gets here never reached its body.
    const int failed = RUN_ALL_TESTS();
    // Status 2 sets this case apart from 1, a failed expectation.
    return IsChildProcess() ? 2 : failed;
}
