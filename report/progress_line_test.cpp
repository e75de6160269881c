#include "report/progress_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/fakes.h"
#include "report/console_writer.h"
#include "report/diagnostic_writer.h"
#include "text/codepage.h"

namespace subscount {
namespace {

using testing::CapturingOutput;
using testing::ManualClock;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMiB = 1 << 20;

TEST(FormatProgressTest, TableOfCounts) {
  const struct {
    ProgressCounts counts;
    std::string line;
  } cases[] = {
      // Nothing read yet: no rate, no time left.
      {{0, 20, 0, 0, 0}, "0/20 files, 0 B"},
      {{0, 20, 0, 12 * kMiB, kSecond}, "0/20 files, 0 B/12.0 MiB"},
      {{3, 20, 3 * kMiB / 2, 12 * kMiB, kSecond / 2},
       "3/20 files, 1.5 MiB/12.0 MiB, 3.0 MiB/s, 0:00:04 left"},
      // The total not known (yet): no time left.
      {{1, 2, 1000, 0, kSecond}, "1/2 files, 1000 B, 1000 B/s"},
      // Reads past the sizes (the ends of byte ranges) show the total.
      {{2, 2, 5000, 4096, kSecond},
       "2/2 files, 4.0 KiB/4.0 KiB, 4.0 KiB/s, 0:00:00 left"},
      {{7, 9, 3 * kMiB, 3 * kMiB + 7200 * kMiB, 3 * kSecond},
       "7/9 files, 3.0 MiB/7.0 GiB, 1.0 MiB/s, 2:00:00 left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatProgress(c.counts), c.line);
  }
}

TEST(ProgressLineTest, RedrawsAtMostTenTimesASecond) {
  CapturingOutput err(/*terminal=*/true);
  ManualClock clock;
  ProgressLine line(err, clock);
  line.AddFilesTotal(4);
  line.AddBytesTotal(4096);
  // All at one moment: one redraw.
  for (int i = 0; i < 5; ++i) line.Draw();
  EXPECT_EQ(err.writes().size(), 1u);
  EXPECT_EQ(err.bytes(), "\r\x1b[K0/4 files, 0 B/4.0 KiB");
  // Half an interval (and a nanosecond) apart, from the same moment as the
  // redraw (the clock moves after each reading): the calls at 2 and 4
  // halves redraw, those at 0, 1, 3 and 5 are too soon.
  clock.SetMonotonicStep(ProgressLine::kMinRedrawNanos / 2 + 1);
  for (int i = 0; i < 6; ++i) line.Draw();
  EXPECT_EQ(err.writes().size(), 3u);
  // An interval apart: every call redraws, with what was done meanwhile.
  clock.SetMonotonicStep(ProgressLine::kMinRedrawNanos);
  line.FileDone();
  line.BytesRead(1024);
  line.Draw();
  EXPECT_EQ(err.writes().size(), 4u);
  line.Draw();
  EXPECT_EQ(err.writes().size(), 5u);
  EXPECT_NE(err.bytes().rfind("\r\x1b[K1/4 files, 1.0 KiB/4.0 KiB, "),
            std::string::npos);
}

TEST(ProgressLineTest, OtherLinesGoOutWithTheLineTakenAway) {
  CapturingOutput terminal(/*terminal=*/true);
  ManualClock clock;
  clock.SetMonotonicStep(ProgressLine::kMinRedrawNanos);
  ProgressLine line(terminal, clock);
  ConsoleWriter console(terminal, Utf8CodePage());
  console.set_progress(&line);
  DiagnosticWriter errors(terminal);
  errors.set_progress(&line);

  // Not shown: nothing to take away.
  console.WriteLine(u"#1:a");
  EXPECT_EQ(terminal.bytes(), "#1:a\r\n");
  line.Draw();
  console.WriteLine(u"#2:b");
  errors.Write("subscount: c\n");
  // Taken away once; the next line finds it gone.
  EXPECT_EQ(terminal.bytes(),
            "#1:a\r\n\r\x1b[K0/0 files, 0 B\r\x1b[K#2:b\r\nsubscount: c\n");
  line.Draw();
  line.Finish();
  line.Draw();
  errors.Write("subscount: d\n");
  const std::string end = "\r\x1b[K0/0 files, 0 B\r\x1b[Ksubscount: d\n";
  ASSERT_GE(terminal.bytes().size(), end.size());
  EXPECT_EQ(terminal.bytes().substr(terminal.bytes().size() - end.size()), end);
}

}  // namespace
}  // namespace subscount
