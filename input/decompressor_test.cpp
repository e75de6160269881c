#include "input/decompressor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "input/compression.h"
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

// Everything OpenDecompressed gives for |content|, read |read_size| bytes
// at a time from a file that hands out |piece| bytes a read.
ReadResult ReadThrough(const std::string& content, std::size_t read_size = 4096,
                       std::size_t piece = SIZE_MAX,
                       std::size_t fail_after = SIZE_MAX) {
  testing::FakeFileSystem fs;
  fs.AddFile("/f", content);
  if (piece != SIZE_MAX)
    fs.LimitReadSize("/f", piece);
  if (fail_after != SIZE_MAX)
    fs.FailReadAfter("/f", fail_after);
  std::error_code error;
  std::unique_ptr<ReadableFile> file = fs.OpenRead("/f", error);
  EXPECT_NE(file, nullptr);
  ReadResult result;
  file = OpenDecompressed(std::move(file), result.compressed);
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
    EXPECT_EQ(DetectCompression(compressor->compress("x\n", 0)), &format);
    EXPECT_EQ(DetectCompression(compressor->compress("x\n", 1)), &format);
  }
}

TEST_P(DecompressorTest, YieldsTheDecompressedBytesInReadsOfAnySize) {
  const std::string plain = SampleText(20000);
  const std::string packed = Compressed(GetParam()->name, plain);
  ASSERT_EQ(DetectCompression(packed), GetParam());
  // Reads of one byte leave output pending in the codec; pieces of one and
  // three bytes split the signature and every header.
  for (auto [read_size, piece] :
       {std::pair<std::size_t, std::size_t>{1, SIZE_MAX},
        {7, 3},
        {32768, 1},
        {1 << 20, SIZE_MAX}}) {
    if (piece == 1 && packed.size() > 200000)
      continue;
    const ReadResult result = ReadThrough(packed, read_size, piece);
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
  const ReadResult result = ReadThrough(packed, 1000, 777);
  EXPECT_FALSE(result.error) << result.error.message();
  EXPECT_EQ(result.bytes, a + b);
}

TEST_P(DecompressorTest, AnEmptyStreamYieldsNothing) {
  const ReadResult result = ReadThrough(Compressed(GetParam()->name, ""));
  EXPECT_TRUE(result.compressed);
  EXPECT_FALSE(result.error) << result.error.message();
  EXPECT_EQ(result.bytes, "");
}

TEST_P(DecompressorTest, ATruncatedStreamFailsWithTheReason) {
  const std::string packed = Compressed(GetParam()->name, SampleText(5000));
  // Cut inside the header, inside the data and just before the end.
  for (std::size_t keep :
       {std::size_t{kSignatureSize}, packed.size() / 2, packed.size() - 1}) {
    const ReadResult result = ReadThrough(packed.substr(0, keep), 4096);
    ASSERT_TRUE(result.error) << "kept " << keep << " of " << packed.size();
    EXPECT_EQ(&result.error.category(), &DecompressionCategory());
    EXPECT_EQ(result.error.message().rfind(GetParam()->name, 0), 0u)
        << result.error.message();
  }
  const ReadResult result = ReadThrough(packed.substr(0, packed.size() - 1));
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
  const ReadResult corrupt = ReadThrough(flipped);
  ASSERT_TRUE(corrupt.error);
  EXPECT_EQ(&corrupt.error.category(), &DecompressionCategory());
  EXPECT_NE(corrupt.error, TruncatedStream(*GetParam()))
      << corrupt.error.message();
  const ReadResult trailing = ReadThrough(packed + "not a stream\n");
  ASSERT_TRUE(trailing.error);
  EXPECT_EQ(&trailing.error.category(), &DecompressionCategory());
}

TEST_P(DecompressorTest, KeptDecompressorsServeTheFilesThatFollow) {
  // One slot: each file must give it back for the next to be opened, and
  // each reads well with the decompressor the last one left, also after a
  // corrupt stream and after one closed half read.
  DecompressorSlots slots(1);
  const std::string plain = SampleText(3000);
  const std::string packed = Compressed(GetParam()->name, plain);
  std::string flipped = packed;
  flipped[flipped.size() / 2] =
      static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  testing::FakeFileSystem fs;
  fs.AddFile("/good", packed);
  fs.AddFile("/bad", flipped);
  std::string buffer(1000, '\0');
  // Reads |path| through the slots, |reads| reads at most.
  auto read = [&](const std::string& path, std::size_t reads,
                  std::error_code& error) {
    bool compressed = false;
    std::unique_ptr<ReadableFile> file =
        OpenDecompressed(fs.OpenRead(path, error), compressed, &slots);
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
  EXPECT_TRUE(read("/good", SIZE_MAX, error) == plain);
  EXPECT_FALSE(error) << error.message();
  read("/bad", SIZE_MAX, error);
  EXPECT_TRUE(error);
  error.clear();
  EXPECT_TRUE(read("/good", SIZE_MAX, error) == plain);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(read("/good", 1, error).size(), buffer.size());
  EXPECT_TRUE(read("/good", SIZE_MAX, error) == plain);
  EXPECT_FALSE(error) << error.message();
}

// Threads that read files of every format at once through two slots hold
// no more than two at a time, wait for each other rather than fail, and
// each reads its file whole, also with a decompressor another thread left.
TEST(DecompressorSlotsTest, ThreadsAtOnceStayWithinTheSlotsAndReadWell) {
  constexpr unsigned kSlots = 2;
  constexpr int kThreads = 8;
  constexpr int kFilesEach = 12;
  const std::vector<const CompressionFormat*> formats = Formats();
  const int kFormats = static_cast<int>(formats.size());
  testing::FakeFileSystem fs;
  std::vector<std::string> plain;
  for (int i = 0; i < kFormats; ++i) {
    plain.push_back(SampleText(200 + 50 * static_cast<std::size_t>(i)));
    fs.AddFile("/f" + std::to_string(i),
               Compressed(formats[i]->name, plain[i]));
  }
  DecompressorSlots slots(kSlots);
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
        std::unique_ptr<ReadableFile> file = OpenDecompressed(
            fs.OpenRead("/f" + std::to_string(i), error), compressed, &slots);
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
  EXPECT_LE(most.load(), static_cast<int>(kSlots));
  EXPECT_GE(most.load(), 1);
}

TEST_P(DecompressorTest, AReadErrorOfTheFileIsTheReadsError) {
  const std::string packed = Compressed(GetParam()->name, SampleText(20000));
  const ReadResult result = ReadThrough(packed, 4096, 1000, packed.size() / 2);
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

TEST(DetectCompressionTest, KnowsTheSignaturesAndNothingShorter) {
  // The format's name, "" for a plain file.
  const struct {
    std::string head;
    std::string_view want;
  } cases[] = {
      {"\x1f\x8b", "gzip"},
      {"\x1f\x8b\x08\x00rest", "gzip"},
      {std::string("\x28\xb5\x2f\xfd", 4), "zstd"},
      {std::string("\xfd\x37\x7a\x58\x5a\x00", 6), "xz"},
      {"BZh9", "bzip2"},
      {"BZh1rest", "bzip2"},
      {"", ""},
      {"\x1f", ""},
      {"\x28\xb5\x2f", ""},
      {std::string("\xfd\x37\x7a\x58\x5a", 5), ""},
      {std::string("\xfd\x37\x7a\x58\x5a\x01", 6), ""},
      {"BZh", ""},
      {"BZh0", ""},
      {"BZhx", ""},
      {"\x8b\x1f", ""},
      {"plain text\n", ""},
  };
  for (const auto& c : cases) {
    const CompressionFormat* format = DetectCompression(c.head);
    EXPECT_EQ(format != nullptr ? format->name : "", c.want) << c.head;
  }
}

TEST(OpenDecompressedTest, APlainFileReadsAsItIsAfterTheLook) {
  // Shorter than any signature, as long as one, and longer.
  for (const std::string& content :
       {std::string(""), std::string("\x1f"), std::string("BZh"),
        std::string("abcdef"), SampleText(1000)}) {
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
      OpenDecompressed(fs.OpenRead("/f", error), compressed);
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

}  // namespace
}  // namespace subscount
