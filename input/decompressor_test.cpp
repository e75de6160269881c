#include "input/decompressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "input/compression.h"
#include "input/decompressor_codec.h"
#include "input/testing/compressors.h"
#include "platform/testing/fakes.h"

namespace subscount {
namespace {

using testing::Compressed;

struct ReadResult {
  bool compressed = false;
  std::string bytes;
  std::error_code error;
};

// A file name that |format| is taken by.
std::string PathOf(const CompressionFormat* format) {
  return "/f" + std::string(format->name_suffix);
}

// Everything OpenDecompressed gives for |content|, read |read_size| bytes
// at a time from a file named |path| that hands out |piece| bytes a read.
ReadResult ReadThrough(const std::string& content, std::size_t read_size = 4096,
                       std::size_t piece = SIZE_MAX,
                       std::size_t fail_after = SIZE_MAX,
                       const std::string& path = "/f") {
  testing::FakeFileSystem fs;
  fs.AddFile(path, content);
  if (piece != SIZE_MAX)
    fs.LimitReadSize(path, piece);
  if (fail_after != SIZE_MAX)
    fs.FailReadAfter(path, fail_after);
  std::error_code error;
  std::unique_ptr<ReadableFile> file = fs.OpenRead(path, error);
  EXPECT_NE(file, nullptr);
  ReadResult result;
  file = OpenDecompressed(std::move(file), path, result.compressed);
  std::string buffer(read_size, '\0');
  for (;;) {
    const std::size_t n =
        file->Read(buffer.data(), buffer.size(), result.error);
    if (result.error || n == 0)
      break;
    result.bytes.append(buffer, 0, n);
  }
  return result;
}

// Lines of varied length, and a last one without its break.
std::string SampleText(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    text.append(std::to_string(i * 7919)).append("\tfield\t");
    text.append(i % 13, 'x').push_back('\n');
  }
  text.append("last");
  return text;
}

// Every row of the table of formats.
std::vector<const CompressionFormat*> Formats() {
  std::vector<const CompressionFormat*> formats;
  for (const CompressionFormat& format : CompressionFormats())
    formats.push_back(&format);
  return formats;
}

class DecompressorTest
    : public ::testing::TestWithParam<const CompressionFormat*> {};

std::string FormatName(
    const ::testing::TestParamInfo<const CompressionFormat*>& param) {
  return std::string(param.param->name);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecompressorTest,
                         ::testing::ValuesIn(Formats()), FormatName);

TEST(CompressionFormatsTest, EveryFormatHasItsTestRows) {
  EXPECT_EQ(testing::Compressors().size(), CompressionFormats().size());
  for (const CompressionFormat& format : CompressionFormats()) {
    const testing::Compressor* compressor = testing::CompressorOf(format.name);
    ASSERT_NE(compressor, nullptr) << format.name;
    EXPECT_TRUE(format.has_signature(compressor->signature)) << format.name;
    EXPECT_LE(compressor->signature.size(), kSignatureSize);
    const std::string path = PathOf(&format);
    EXPECT_EQ(DetectCompression(compressor->compress("x\n", 0), path), &format);
    EXPECT_EQ(DetectCompression(compressor->compress("x\n", 1), path), &format);
  }
}

TEST_P(DecompressorTest, YieldsTheDecompressedBytesInReadsOfAnySize) {
  const std::string plain = SampleText(20000);
  const std::string packed = Compressed(GetParam()->name, plain);
  ASSERT_EQ(DetectCompression(packed, PathOf(GetParam())), GetParam());
  // Reads of one byte leave output pending in the codec; pieces of one and
  // three bytes split the signature and every header.
  for (auto [read_size, piece] :
       {std::pair<std::size_t, std::size_t>{1, SIZE_MAX},
        {7, 3},
        {32768, 1},
        {1 << 20, SIZE_MAX}}) {
    if (piece == 1 && packed.size() > 200000)
      continue;
    const ReadResult result =
        ReadThrough(packed, read_size, piece, SIZE_MAX, PathOf(GetParam()));
    EXPECT_TRUE(result.compressed);
    EXPECT_FALSE(result.error) << result.error.message();
    EXPECT_EQ(result.bytes.size(), plain.size()) << read_size << "/" << piece;
    EXPECT_TRUE(result.bytes == plain) << read_size << "/" << piece;
  }
}

TEST_P(DecompressorTest, ReadsEveryStreamOfAConcatenation) {
  const std::string a = SampleText(300);
  const std::string b = "second\nmember\n";
  const std::string packed = Compressed(GetParam()->name, a) +
                             Compressed(GetParam()->name, "") +
                             Compressed(GetParam()->name, b);
  const ReadResult result =
      ReadThrough(packed, 1000, 777, SIZE_MAX, PathOf(GetParam()));
  // A format of one stream a file fails at the second.
  if (GetParam()->one_stream) {
    EXPECT_TRUE(result.error);
    return;
  }
  EXPECT_FALSE(result.error) << result.error.message();
  EXPECT_TRUE(result.bytes == a + b);
}

TEST_P(DecompressorTest, AnEmptyStreamYieldsNothing) {
  const ReadResult result = ReadThrough(Compressed(GetParam()->name, ""), 4096,
                                        SIZE_MAX, SIZE_MAX, PathOf(GetParam()));
  EXPECT_TRUE(result.compressed);
  EXPECT_FALSE(result.error) << result.error.message();
  EXPECT_EQ(result.bytes, "");
}

TEST_P(DecompressorTest, ATruncatedStreamFailsWithTheReason) {
  const std::string packed = Compressed(GetParam()->name, SampleText(5000));
  // Cut inside the header, inside the data and just before the end.
  for (std::size_t keep :
       {std::size_t{kSignatureSize}, packed.size() / 2, packed.size() - 1}) {
    const ReadResult result = ReadThrough(
        packed.substr(0, keep), 4096, SIZE_MAX, SIZE_MAX, PathOf(GetParam()));
    ASSERT_TRUE(result.error) << "kept " << keep << " of " << packed.size();
    EXPECT_EQ(&result.error.category(), &DecompressionCategory());
    EXPECT_EQ(result.error.message().rfind(GetParam()->name, 0), 0u)
        << result.error.message();
  }
  const ReadResult result =
      ReadThrough(packed.substr(0, packed.size() - 1), 4096, SIZE_MAX, SIZE_MAX,
                  PathOf(GetParam()));
  EXPECT_EQ(result.error, TruncatedStream(*GetParam()))
      << result.error.message();
}

TEST_P(DecompressorTest, ACorruptStreamFailsWithTheDecompressorsReason) {
  const std::string plain = SampleText(5000);
  std::string packed = Compressed(GetParam()->name, plain);
  // A changed byte in the middle of the data, and garbage after a whole
  // stream where the next would start.
  std::string flipped = packed;
  flipped[flipped.size() / 2] =
      static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  const ReadResult corrupt =
      ReadThrough(flipped, 4096, SIZE_MAX, SIZE_MAX, PathOf(GetParam()));
  ASSERT_TRUE(corrupt.error);
  EXPECT_EQ(&corrupt.error.category(), &DecompressionCategory());
  EXPECT_NE(corrupt.error, TruncatedStream(*GetParam()))
      << corrupt.error.message();
  const ReadResult trailing = ReadThrough(
      packed + "not a stream\n", 4096, SIZE_MAX, SIZE_MAX, PathOf(GetParam()));
  ASSERT_TRUE(trailing.error);
  EXPECT_EQ(&trailing.error.category(), &DecompressionCategory());
}

TEST_P(DecompressorTest, KeptDecompressorsServeTheFilesThatFollow) {
  // A budget smaller than any window: each file runs alone and must give
  // its room back for the next to be opened, and each reads well with the
  // decompressor the last one left, also after a corrupt stream and after
  // one closed half read.
  DecompressorBudget budget(1);
  const std::string plain = SampleText(3000);
  const std::string packed = Compressed(GetParam()->name, plain);
  std::string flipped = packed;
  flipped[flipped.size() / 2] =
      static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  testing::FakeFileSystem fs;
  const std::string good = "/good" + std::string(GetParam()->name_suffix);
  const std::string bad = "/bad" + std::string(GetParam()->name_suffix);
  fs.AddFile(good, packed);
  fs.AddFile(bad, flipped);
  std::string buffer(1000, '\0');
  // Reads |path| through the budget, |reads| reads at most.
  auto read = [&](const std::string& path, std::size_t reads,
                  std::error_code& error) {
    bool compressed = false;
    std::unique_ptr<ReadableFile> file =
        OpenDecompressed(fs.OpenRead(path, error), path, compressed, &budget);
    EXPECT_TRUE(compressed);
    std::string bytes;
    for (std::size_t i = 0; i < reads; ++i) {
      const std::size_t n = file->Read(buffer.data(), buffer.size(), error);
      if (error || n == 0)
        break;
      bytes.append(buffer, 0, n);
    }
    return bytes;
  };
  std::error_code error;
  EXPECT_TRUE(read(good, SIZE_MAX, error) == plain);
  EXPECT_FALSE(error) << error.message();
  read(bad, SIZE_MAX, error);
  EXPECT_TRUE(error);
  error.clear();
  EXPECT_TRUE(read(good, SIZE_MAX, error) == plain);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(read(good, 1, error).size(), buffer.size());
  EXPECT_TRUE(read(good, SIZE_MAX, error) == plain);
  EXPECT_FALSE(error) << error.message();
  // The last decompressor is kept with its room.
  EXPECT_EQ(budget.held(), GetParam()->window_bytes(packed));
}

// Threads that read files of every format at once within a budget of a few
// windows hold no more than the budget, wait for each other rather than
// fail, and each reads its file whole, also with a decompressor another
// thread left.
TEST(DecompressorBudgetTest, ThreadsAtOnceStayWithinTheBudgetAndReadWell) {
  constexpr int kThreads = 8;
  constexpr int kFilesEach = 12;
  const std::vector<const CompressionFormat*> formats = Formats();
  const int kFormats = static_cast<int>(formats.size());
  testing::FakeFileSystem fs;
  std::vector<std::string> plain;
  for (int i = 0; i < kFormats; ++i) {
    plain.push_back(SampleText(200 + 50 * static_cast<std::size_t>(i)));
    fs.AddFile("/f" + std::to_string(i) + std::string(formats[i]->name_suffix),
               Compressed(formats[i]->name, plain[i]));
  }
  std::uint64_t widest = 0;
  for (int i = 0; i < kFormats; ++i)
    widest = std::max(widest, formats[i]->window_bytes(fs.Content(
                                  "/f" + std::to_string(i) +
                                  std::string(formats[i]->name_suffix))));
  const std::uint64_t kBudget = 2 * widest;
  DecompressorBudget budget(kBudget);
  std::atomic<int> holding{0};
  std::atomic<int> most{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string buffer(700, '\0');
      for (int n = 0; n < kFilesEach; ++n) {
        const int i = (t + n) % kFormats;
        std::error_code error;
        bool compressed = false;
        const std::string path =
            "/f" + std::to_string(i) + std::string(formats[i]->name_suffix);
        std::unique_ptr<ReadableFile> file = OpenDecompressed(
            fs.OpenRead(path, error), path, compressed, &budget);
        // The file holds its slot from here until it is gone.
        const int now = holding.fetch_add(1) + 1;
        for (int seen = most.load();
             seen < now && !most.compare_exchange_weak(seen, now);) {
        }
        std::string bytes;
        for (std::size_t got;
             (got = file->Read(buffer.data(), buffer.size(), error)) > 0;) {
          bytes.append(buffer, 0, got);
          std::this_thread::yield();
        }
        if (!compressed || error || bytes != plain[i])
          wrong.fetch_add(1);
        holding.fetch_sub(1);
        file.reset();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(most.load(), 1);
  EXPECT_LE(budget.peak(), kBudget);
  EXPECT_LE(budget.held(), kBudget);
}

// The room is counted exactly: what fits is taken at once, a kept
// decompressor is freed for a file that needs its room, one whose room is
// enough serves the next file of its format, and a window larger than the
// whole budget is taken when nothing else is held.
TEST(DecompressorBudgetTest, CountsTheRoomOfFilesAndKeptDecompressors) {
  const CompressionFormat& gzip = CompressionFormats()[0];
  const CompressionFormat& zstd = CompressionFormats()[1];
  const char* reason = nullptr;
  DecompressorBudget budget(100);
  std::uint64_t a = 40;
  std::uint64_t b = 60;
  EXPECT_EQ(budget.Take(gzip, a), nullptr);
  EXPECT_EQ(budget.Take(gzip, b), nullptr);
  EXPECT_EQ(budget.held(), 100u);
  EXPECT_EQ(budget.peak(), 100u);
  budget.Give(gzip, a, nullptr);
  budget.Give(gzip, b, gzip.make_codec(reason));
  EXPECT_EQ(budget.held(), 60u);  // Kept, with its room.
  // Enough room beside the kept one: it stays kept.
  std::uint64_t c = 30;
  EXPECT_EQ(budget.Take(zstd, c), nullptr);
  EXPECT_EQ(budget.held(), 90u);
  budget.Give(zstd, c, nullptr);
  // Too little beside it: it is freed.
  std::uint64_t d = 70;
  EXPECT_EQ(budget.Take(zstd, d), nullptr);
  EXPECT_EQ(budget.held(), 70u);
  budget.Give(zstd, d, zstd.make_codec(reason));
  // The kept zstd decompressor serves a smaller window with its room.
  std::uint64_t e = 50;
  EXPECT_NE(budget.Take(zstd, e), nullptr);
  EXPECT_EQ(e, 70u);
  EXPECT_EQ(budget.held(), 70u);
  budget.Give(zstd, e, nullptr);
  EXPECT_EQ(budget.held(), 0u);
  // Larger than the budget: alone.
  std::uint64_t huge = 500;
  EXPECT_EQ(budget.Take(gzip, huge), nullptr);
  EXPECT_EQ(budget.held(), 500u);
  EXPECT_EQ(budget.peak(), 500u);
  budget.Give(gzip, huge, nullptr);
  EXPECT_EQ(budget.held(), 0u);
}

// A file whose room is not there waits until another gives its room back,
// and then has it.
TEST(DecompressorBudgetTest, AFileWaitsForRoomAndThenTakesIt) {
  const CompressionFormat& gzip = CompressionFormats()[0];
  DecompressorBudget budget(100);
  std::uint64_t first = 60;
  budget.Take(gzip, first);
  std::atomic<bool> taken{false};
  std::thread second([&] {
    std::uint64_t bytes = 70;
    budget.Take(gzip, bytes);
    taken = true;
    budget.Give(gzip, bytes, nullptr);
  });
  // However long the thread runs, 60 and 70 do not fit in 100 together.
  EXPECT_LE(budget.peak(), 100u);
  budget.Give(gzip, first, nullptr);
  second.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(budget.held(), 0u);
  EXPECT_EQ(budget.peak(), 70u);
}

// A file that waited for room takes the decompressor, and its room, that
// the file it waited for left, rather than freeing it and making its own.
TEST(DecompressorBudgetTest, AWaitingFileTakesTheDecompressorLeftForIt) {
  const CompressionFormat& zstd = CompressionFormats()[1];
  const char* reason = nullptr;
  DecompressorBudget budget(100);
  std::uint64_t first = 60;
  budget.Take(zstd, first);
  bool reused = false;
  std::thread second([&] {
    std::uint64_t bytes = 60;
    reused = budget.Take(zstd, bytes) != nullptr;
    budget.Give(zstd, bytes, nullptr);
  });
  while (budget.waiting() == 0) std::this_thread::yield();
  budget.Give(zstd, first, zstd.make_codec(reason));
  second.join();
  EXPECT_TRUE(reused);
  EXPECT_EQ(budget.peak(), 60u);
  EXPECT_EQ(budget.held(), 0u);
}

// Each codec's room follows its stream's header: a larger window, more
// room.
TEST(DecompressorBudgetTest, TheRoomFollowsTheWindowTheHeaderStates) {
  const struct {
    std::string_view format;
    std::string small;
    std::string large;
  } cases[] = {
      // zstd: window descriptors 2^20 and 2^27.
      {"zstd", std::string("\x28\xb5\x2f\xfd\x00\x50", 6),
       std::string("\x28\xb5\x2f\xfd\x00\x88", 6)},
      // xz: a block of LZMA2 with a dictionary of 1 MiB (props 16), 64 MiB
      // (props 28).
      {"xz",
       std::string("\xfd\x37\x7a\x58\x5a\x00\x00\x04\xe6\xd6\xb4\x46"
                   "\x02\x00\x21\x01\x10\x00\x00\x00",
                   20),
       std::string("\xfd\x37\x7a\x58\x5a\x00\x00\x04\xe6\xd6\xb4\x46"
                   "\x02\x00\x21\x01\x1c\x00\x00\x00",
                   20)},
      {"bzip2", "BZh1\x31\x41\x59\x26\x53\x59", "BZh9\x31\x41\x59\x26\x53\x59"},
      {"lz4", "\x04\x22\x4d\x18\x64\x40", "\x04\x22\x4d\x18\x64\x70"},
      {"lzma", std::string("\x5d\x00\x00\x10\x00", 5),
       std::string("\x5d\x00\x00\x00\x04", 5)},
  };
  for (const auto& c : cases) {
    const CompressionFormat* format = nullptr;
    for (const CompressionFormat& row : CompressionFormats()) {
      if (row.name == c.format)
        format = &row;
    }
    ASSERT_NE(format, nullptr) << c.format;
    const std::uint64_t small = format->window_bytes(c.small);
    const std::uint64_t large = format->window_bytes(c.large);
    EXPECT_LT(small, large) << c.format;
    EXPECT_GE(large, std::uint64_t{1} << 20) << c.format;
  }
  // zstd --long=27 needs its 128 MiB: more than half of the default budget.
  EXPECT_GE(CompressionFormats()[1].window_bytes(
                std::string("\x28\xb5\x2f\xfd\x00\x88", 6)),
            std::uint64_t{128} << 20);
}

TEST_P(DecompressorTest, AReadErrorOfTheFileIsTheReadsError) {
  const std::string packed = Compressed(GetParam()->name, SampleText(20000));
  const ReadResult result =
      ReadThrough(packed, 4096, 1000, packed.size() / 2, PathOf(GetParam()));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error, std::error_code(EIO, std::system_category()));
}

TEST(ZstdDecompressorTest, AFrameShorterThanItsHeaderSaysFailsInAnyPieces) {
  // One frame whose header states 112 bytes of content, then a last block
  // of none and the checksum of nothing.
  const std::string frame(
      "\x28\xb5\x2f\xfd\x24\x70\x01\x00\x00\x99\xe9\xd8\x51", 13);
  for (std::size_t piece : {std::size_t{1}, std::size_t{6}, SIZE_MAX}) {
    const ReadResult result = ReadThrough(frame, 4096, piece);
    EXPECT_TRUE(result.error) << piece;
    EXPECT_EQ(result.bytes, "");
  }
}

TEST(DetectCompressionTest, TakesASignatureOnlyWithTheBytesThatFollowIt) {
  // The format's name, "" for a plain file; the file is named |name|.
  const struct {
    std::string head;
    std::string_view want;
    std::string_view name = "/d/f";
  } cases[] = {
      {std::string("\x1f\x8b\x08\x00rest", 8), "gzip"},
      {"\x1f\x8b\x08\x1f", "gzip"},
      {"\x1f\x8b", ""},
      {"\x1f\x8b\x08", ""},
      {"\x1f\x8b\x07\x00", ""},  // Not deflate.
      {"\x1f\x8b\x08\x20", ""},  // A reserved flag.
      {std::string("\x28\xb5\x2f\xfd\x24", 5), "zstd"},
      {std::string("\x28\xb5\x2f\xfd", 4), ""},
      {std::string("\x28\xb5\x2f\xfd\x28", 5), ""},  // The reserved bit.
      {std::string("\xfd\x37\x7a\x58\x5a\x00\x00\x04", 8), "xz"},
      {std::string("\xfd\x37\x7a\x58\x5a\x00", 6), ""},
      {std::string("\xfd\x37\x7a\x58\x5a\x00\x01\x04", 8), ""},
      {std::string("\xfd\x37\x7a\x58\x5a\x00\x00\x14", 8), ""},
      {std::string("\xfd\x37\x7a\x58\x5a\x01\x00\x04", 8), ""},
      {"BZh9\x31\x41\x59\x26\x53\x59", "bzip2"},
      {"BZh1\x17\x72\x45\x38\x50\x90", "bzip2"},
      {"BZh9", ""},
      {"BZh5 is a line of text\n", ""},
      {"BZh0\x31\x41\x59\x26\x53\x59", ""},
      {"BZh9\x31\x41\x59\x26\x53\x58", ""},
      {"\x04\x22\x4d\x18\x64\x40", "lz4"},
      {"\x04\x22\x4d\x18\x6c\x70", "lz4"},
      {"\x04\x22\x4d\x18\x64", ""},
      {"\x04\x22\x4d\x18\x24\x40", ""},  // Version 00.
      {"\x04\x22\x4d\x18\x66\x40", ""},  // The reserved flag.
      {"\x04\x22\x4d\x18\x64\x30", ""},  // Blocks of size code 3.
      {"\x04\x22\x4d\x18\x64\x41", ""},  // A reserved descriptor bit.
      {std::string("\x5d\x00\x00\x80\x00", 5), "lzma", "/d/f.lzma"},
      {std::string("\x5d\x00\x00\x60\x00", 5), "lzma", "f.lzma"},
      {std::string("\x00\x01\x00\x00\x00", 5), "lzma", "f.lzma"},
      {std::string("\xe0\x00\x00\x80\x00", 5), "lzma", "f.lzma"},
      {std::string("\x5d\x00\x00\x80\x00", 5), ""},  // Not named .lzma.
      {std::string("\x5d\x00\x00\x80\x00", 5), "", "/d/f.lzma.txt"},
      {std::string("\x5d\x00\x00\x80", 4), "", "f.lzma"},
      {std::string("\xe1\x00\x00\x80\x00", 5), "", "f.lzma"},  // Properties.
      {std::string("\x5d\x00\x00\x50\x00", 5), "", "f.lzma"},  // Dictionary.
      {std::string("\x5d\x00\x00\x00\x00", 5), "", "f.lzma"},
      {std::string("\x5d\x00\x00\xe0\x00", 5), "", "f.lzma"},
      {"", ""},
      {"\x8b\x1f", ""},
      {"plain text\n", ""},
      {"plain text\n", "", "f.lzma"},
  };
  for (const auto& c : cases) {
    const CompressionFormat* format = DetectCompression(c.head, c.name);
    EXPECT_EQ(format != nullptr ? format->name : "", c.want)
        << ::testing::PrintToString(c.head) << " " << c.name;
  }
}

// gzip(1) reads past zero bytes after the last member; anything else
// there, a zlib stream among them, is no member and fails the file.
TEST(GzipDecompressorTest, TakesZeroPaddingAndNothingElseAfterTheMembers) {
  const CompressionFormat* gzip =
      DetectCompression(std::string("\x1f\x8b\x08\x00", 4));
  ASSERT_NE(gzip, nullptr);
  const std::string plain = SampleText(400);
  const std::string member = Compressed(gzip->name, plain);
  const std::string zeros(1000, '\0');
  const std::string zlib = testing::ZlibStream(plain);
  ASSERT_FALSE(zlib.empty());
  const struct {
    std::string packed;
    std::string want;  // The bytes read, or "!" for a failure.
  } cases[] = {
      {member + std::string(1, '\0'), plain},
      {member + zeros, plain},
      {member + member + zeros.substr(0, 7), plain + plain},
      {member + zlib, "!"},
      {member + zeros.substr(0, 8) + "x", "!"},
      {member + zeros.substr(0, 3) + member, "!"},
      {member + "\x1f", "!"},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, SIZE_MAX}) {
      if (piece == 1 && c.packed.size() > 5000)
        continue;
      const ReadResult result = ReadThrough(c.packed, 4096, piece);
      EXPECT_TRUE(result.compressed);
      if (c.want == "!") {
        EXPECT_TRUE(result.error) << c.packed.size() << "/" << piece;
        EXPECT_EQ(&result.error.category(), &DecompressionCategory());
      } else {
        EXPECT_FALSE(result.error) << result.error.message();
        EXPECT_TRUE(result.bytes == c.want) << c.packed.size() << "/" << piece;
      }
    }
  }
}

// xz(1) takes stream padding (zero bytes, four at a time) between and
// after the streams.
TEST(XzDecompressorTest, TakesStreamPaddingInFoursBetweenAndAfterStreams) {
  const CompressionFormat* xz =
      DetectCompression(std::string("\xfd\x37\x7a\x58\x5a\x00\x00\x01", 8));
  ASSERT_NE(xz, nullptr);
  const std::string a = SampleText(300);
  const std::string b = "second\nstream\n";
  const std::string sa = Compressed(xz->name, a);
  const std::string sb = Compressed(xz->name, b);
  const std::string zeros(12, '\0');
  const struct {
    std::string packed;
    std::string want;  // The bytes read, or "!" for a failure.
  } cases[] = {
      {sa + zeros.substr(0, 4), a},
      {sa + zeros + sb, a + b},
      {sa + zeros.substr(0, 8) + sb + zeros.substr(0, 4), a + b},
      {sa + zeros.substr(0, 3), "!"},
      {sa + zeros.substr(0, 6) + sb, "!"},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{3}, SIZE_MAX}) {
      const ReadResult result = ReadThrough(c.packed, 4096, piece);
      EXPECT_TRUE(result.compressed);
      if (c.want == "!") {
        EXPECT_TRUE(result.error) << c.packed.size() << "/" << piece;
      } else {
        EXPECT_FALSE(result.error) << result.error.message();
        EXPECT_TRUE(result.bytes == c.want) << c.packed.size() << "/" << piece;
      }
    }
  }
}

// A legacy .lzma file is one stream, as xz(1) reads it.
TEST(LzmaDecompressorTest, AFileIsOneStream) {
  const CompressionFormat* lzma =
      DetectCompression(std::string("\x5d\x00\x00\x80\x00", 5), "f.lzma");
  ASSERT_NE(lzma, nullptr);
  const std::string plain = SampleText(300);
  const std::string stream = Compressed(lzma->name, plain);
  const ReadResult one =
      ReadThrough(stream, 4096, SIZE_MAX, SIZE_MAX, "/f.lzma");
  EXPECT_FALSE(one.error) << one.error.message();
  EXPECT_TRUE(one.bytes == plain);
  const ReadResult two =
      ReadThrough(stream + stream, 4096, SIZE_MAX, SIZE_MAX, "/f.lzma");
  EXPECT_TRUE(two.error);
  // Named otherwise, the same bytes are a plain file.
  const ReadResult plain_file =
      ReadThrough(stream, 4096, SIZE_MAX, SIZE_MAX, "/f.txt");
  EXPECT_FALSE(plain_file.compressed);
  EXPECT_TRUE(plain_file.bytes == stream);
}

TEST(OpenDecompressedTest, APlainFileReadsAsItIsAfterTheLook) {
  // Shorter than any signature, as long as one, and longer.
  for (const std::string& content :
       {std::string(""), std::string("\x1f"), std::string("BZh"),
        std::string("abcdef"), std::string("BZh5 looks like bzip2\n"),
        std::string("\x1f\x8b\x07 not deflate\n"), SampleText(1000)}) {
    const ReadResult result = ReadThrough(content, 5, 2);
    EXPECT_FALSE(result.compressed);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.bytes, content);
  }
}

TEST(OpenDecompressedTest, APlainFileKeepsItsSizeAndReadAt) {
  testing::FakeFileSystem fs;
  fs.AddFile("/f", "0123456789");
  std::error_code error;
  bool compressed = true;
  std::unique_ptr<ReadableFile> file =
      OpenDecompressed(fs.OpenRead("/f", error), "/f", compressed);
  EXPECT_FALSE(compressed);
  EXPECT_EQ(file->size(), 10u);
  char buffer[4];
  EXPECT_EQ(file->ReadAt(6, buffer, 4, error), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
}

TEST(OpenDecompressedTest, AFailedFirstReadFailsEveryRead) {
  const ReadResult result = ReadThrough("some text\n", 4096, SIZE_MAX, 0);
  EXPECT_FALSE(result.compressed);
  EXPECT_EQ(result.error, std::error_code(EIO, std::system_category()));
}

#if SUBSCOUNT_GZIP_ISAL
// The gzip row with |make_codec| as its codec.
CompressionFormat GzipWith(
    std::unique_ptr<codec::StreamCodec> (*make_codec)(const char*& reason)) {
  CompressionFormat format = CompressionFormats()[0];
  format.make_codec = make_codec;
  return format;
}

// Everything |format| gives for |content|, from a file that hands out
// |piece| bytes a read.
ReadResult ReadAs(const CompressionFormat& format, const std::string& content,
                  std::size_t piece) {
  testing::FakeFileSystem fs;
  fs.AddFile("/f", content);
  if (piece != SIZE_MAX)
    fs.LimitReadSize("/f", piece);
  std::error_code error;
  std::unique_ptr<ReadableFile> file =
      Decompressing(fs.OpenRead("/f", error), format, "");
  ReadResult result;
  result.compressed = true;
  std::string buffer(4096, '\0');
  for (;;) {
    const std::size_t n =
        file->Read(buffer.data(), buffer.size(), result.error);
    if (result.error || n == 0)
      break;
    result.bytes.append(buffer, 0, n);
  }
  return result;
}

// ISA-L's codec reads what zlib's reads, and fails where zlib's fails with
// the same reason: in the header's fields, in the trailer, after the last
// member, wherever the input is cut and wherever a byte of the deflate
// data is changed (where the file is read again through zlib for it).
TEST(GzipDecompressorTest, IsalReadsAndFailsAsZlibDoes) {
  static const CompressionFormat isal = GzipWith(codec::MakeIsalGzipCodec);
  static const CompressionFormat zlib = [] {
    CompressionFormat format = GzipWith(codec::MakeZlibGzipCodec);
    format.make_reason_codec = nullptr;
    return format;
  }();
  const std::string plain = SampleText(3000);
  const std::string member = Compressed("gzip", plain);
  const std::string fields = testing::GzipMemberWithAllFields(plain);
  const std::string empty = Compressed("gzip", "");
  // A member whose |at|th byte has |mask| flipped.
  auto flip = [](std::string packed, std::size_t at, char mask) {
    packed[at] = static_cast<char>(packed[at] ^ mask);
    return packed;
  };
  std::vector<std::string> same_reason = {
      member,
      member + empty + member + empty,
      empty,
      fields + member,
      member + std::string(9, '\0'),
      member + std::string(3, '\0') + "x",
      member + "garbage\n",
      member + testing::ZlibStream(plain),
      member + "\x1f",
      member + "\x1f\x8b",
      member + std::string("\x1f\x8b\x07\x00", 4),
      member + std::string("\x1f\x8b\x08\x20", 4),
      member + std::string("\x1f\x8b\x08\x00\x00", 5),
      flip(member, member.size() - 8, 1),  // The CRC.
      flip(member, member.size() - 1, 1),  // The length.
      flip(member, member.size() - 5, 1),  // The CRC's last byte.
  };
  // Each byte of the header with its fields (the header's CRC among them),
  // and of the trailers, flipped; and the input cut after each.
  // The same deflate data follows both headers.
  const std::size_t header = fields.size() - member.size() + 10;
  ASSERT_EQ(fields.substr(header), member.substr(10));
  for (std::size_t at = 0; at < header; ++at) {
    same_reason.push_back(member + flip(fields, at, 0x21));
    same_reason.push_back(member + fields.substr(0, at));
  }
  for (std::size_t at = member.size() - 8; at < member.size(); ++at) {
    same_reason.push_back(flip(member, at, 0x40));
    same_reason.push_back(member.substr(0, at));
  }
  // Cuts through the first block's header (where zlib may see a fault in
  // the bits it has while ISA-L waits for more), then through the data.
  for (std::size_t at = 10; at < 80; ++at)
    same_reason.push_back(member.substr(0, at));
  for (std::size_t at = 80; at < member.size(); at += 97)
    same_reason.push_back(member.substr(0, at));
  for (const std::string& packed : same_reason) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
      if (piece == 1 && packed.size() > 3000)
        continue;
      const ReadResult want = ReadAs(zlib, packed, piece);
      const ReadResult got = ReadAs(isal, packed, piece);
      EXPECT_EQ(got.error.message(), want.error.message())
          << packed.size() << " bytes, pieces of " << piece;
      EXPECT_TRUE(got.bytes == want.bytes)
          << packed.size() << " bytes, pieces of " << piece;
    }
  }
  for (std::size_t at = 10; at < member.size() - 8; at += 13) {
    for (char mask : {'\x01', '\x10', '\x5a'}) {
      const std::string packed = flip(member, at, mask);
      const ReadResult want = ReadAs(zlib, packed, SIZE_MAX);
      const ReadResult got = ReadAs(isal, packed, SIZE_MAX);
      EXPECT_EQ(got.error.message(), want.error.message())
          << "byte " << at << " ^ " << int{mask};
      if (!want.error) {
        EXPECT_TRUE(got.bytes == want.bytes) << "byte " << at;
      }
    }
  }
}
#endif

}  // namespace
}  // namespace subscount
