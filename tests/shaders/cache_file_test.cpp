#include "files.h"
#include "support/captured_log.h"

#include <gmock/gmock.h>

#include <csignal>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using HeaderWords = std::array<uint64_t, 3>;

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
    EXPECT_THAT(ReadAt<HeaderWords>(path, 0), ElementsAre(65536, 160, 160));
    EXPECT_EQ(ReadAt<uint64_t>(path, 24), 136u);
    EXPECT_EQ(ReadAt<int64_t>(path, 152), -136);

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
    WriteAt<uint64_t>(path, kCommittedEnd, 160 + 21);

    ASSERT_TRUE(Load());
    AppendPayload(file, Payload(8, 2));
    EXPECT_THAT(ReadPayloads(path), ElementsAre(Payload(100, 1), Payload(8, 2)));
}

TEST_F(CacheFile, DamageIsRefusedWithoutGrowingTheFile) {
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

TEST_F(CacheFile, FileOfAnOddLengthIsExtendedBeforeItIsWritten) {
    WritePayloads(path, {Payload(100, 1)});
    fs::resize_file(path, 200);
    WriteAt<uint64_t>(path, 0, 200);

    ASSERT_TRUE(Load());
    AppendPayload(file, Payload(1, 2));
    AppendPayload(file, Payload(20000, 3));
    EXPECT_EQ(ReadPayloads(path).size(), 3u);
}

TEST_F(CacheFile, NoRoomDropsTheRecordAndKeepsTheEarlierOnes) {
    ASSERT_TRUE(file.Open(path));
    AppendPayload(file, Payload(100, 1));

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &limit);

    EXPECT_TRUE(file.Begin(70000).empty());
    EXPECT_TRUE(file.Begin(1).empty());
    EXPECT_THAT(ReadPayloads(path), ElementsAre(Payload(100, 1)));
}

TEST_F(CacheFile, LinksAreNotFollowed) {
    std::ofstream(TestDirectory() / "precious") << "text";
    fs::create_symlink(TestDirectory() / "precious", path);
    EXPECT_FALSE(file.Open(path));
    EXPECT_EQ(fs::file_size(TestDirectory() / "precious"), 4u);
}

} // namespace
