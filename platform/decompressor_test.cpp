/*
 * Checks the decompressing reader against real streams, which gzip, zstd, xz and bzip2 data from
 * the formats' own libraries provide in memory. Generated text goes through Compressed into a fake
 * file system, OpenDecompressed wraps the opened file, and the bytes read back are compared with
 * the text. The parameterized tests repeat this for the four formats, with split reads, joined,
 * cut and damaged streams, and failing files. The tests of DecompressorSlots open files
 * themselves, since they must hand in the slots and control when a file is closed. The rest cover
 * signature detection and files that are not compressed.
 */
#include "platform/decompressor.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/fakes.h"

namespace subscount {
namespace {

// |plain| as one stream of |format|, made by the format's own library.
std::string Compressed(Compression format, const std::string& plain) {
  std::string out;
  switch (format) {
    case Compression::kGzip: {
      z_stream s{};
      // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its
      // own.
      EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, 16 + MAX_WBITS, 8,
                             Z_DEFAULT_STRATEGY),
                Z_OK);
      // The bound is asked for after deflateInit2, so it reflects these settings. The buffer must
      // hold the whole stream, because the single deflate call with Z_FINISH returns Z_STREAM_END
      // only when everything fitted.
      out.resize(deflateBound(&s, plain.size()) + 32);
      s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
      s.avail_in = static_cast<uInt>(plain.size());
      s.next_out = reinterpret_cast<Bytef*>(out.data());
      s.avail_out = static_cast<uInt>(out.size());
      EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
      out.resize(s.total_out);
      deflateEnd(&s);
      break;
    }
    case Compression::kZstd: {
      // With a checksum, as the zstd tool writes frames, so that a changed
      // byte is found.
      ZSTD_CCtx* context = ZSTD_createCCtx();
      ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
      out.resize(ZSTD_compressBound(plain.size()));
      // The result is either the compressed size or an error code in the same integer, so
      // ZSTD_isError has to tell them apart.
      const std::size_t n = ZSTD_compress2(context, out.data(), out.size(),
                                           plain.data(), plain.size());
      EXPECT_FALSE(ZSTD_isError(n));
      out.resize(n);
      ZSTD_freeCCtx(context);
      break;
    }
    case Compression::kXz: {
      out.resize(lzma_stream_buffer_bound(plain.size()));
      // The encoder writes from this position and moves it past its last byte, so afterwards it is
      // the stream's length.
      std::size_t pos = 0;
      EXPECT_EQ(
          lzma_easy_buffer_encode(
              6, LZMA_CHECK_CRC64, nullptr,
              reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
              reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()),
          LZMA_OK);
      out.resize(pos);
      break;
    }
    case Compression::kBzip2: {
      // Incompressible input may grow, and bzip2 has no bound function to ask, so room is added:
      // 5000 bytes of text get 5000 + 100 + 600 = 5700. The variable carries the capacity in and
      // the real length out.
      unsigned size =
          static_cast<unsigned>(plain.size() + plain.size() / 50 + 600);
      out.resize(size);
      EXPECT_EQ(BZ2_bzBuffToBuffCompress(
                    out.data(), &size, const_cast<char*>(plain.data()),
                    static_cast<unsigned>(plain.size()), 9, 0, 0),
                BZ_OK);
      out.resize(size);
      break;
    }
    case Compression::kNone:
      out = plain;
      break;
  }
  return out;
}

// After a failure, |bytes| still holds what the earlier, successful reads gave.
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
  // Declared before the file, so that the file system outlives the file opened from it.
  testing::FakeFileSystem fs;
  fs.AddFile("/f", content);
  // SIZE_MAX stands for no limit, here and for |fail_after|, so by default the fake file is left
  // as it was added.
  if (piece != SIZE_MAX)
    fs.LimitReadSize("/f", piece);
  if (fail_after != SIZE_MAX)
    fs.FailReadAfter("/f", fail_after);
  std::error_code error;
  std::unique_ptr<ReadableFile> file = fs.OpenRead("/f", error);
  EXPECT_NE(file, nullptr);
  ReadResult result;
  // Ownership of the raw file passes in, and the same pointer then holds the file to read from,
  // whether that decompresses or not.
  file = OpenDecompressed(std::move(file), result.compressed);
  std::string buffer(read_size, '\0');
  for (;;) {
    const std::size_t n =
        file->Read(buffer.data(), buffer.size(), result.error);
    // The error is looked at before the bytes are appended, so a failing read adds nothing to the
    // result. Without an error, 0 bytes mean the end.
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

// The parameters of the TEST_P tests. kNone is left out, as those tests expect a stream with a
// signature.
constexpr Compression kFormats[] = {Compression::kGzip, Compression::kZstd,
                                    Compression::kXz, Compression::kBzip2};

class DecompressorTest : public ::testing::TestWithParam<Compression> {};

// Gives each instance the format's name instead of an index. GoogleTest accepts only letters,
// digits and underscores here, and the names must differ.
std::string FormatName(const ::testing::TestParamInfo<Compression>& param) {
  return std::string(CompressionName(param.param));
}

INSTANTIATE_TEST_SUITE_P(Formats, DecompressorTest,
                         ::testing::ValuesIn(kFormats), FormatName);

TEST_P(DecompressorTest, YieldsTheDecompressedBytesInReadsOfAnySize) {
  const std::string plain = SampleText(20000);
  const std::string packed = Compressed(GetParam(), plain);
  // Stops the test early if the signature is not recognized, since the reads below rely on it.
  ASSERT_EQ(DetectCompression(packed), GetParam());
  // Reads of one byte leave output pending in the codec; pieces of one and
  // three bytes split the signature and every header.
  for (auto [read_size, piece] :
       {std::pair<std::size_t, std::size_t>{1, SIZE_MAX},
        {7, 3},
        {32768, 1},
        {1 << 20, SIZE_MAX}}) {
    // One-byte pieces cost a file read for each packed byte, so this combination is skipped for
    // large streams to keep the test short.
    if (piece == 1 && packed.size() > 200000)
      continue;
    const ReadResult result = ReadThrough(packed, read_size, piece);
    EXPECT_TRUE(result.compressed);
    EXPECT_FALSE(result.error) << result.error.message();
    // Sizes are compared first because a mismatch then prints two numbers. The contents are
    // compared inside EXPECT_TRUE, which keeps hundreds of kilobytes of text out of the failure
    // message.
    EXPECT_EQ(result.bytes.size(), plain.size()) << read_size << "/" << piece;
    EXPECT_TRUE(result.bytes == plain) << read_size << "/" << piece;
  }
}

TEST_P(DecompressorTest, ReadsEveryStreamOfAConcatenation) {
  const std::string a = SampleText(300);
  const std::string b = "second\nmember\n";
  // The empty stream in the middle yields no bytes, yet must not be taken for the end of the file:
  // the text of |b| still has to follow.
  const std::string packed = Compressed(GetParam(), a) +
                             Compressed(GetParam(), "") +
                             Compressed(GetParam(), b);
  const ReadResult result = ReadThrough(packed, 1000, 777);
  EXPECT_FALSE(result.error) << result.error.message();
  EXPECT_EQ(result.bytes, a + b);
}

TEST_P(DecompressorTest, AnEmptyStreamYieldsNothing) {
  const ReadResult result = ReadThrough(Compressed(GetParam(), ""));
  // The signature decides this flag, not the output: the file counts as compressed although
  // nothing comes out of it.
  EXPECT_TRUE(result.compressed);
  EXPECT_FALSE(result.error) << result.error.message();
  EXPECT_EQ(result.bytes, "");
}

TEST_P(DecompressorTest, ATruncatedStreamFailsWithTheReason) {
  const std::string packed = Compressed(GetParam(), SampleText(5000));
  // Cut inside the header, inside the data and just before the end.
  for (std::size_t keep :
       {std::size_t{kSignatureSize}, packed.size() / 2, packed.size() - 1}) {
    const ReadResult result = ReadThrough(packed.substr(0, keep), 4096);
    ASSERT_TRUE(result.error) << "kept " << keep << " of " << packed.size();
    EXPECT_EQ(&result.error.category(), &DecompressionCategory());
    // With a start position of 0, rfind can match only at the beginning, so this asks that the
    // message start with the format's name.
    EXPECT_EQ(result.error.message().rfind(CompressionName(GetParam()), 0), 0u)
        << result.error.message();
  }
  // With only the last byte gone, the exact truncation error is required; the cuts above need only
  // an error of the decompression category.
  const ReadResult result = ReadThrough(packed.substr(0, packed.size() - 1));
  EXPECT_EQ(result.error, TruncatedStream(GetParam()))
      << result.error.message();
}

TEST_P(DecompressorTest, ACorruptStreamFailsWithTheDecompressorsReason) {
  const std::string plain = SampleText(5000);
  std::string packed = Compressed(GetParam(), plain);
  // A changed byte in the middle of the data, and garbage after a whole
  // stream where the next would start.
  std::string flipped = packed;
  // The exclusive or with 0x55 flips four bits, so the byte differs whatever it was.
  flipped[flipped.size() / 2] =
      static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  const ReadResult corrupt = ReadThrough(flipped);
  ASSERT_TRUE(corrupt.error);
  EXPECT_EQ(&corrupt.error.category(), &DecompressionCategory());
  // Damage must be distinguishable from a file that merely ends too soon.
  EXPECT_NE(corrupt.error, TruncatedStream(GetParam()))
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
  const std::string packed = Compressed(GetParam(), plain);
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
    // The file is local to this lambda, so each call closes it on return and gives the only slot
    // back before the next call opens another.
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
  // Drops the corrupt file's error, so that it can neither end the next read loop nor be mistaken
  // for the next file's.
  error.clear();
  EXPECT_TRUE(read("/good", SIZE_MAX, error) == plain);
  EXPECT_FALSE(error) << error.message();
  // One read fills the 1000-byte buffer, and the file is then closed with most of its text unread.
  // The next line shows that nothing of this stream leaks into the following one.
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
  const Compression formats[] = {Compression::kGzip, Compression::kZstd,
                                 Compression::kXz, Compression::kBzip2};
  testing::FakeFileSystem fs;
  std::vector<std::string> plain;
  for (int i = 0; i < 4; ++i) {
    plain.push_back(SampleText(200 + 50 * static_cast<std::size_t>(i)));
    fs.AddFile("/f" + std::to_string(i), Compressed(formats[i], plain[i]));
  }
  DecompressorSlots slots(kSlots);
  // |holding| counts the files open now, |most| is the highest such count seen, and |wrong| counts
  // files that did not read back correctly.
  std::atomic<int> holding{0};
  std::atomic<int> most{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // |t| is copied because the loop changes it. The rest is captured by reference, which holds
    // because the threads are joined before those variables go.
    threads.emplace_back([&, t] {
      std::string buffer(700, '\0');
      for (int n = 0; n < kFilesEach; ++n) {
        // Neighbouring threads start on different formats, and each thread goes round all four
        // three times: thread 1 reads 1, 2, 3, 0 and so on.
        const int i = (t + n) % 4;
        std::error_code error;
        bool compressed = false;
        std::unique_ptr<ReadableFile> file = OpenDecompressed(
            fs.OpenRead("/f" + std::to_string(i), error), compressed, &slots);
        // The file holds its slot from here until it is gone.
        const int now = holding.fetch_add(1) + 1;
        // Raises |most| to |now| unless it is already as high. A failed exchange reloads |seen|,
        // so the loop also ends when another thread has stored a larger count.
        for (int seen = most.load();
             seen < now && !most.compare_exchange_weak(seen, now);) {
        }
        std::string bytes;
        for (std::size_t got;
             (got = file->Read(buffer.data(), buffer.size(), error)) > 0;) {
          bytes.append(buffer, 0, got);
          // Lets other threads run while this one holds a slot, which makes overlapping reads
          // likelier.
          std::this_thread::yield();
        }
        if (!compressed || error || bytes != plain[i])
          wrong.fetch_add(1);
        // Counted down before the file goes. In the other order, a waiting thread could take the
        // freed slot and count itself first, and |most| could reach 3 with only two slots held.
        holding.fetch_sub(1);
        file.reset();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(most.load(), static_cast<int>(kSlots));
  // Two at once is likely but depends on scheduling, so only one is demanded.
  EXPECT_GE(most.load(), 1);
}

TEST_P(DecompressorTest, AReadErrorOfTheFileIsTheReadsError) {
  const std::string packed = Compressed(GetParam(), SampleText(20000));
  // The file fails halfway through the packed bytes. The caller must see that EIO itself, not a
  // report of a truncated or corrupt stream.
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
  // A signature must be there whole: one byte missing or a wrong last byte gives kNone. For bzip2
  // the digit after "BZh" counts too, so 1 and 9 pass while 0 and x do not.
  const struct {
    std::string head;
    Compression want;
  } cases[] = {
      {"\x1f\x8b", Compression::kGzip},
      {"\x1f\x8b\x08\x00rest", Compression::kGzip},
      {std::string("\x28\xb5\x2f\xfd", 4), Compression::kZstd},
      {std::string("\xfd\x37\x7a\x58\x5a\x00", 6), Compression::kXz},
      {"BZh9", Compression::kBzip2},
      {"BZh1rest", Compression::kBzip2},
      {"", Compression::kNone},
      {"\x1f", Compression::kNone},
      {"\x28\xb5\x2f", Compression::kNone},
      {std::string("\xfd\x37\x7a\x58\x5a", 5), Compression::kNone},
      {std::string("\xfd\x37\x7a\x58\x5a\x01", 6), Compression::kNone},
      {"BZh", Compression::kNone},
      {"BZh0", Compression::kNone},
      {"BZhx", Compression::kNone},
      {"\x8b\x1f", Compression::kNone},
      {"plain text\n", Compression::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectCompression(c.head), c.want) << c.head;
  }
}

TEST(OpenDecompressedTest, APlainFileReadsAsItIsAfterTheLook) {
  // Shorter than any signature, as long as one, and longer.
  for (const std::string& content :
       {std::string(""), std::string("\x1f"), std::string("BZh"),
        std::string("abcdef"), SampleText(1000)}) {
    // With pieces of two bytes, looking for a six-byte signature such as xz's takes three reads.
    // The bytes consumed by that look must come out again first, in order.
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
  // Starts as true so that the check below proves the call sets it.
  bool compressed = true;
  std::unique_ptr<ReadableFile> file =
      OpenDecompressed(fs.OpenRead("/f", error), compressed);
  EXPECT_FALSE(compressed);
  EXPECT_EQ(file->size(), 10u);
  char buffer[4];
  // Offsets count from the start of the file, however much the look has already read: 4 bytes at 6
  // are the last four of ten.
  EXPECT_EQ(file->ReadAt(6, buffer, 4, error), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
}

TEST(OpenDecompressedTest, AFailedFirstReadFailsEveryRead) {
  // A limit of 0 makes the very first read fail, the one that looks for a signature.
  // OpenDecompressed is given no error to fill in, so the failure has to surface from Read.
  const ReadResult result = ReadThrough("some text\n", 4096, SIZE_MAX, 0);
  EXPECT_FALSE(result.compressed);
  EXPECT_EQ(result.error, std::error_code(EIO, std::system_category()));
}

}  // namespace
}  // namespace subscount
