/*
 * Checks that VLMCacheFile keeps finished records through growth, reopening, a file size limit and
 * the death of the process, and that it refuses damaged files. Begin gives a payload to fill and
 * End commits it; Load checks the committed records and leaves the file ready for appending. Many
 * tests edit the file's bytes between these calls. They rely on a 24-byte file header, then for
 * each record a 24-byte header, the payload padded to 8 bytes and an 8-byte trailer.
 */
#include "boundary/arithmetic.h"
#include "files.h"
#include "support/captured_log.h"

#include <gmock/gmock.h>

#include <csignal>
#include <sys/mman.h>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using HeaderWords = std::array<uint64_t, 3>;

// Offset of the second header word, which tells where the committed records end.
constexpr size_t kCommittedEnd = 8;

FileBytes Payload(size_t size, uint8_t fill) {
    return FileBytes(size, std::byte(fill));
}

struct CacheFile : testing::Test {
    bool Load() {
        return file.Load(path, "Rejected at", [](auto) { return true; });
    }

    const fs::path path = TestDirectory() / "records.bin";
    VLMCacheFile file;
};

TEST_F(CacheFile, GrowsByGranulesAndGivesItsRecordsBack) {
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(fs::file_size(path), 24u);
    EXPECT_THAT(ReadAt<HeaderWords>(path, 0), ElementsAre(24, 24, 24));

    AppendPayload(file, Payload(100, 1));
    // The payload is padded to 104, so the record takes 24 + 104 + 8 = 136 bytes and ends at 24 +
    // 136 = 160, while the file grows to 65536. The trailer at 152 holds the record's size
    // negated.
    EXPECT_THAT(ReadAt<HeaderWords>(path, 0), ElementsAre(65536, 160, 160));
    EXPECT_EQ(ReadAt<uint64_t>(path, 24), 136u);
    EXPECT_EQ(ReadAt<int64_t>(path, 152), -136);

    // This record would end at 160 + 24 + 65400 + 8 = 65592, just past 65536, so the file grows by
    // a second granule.
    AppendPayload(file, Payload(65400, 2));
    EXPECT_EQ(fs::file_size(path), 131072u);

    ASSERT_TRUE(Load());
    AppendPayload(file, Payload(1, 3));
    EXPECT_THAT(ReadPayloads(path), ElementsAre(Payload(100, 1), Payload(65400, 2), Payload(1, 3)));
}

TEST_F(CacheFile, UnfinishedRecordsAndShortTailsAreWrittenOver) {
    WritePayloads(path, {Payload(100, 1)});
    ASSERT_TRUE(Load());
    std::ranges::fill(file.Begin(500), std::byte(9));
    file.Close();
    // Leaves 21 bytes after the record, fewer than a record header needs. Load accepts such a
    // tail, whereas it refuses the 64 bytes left in the damage test below.
    WriteAt<uint64_t>(path, kCommittedEnd, 160 + 21);

    ASSERT_TRUE(Load());
    AppendPayload(file, Payload(8, 2));
    EXPECT_THAT(ReadPayloads(path), ElementsAre(Payload(100, 1), Payload(8, 2)));
}

TEST_F(CacheFile, DamageIsRefusedWithoutGrowingTheFile) {
    // The second record starts here, after the first one's 136 bytes. In the cases, ~7ull is 2^64
    // - 8, so adding it to 160 wraps to 152; ~15ull wraps likewise once the 24 header bytes are
    // added.
    constexpr size_t kSecond = 160;
    const struct {
        const char* what;
        size_t offset;
        uint64_t value;
        bool inRecord;
    } cases[] = {
        {"file size", 0, 131072, false},
        {"committed end past the file", kCommittedEnd, 1ull << 40, false},
        {"committed end inside the header", kCommittedEnd, 8, false},
        {"committed end inside a record", kCommittedEnd, kSecond + 64, true},
        {"record size 0", kSecond, 0, true},
        {"record size that wraps", kSecond, ~7ull, true},
        {"payload size 0", kSecond + 8, 0, true},
        {"payload size that wraps", kSecond + 8, ~15ull, true},
        {"checksum", kSecond + 16, 1, true},
        {"payload", kSecond + 40, 1, true},
        {"trailer", kSecond + 128, 136, true},
    };
    for (const auto& damage : cases) {
        SCOPED_TRACE(damage.what);
        WritePayloads(path, {Payload(100, 1), Payload(100, 2)});
        WriteAt(path, damage.offset, damage.value);

        const CapturedLog log;
        EXPECT_FALSE(Load());
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(log.Contains("Rejected at 160"), damage.inRecord);
        EXPECT_EQ(fs::file_size(path), 65536u);
    }
}

// A process may die at any store of End. The record is committed by its last store, so whatever the process leaves,
// the next run reads every earlier record. The page of the part that End writes is made read-only, so that the process
// dies at that store.
TEST_F(CacheFile, ProcessThatDiesWhileEndingARecordLeavesTheEarlierOnes) {
    constexpr int kDiedAtTheStore = 3;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const struct {
        const char* what;
        size_t payloadSize;
        // For the checksum the offset wraps round, and adding it to the payload's address steps
        // back to the record header. Five pages of payload keep the trailer off the header's page.
        size_t (*offsetOfPart)(size_t payloadSize); // from the start of the payload
    } cases[] = {
        {"at the checksum", 100, [](size_t) { return size_t(0) - sizeof(VLMCacheFile::RecordHeader); }},
        {"at the trailer", 5 * page, [](size_t size) { return AlignUp<size_t>(size, 8); }},
    };
    for (const auto& death : cases) {
        SCOPED_TRACE(death.what);
        WritePayloads(path, {Payload(100, 1), Payload(3000, 2)});
        const ChildResult child = RunInChild([&] {
            std::signal(SIGSEGV, [](int) { _exit(kDiedAtTheStore); });
            ASSERT_TRUE(Load());
            const std::span<std::byte> payload = file.Begin(death.payloadSize);
            // Filled before the page is made read-only, since filling it afterwards could kill the
            // child before End runs.
            std::ranges::fill(payload, std::byte(3));
            const uintptr_t part = uintptr_t(payload.data()) + death.offsetOfPart(death.payloadSize);
            ASSERT_EQ(mprotect(reinterpret_cast<void*>(AlignDown<uintptr_t>(part, page)), page, PROT_READ), 0);
            file.End();
        });
        EXPECT_EQ(child.exitStatus, kDiedAtTheStore) << "End made no store to that page";

        ASSERT_TRUE(Load());
        AppendPayload(file, Payload(8, 4));
        file.Close();
        EXPECT_THAT(ReadPayloads(path), ElementsAre(Payload(100, 1), Payload(3000, 2), Payload(8, 4)));
    }
}

TEST_F(CacheFile, FileOfAnOddLengthIsExtendedBeforeItIsWritten) {
    WritePayloads(path, {Payload(100, 1)});
    fs::resize_file(path, 200);
    // The first header word has to match the shortened file, or Load refuses it. The 1-byte record
    // ends at 160 + 24 + 8 + 8 = 200, exactly the file's length, and the next one needs more.
    WriteAt<uint64_t>(path, 0, 200);

    ASSERT_TRUE(Load());
    AppendPayload(file, Payload(1, 2));
    AppendPayload(file, Payload(20000, 3));
    EXPECT_EQ(ReadPayloads(path).size(), 3u);
}

TEST_F(CacheFile, NoRoomDropsTheRecordAndKeepsTheEarlierOnes) {
    ASSERT_TRUE(file.Open(path));
    AppendPayload(file, Payload(100, 1));

    // With the signal ignored, growing past the limit fails with an error instead of killing the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &limit);

    // The record would end at 70192, which needs a second granule, and 131072 is over the limit of
    // 100000.
    EXPECT_TRUE(file.Begin(70000).empty());
    // One byte would still fit in the first granule, but after the failed growth the file takes no
    // more records.
    EXPECT_TRUE(file.Begin(1).empty());
    EXPECT_THAT(ReadPayloads(path), ElementsAre(Payload(100, 1)));
}

TEST_F(CacheFile, LinksAreNotFollowed) {
    std::ofstream(TestDirectory() / "precious") << "text";
    fs::create_symlink(TestDirectory() / "precious", path);
    EXPECT_FALSE(file.Open(path));
    // Still the 4 bytes of "text": the link's target was neither emptied nor given a 24-byte
    // header.
    EXPECT_EQ(fs::file_size(TestDirectory() / "precious"), 4u);
}

} // namespace
