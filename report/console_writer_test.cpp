#include "report/console_writer.h"

#include <gtest/gtest.h>

#include "platform/testing/fakes.h"
#include "report/errors.h"

namespace subscount {
namespace {

using testing::CapturingOutput;

TEST(ConsoleWriterTest, TerminalGetsEachLineWholeAtOnce) {
  CapturingOutput out(/*terminal=*/true);
  ConsoleWriter writer(out, Utf8CodePage());
  writer.WriteLine(u"a");
  writer.WriteLine(u"\u4e2d");
  EXPECT_EQ(out.bytes(), "a\r\n\xe4\xb8\xad\r\n");
  EXPECT_EQ(out.writes(), (std::vector<std::size_t>{3, 5}));
}

TEST(ConsoleWriterTest, TerminalAndFileAlikeGetTheWritersCodePage) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    CapturingOutput gbk_out(terminal);
    ConsoleWriter gbk(gbk_out, Cp936CodePage());
    gbk.WriteLine(u"\u4e2d");
    gbk.Flush();
    EXPECT_EQ(gbk_out.bytes(), "\xd6\xd0\r\n");
    CapturingOutput utf8_out(terminal);
    ConsoleWriter utf8(utf8_out, Utf8CodePage());
    utf8.WriteLine(u"\u4e2d");
    utf8.Flush();
    EXPECT_EQ(utf8_out.bytes(), "\xe4\xb8\xad\r\n");
  }
}

TEST(ConsoleWriterTest, FileOrPipeGetsItsBytesIn128ByteBlocks) {
  CapturingOutput out(/*terminal=*/false);
  ConsoleWriter writer(out, Cp936CodePage());
  std::u16string line(50, u'x');
  for (int i = 0; i < 6; ++i) writer.WriteLine(line);  // 6 * 52 = 312 bytes.
  EXPECT_EQ(out.writes(), (std::vector<std::size_t>{128, 128}));
  writer.Flush();
  EXPECT_EQ(out.writes(), (std::vector<std::size_t>{128, 128, 56}));
  writer.Flush();
  EXPECT_EQ(out.writes().size(), 3u);
  std::string expected;
  for (int i = 0; i < 6; ++i) expected += std::string(50, 'x') + "\r\n";
  EXPECT_EQ(out.bytes(), expected);
}

TEST(ConsoleWriterTest, FileOrPipeMayGetALargerBuffer) {
  CapturingOutput pipe(/*terminal=*/false, /*file_or_pipe=*/true);
  ConsoleWriter writer(pipe, Utf8CodePage(), 128, 1000);
  std::u16string line(50, u'x');
  for (int i = 0; i < 40; ++i) writer.WriteLine(line);  // 40 * 52 bytes.
  EXPECT_EQ(pipe.writes(), (std::vector<std::size_t>{1000, 1000}));
  writer.Flush();
  EXPECT_EQ(pipe.writes(), (std::vector<std::size_t>{1000, 1000, 80}));
  // Another kind of output keeps the small buffer.
  CapturingOutput device(/*terminal=*/false, /*file_or_pipe=*/false);
  ConsoleWriter small(device, Utf8CodePage(), 128, 1000);
  for (int i = 0; i < 3; ++i) small.WriteLine(line);
  EXPECT_EQ(device.writes(), std::vector<std::size_t>{128});
}

TEST(ConsoleWriterTest, EncodingIsFixedByTheFirstLine) {
  CapturingOutput out(/*terminal=*/false);
  ConsoleWriter writer(out, Utf8CodePage());
  EXPECT_FALSE(writer.is_open());
  writer.WriteLine(u"x");
  EXPECT_TRUE(writer.is_open());
  std::string encoded;
  writer.EncodeLine(u"\u00e9", encoded);
  EXPECT_EQ(encoded, "\xc3\xa9\r\n");
}

TEST(ConsoleWriterTest, AFailingWriteIsKeptAndEndsTheOutput) {
  // The first failure is the one kept, on a terminal and behind a buffer
  // alike; nothing is written after it, not even to an output that
  // recovers, so no reader sees a line after a gap.
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    CapturingOutput out(terminal);
    out.FailAfter(terminal ? 4 : 0, ENOSPC);
    ConsoleWriter writer(out, Utf8CodePage());
    EXPECT_FALSE(writer.write_error());
    writer.WriteLine(u"ab");
    writer.WriteLine(u"cd");
    writer.Flush();
    EXPECT_EQ(writer.write_error().value(), ENOSPC);
    out.FailAfter(SIZE_MAX, EPIPE);
    writer.WriteLine(u"next");
    writer.Flush();
    EXPECT_EQ(out.bytes(), terminal ? "ab\r\n" : "");
    EXPECT_EQ(writer.write_error().value(), ENOSPC);
  }
}

TEST(ConsoleWriterTest, AClosedPipeIsAReaderGoneAndOtherFailuresAreNot) {
  const struct {
    int error;
    bool reader_gone;
  } kCases[] = {{EPIPE, true}, {ENOSPC, false}, {EBADF, false}, {EIO, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    CapturingOutput out(/*terminal=*/true);
    out.FailAfter(0, c.error);
    ConsoleWriter writer(out, Utf8CodePage());
    writer.WriteLine(u"x");
    EXPECT_EQ(IsReaderGone(writer.write_error()), c.reader_gone);
  }
}

TEST(ConsoleWriterTest, BytesLeftInAnEmptyBufferAreToldOfOnce) {
  // One notice each time the buffer goes from empty to holding bytes: the
  // owner's timer then flushes them; a terminal's lines never wait.
  CapturingOutput pipe(/*terminal=*/false);
  ConsoleWriter writer(pipe, Utf8CodePage(), 8);
  int notices = 0;
  writer.OnBytesWaiting([&notices] { ++notices; });
  writer.WriteLine(u"a");  // 3 bytes wait.
  writer.WriteLine(u"b");
  EXPECT_EQ(notices, 1);
  writer.Flush();
  writer.WriteLine(u"c");
  EXPECT_EQ(notices, 2);
  writer.WriteLine(u"dddd");  // Fills the buffer: out, and 1 byte waits.
  EXPECT_EQ(pipe.bytes(), "a\r\nb\r\nc\r\ndddd\r");
  EXPECT_EQ(notices, 3);
  writer.WriteLine(u"eeeee");  // Fills it exactly: nothing waits.
  EXPECT_EQ(notices, 3);
  EXPECT_EQ(pipe.bytes(), "a\r\nb\r\nc\r\ndddd\r\neeeee\r\n");

  CapturingOutput terminal(/*terminal=*/true);
  ConsoleWriter direct(terminal, Utf8CodePage(), 8);
  direct.OnBytesWaiting([&notices] { ++notices; });
  direct.WriteLine(u"x");
  EXPECT_EQ(notices, 3);
  EXPECT_EQ(terminal.bytes(), "x\r\n");
}

TEST(ConsoleWriterTest, TheSignalHandlersFlushWritesWhatWaits) {
  CapturingOutput pipe(/*terminal=*/false);
  ConsoleWriter writer(pipe, Utf8CodePage(), 64);
  writer.WriteLine(u"waiting");
  EXPECT_EQ(pipe.bytes(), "");
  ConsoleWriter::FlushFromSignalHandler(&writer);
  EXPECT_EQ(pipe.bytes(), "waiting\r\n");
  // After a failed write nothing more goes out, from the handler neither.
  CapturingOutput full(/*terminal=*/false);
  full.FailAfter(0, ENOSPC);
  ConsoleWriter failed(full, Utf8CodePage(), 4);
  failed.WriteLine(u"abc");  // Fills the buffer; its write fails.
  failed.WriteLine(u"d");
  full.FailAfter(SIZE_MAX);
  ConsoleWriter::FlushFromSignalHandler(&failed);
  EXPECT_EQ(full.bytes(), "");
}

}  // namespace
}  // namespace subscount
