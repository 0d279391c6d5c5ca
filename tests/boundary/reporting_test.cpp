/*
 * Checks what reports, environment settings, text conversions and background tasks produce. The
 * log tests report from a child process, because a once-only site stays silent for the rest of its
 * process. Inside, CapturedLog can show the system log entries; outside, the parent matches the
 * child's text output, and one report may look different in the two. MatchesRegex must match the
 * whole text, so an extra line fails as well.
 */
#include "probe.h"

#include "boundary/background_executor.h"
#include "boundary/diagnostics.h"
#include "boundary/text.h"
#include "reference/os/control.h"
#include "support/captured_log.h"
#include "support/process.h"

#include <gmock/gmock.h>

#include <csignal>
#include <thread>

namespace {

using testing::MatchesRegex;

const std::string kThread = ":[0-9A-F]+\\]";

std::string Site(const std::string& function) {
    return "\\[" + function + ":[0-9]+\\]";
}

TEST(Log, AnUnsupportedSiteReportsOnceWhoeverCalls) {
    const ChildResult child = RunInChild([] {
        const CapturedLog log;
        const auto direct = MakeAppRef<Probe>();
        // direct is made before this switch and packed after it, so the sixteen threads, eight on
        // each object, reach one site by two roads.
        ROUTE_THROUGH_UNPACK_TABLE(Probe, IProbe);
        const auto packed = MakeAppRef<Probe>();
        std::vector<std::jthread> threads;
        for (int index = 0; index < 16; ++index)
            threads.emplace_back(&IProbe::Missing, (index % 2 ? direct : packed)->GetInterface(), 3);
        threads.clear();
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].type, OSLogType::Error);
        EXPECT_EQ(log.Entries()[0].message, "Unsupported: IProbe::Missing(3)");
    });
    EXPECT_TRUE(child.Succeeded());
    EXPECT_THAT(child.output,
                MatchesRegex("\\[Velmora:LOG" + kThread + Site("Missing") + " Unsupported: IProbe::Missing\\(3\\)\n"));
}

// A helper that reports for whoever calls it.
void Refuse(const logging::CallSite& caller, int value) {
    // The once-only state and the function name belong to caller, not to this line, so First and
    // Second are reported separately.
    VLM_UNSUPPORTED_AT(caller, "%s(%d)", caller.site.function, value);
}

void First(int value) {
    Refuse(VLM_CALL_SITE(), value);
}

void Second(int value) {
    Refuse(VLM_CALL_SITE(), value);
}

TEST(Log, AHelperReportsOnceForEachOfItsCallSitesInTheCallersName) {
    const ChildResult child = RunInChild([] {
        const CapturedLog log;
        // The second round reports nothing although its text would differ, as in First(2): silence
        // goes by site, not by message.
        for (int value = 1; value <= 2; ++value) {
            First(value);
            Second(value);
        }
        using testing::FieldsAre;
        EXPECT_THAT(log.Entries(), testing::ElementsAre(FieldsAre(OSLogType::Error, "Unsupported: First(1)"),
                                                        FieldsAre(OSLogType::Error, "Unsupported: Second(1)")));
    });
    const std::string prefix = "\\[Velmora:LOG" + kThread;
    EXPECT_TRUE(child.Succeeded());
    EXPECT_THAT(child.output, MatchesRegex(prefix + Site("First") + " Unsupported: First\\(1\\)\n" + prefix +
                                           Site("Second") + " Unsupported: Second\\(1\\)\n"));
}

void Unimplemented() {
    VLM_UNSUPPORTED_API("Unimplemented");
}

TEST(Log, AnUnsupportedAPIIsAnErrorAndAWarningOnce) {
    const ChildResult child = RunInChild([] {
        const CapturedLog log;
        Unimplemented();
        Unimplemented();
        using testing::FieldsAre;
        EXPECT_THAT(log.Entries(),
                    testing::ElementsAre(FieldsAre(OSLogType::Error, "Unsupported API: Unimplemented"),
                                         FieldsAre(OSLogType::Default, "[WARNING] Unsupported API: Unimplemented")));
    });
    const std::string site = Site("Unimplemented");
    EXPECT_TRUE(child.Succeeded());
    // Only the warning reaches the text output. Its site appears twice, once from the common
    // prefix and once from the warning itself.
    EXPECT_THAT(child.output, MatchesRegex("\\[Velmora:LOG" + kThread + site + ' ' + site +
                                           "\\[WARNING\\] Unsupported API: Unimplemented\n"));
}

void Report() {
    VLM_WARNING("w%d", 1);
    VLM_ERROR("e%d", 2);
    VLM_LOG("l%d", 3);
    VLM_NOTICE(Info, "n%d", 4);
}

TEST(Log, EachFormHasItsPrefixAndItsSinks) {
    const ChildResult child = RunInChild([] {
        const CapturedLog log;
        Report();
        using testing::FieldsAre;
        EXPECT_THAT(log.Entries(),
                    testing::ElementsAre(FieldsAre(OSLogType::Default, "[WARNING] w1"),
                                         FieldsAre(OSLogType::Error, MatchesRegex(Site("Report") + "\\[ERROR\\] e2")),
                                         FieldsAre(OSLogType::Info, "n4")));
    });
    const std::string site = Site("Report"), prefix = "\\[Velmora:LOG" + kThread + site + ' ';
    EXPECT_TRUE(child.Succeeded());
    // VLM_ERROR prints without the common prefix, VLM_LOG goes only to this output and VLM_NOTICE
    // only to the system log.
    EXPECT_THAT(child.output,
                MatchesRegex(prefix + site + "\\[WARNING\\] w1\n" + site + "\\[ERROR\\] e2\n" + prefix + "l3\n"));
}

void Die() {
    VLM_FATAL("lost %d", 5);
}

// Output to a pipe is normally held in a buffer that abort need not flush, so both lines must be
// written through before it.
TEST(Log, AFatalReportGetsThroughAPipeBeforeTheAbort) {
    const ChildResult child = RunInChild(&Die);
    const std::string prefix = "\\[Velmora:FATAL" + kThread + Site("Die") + ' ';
    EXPECT_EQ(child.signal, SIGABRT);
    EXPECT_THAT(child.output, MatchesRegex(prefix + Site("Die") + '\n' + prefix + "lost 5\n"));
}

TEST(Environment, IsReadAsCReadsNumbers) {
    // The switch is read as decimal up to the first bad character, so "0x10" is 0; the number
    // takes C prefixes, so it is 16 there and 8 for "010". A variable that is set but holds no
    // number gives 0, not the default.
    const std::tuple<const char*, bool, uint64_t> kCases[] = {
        {"0", false, 0},  {"abc", false, 0},          {"", false, 0}, {"12abc", true, 12}, {"0x10", false, 16},
        {"010", true, 8}, {"-1", true, ~uint64_t{0}},
    };
    EXPECT_EQ(getEnvUint64Public("VLM_PROBE", 9), 9u);
    for (const auto& [text, asSwitch, asNumber] : kCases) {
        setenv("VLM_PROBE", text, 1);
        EXPECT_EQ(getEnvBoolPublic("VLM_PROBE", false), asSwitch) << text;
        EXPECT_EQ(getEnvUint64Public("VLM_PROBE", 9), asNumber) << text;
    }
}

TEST(Text, ConvertsUnitByUnitExceptForPlatformStrings) {
    // Each unit is cut to its low byte: 0x0100 becomes a zero byte, hence the explicit length 2.
    EXPECT_EQ(stringFromLPCWSTR(u"A\u0100"), std::string("A\0", 2));
    EXPECT_EQ(stringFromLPCWSTR(nullptr), "");
    // The byte is widened as a signed char, so 0xE9 becomes 0xFFE9.
    EXPECT_EQ(wstringFromLPCSTR("a\xE9"), u"a\uFFE9");
    // 0x1F600 is cut to its low 16 bits, while the next line leaves a surrogate pair as two wide
    // characters.
    EXPECT_EQ(Char16StringFromWString(L"\U0001F600"), u"\uF600");
    EXPECT_EQ(wstringFromChar16(u"\U0001F600"), (std::wstring{0xD83D, 0xDE00}));
    EXPECT_EQ(PKStringFromLPCWSTR(u"aé中\U0001F600"), "aé中\U0001F600");
    EXPECT_EQ(PKStringFromLPCWSTR(std::u16string{0xD83D}.c_str()), std::nullopt);
    EXPECT_EQ(PKStringFromLPCWSTR(u""), "");
    EXPECT_EQ(PKStringFromLPCWSTR(nullptr), "");
    EXPECT_EQ(to_string(IID_IUnknown), "00000000-0000-0000-c000-000000000046");
    EXPECT_EQ(to_string(RootSigEntryType{6}), "<INVALID>");
}

TEST(BackgroundExecutor, RunsTasksAtOnceAndThenByTheirPeriod) {
    static std::atomic<int> periodic, single;
    VLMBackgroundExecutor::Instance().AddTask([] { ++periodic; }, 3'600'000);
    VLMBackgroundExecutor::Instance().AddTask([] { ++single; }, VLMBackgroundExecutor::kOnlyOnce);
    // The clock stands at 35, 70, 105 and 140 minutes. The first run is at once and the second due
    // at 60, so it is seen at 70, and the third only at 140.
    for (int expected : {1, 2, 2, 3}) {
        reference::AdvanceClock(std::chrono::minutes(35));
        EXPECT_EQ(periodic, expected);
    }
    EXPECT_EQ(single, 1);
}

} // namespace
