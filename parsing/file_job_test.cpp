#include "parsing/file_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <latch>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "parsing/testing/job_harness.h"
#include "platform/testing/fakes.h"
#include "platform/testing/sanitizers.h"
#include "report/errors.h"
#include "report/messages.h"
#include "report/testing/console_lines.h"
#include "text/cp936.h"
#include "text/testing/printable.h"
#include "text/wide_text.h"

namespace subscount {

void PrintTo(const JobResult& result, std::ostream* out) {
  if (result.failed())
    *out << "failed";
  else
    *out << result.records() << " records";
}

namespace {

using testing::CapturingOutput;
using testing::FakeFileSystem;
using testing::FinishLine;
using testing::JobHarness;
using testing::Printable;
using testing::StartLine;
using testing::Text;

using Results = std::vector<JobResult>;
const JobResult kFailed = JobResult::Failed();
JobResult Counted(std::int64_t records) { return JobResult::Counted(records); }

TEST(FileJobTest, CountsEveryLineAndReportsStartAndFinish) {
  JobHarness h;
  h.fs.AddFile("/in/a.txt", "a\tb\r\nc\rd\n\ne");
  Results counts = h.Run({"/in/a.txt"});
  EXPECT_EQ(counts, Results{Counted(5)});
  EXPECT_TRUE(h.failures.empty());
  EXPECT_EQ(h.out.bytes(), StartLine(1, "a.txt") + FinishLine(1, 5));
}

TEST(FileJobTest, EmptyFileHasNoRecords) {
  JobHarness h;
  h.fs.AddFile("/in/empty", "");
  EXPECT_EQ(h.Run({"/in/empty"}), Results{Counted(0)});
  EXPECT_EQ(h.out.bytes(), StartLine(1, "empty") + FinishLine(1, 0));
}

TEST(FileJobTest, FileThatCannotBeOpenedGivesTheFailureLine) {
  JobHarness h;
  h.fs.AddFile("/in/locked", "x\n");
  h.fs.FailOpen("/in/locked", EACCES);
  EXPECT_EQ(h.Run({"/in/locked"}), Results{kFailed});
  EXPECT_TRUE(h.failures.empty());
  EXPECT_EQ(h.out.bytes(),
            StartLine(1, "locked") +
                "#1:Cannot open file \"/in/locked\". Permission denied\r\n");
}

// A listed file that the open finds to be a device, FIFO or socket (put in
// its place after the listing) is the file's failure, never read.
TEST(FileJobTest, FileThatIsNoLongerRegularGivesTheFailureLine) {
  JobHarness h;
  h.fs.AddFile("/in/swapped", "x\n");
  h.fs.FailOpen("/in/swapped", kNotRegularFile);
  EXPECT_EQ(h.Run({"/in/swapped"}), Results{kFailed});
  EXPECT_EQ(h.out.bytes(),
            StartLine(1, "swapped") +
                "#1:Cannot open file \"/in/swapped\". Not a regular file\r\n");
}

TEST(FileJobTest, RelativePathIsShownAbsoluteInTheFailure) {
  JobHarness h;
  EXPECT_EQ(h.Run({"in/../gone.txt"}), Results{kFailed});
  EXPECT_NE(h.out.bytes().find("#1:Cannot open file \"/cwd/gone.txt\". No "
                               "such file or directory\r\n"),
            std::string::npos);
}

TEST(FileJobTest, FailingReadFailsTheJobInsteadOfLosingRecords) {
  for (std::uint64_t ranges : {0u, 3u}) {
    SCOPED_TRACE(ranges);
    JobHarness h;
    h.parallel_min_size = ranges;
    h.parallel_range_size = ranges;
    h.fs.AddFile("/in/a", "1\n2\n3\n4\n");
    h.fs.FailReadAfter("/in/a", 4);
    EXPECT_EQ(h.Run({"/in/a"}), Results{kFailed});
    EXPECT_EQ(h.out.bytes(), StartLine(1, "a") +
                                 "#1:Cannot read file \"/in/a\". "
                                 "Input/output error\r\n");
  }
}

void FailOnBad(const MultiByteView& record, const SeparatorIndex*,
               MultiByteList&) {
  if (record.bytes.find("bad") != std::string_view::npos) {
    throw std::runtime_error("boom");
  }
}

TEST(FileJobTest, FailingRecordStepGivesAnErrorLineAndTheJobGoesOn) {
  JobHarness h;
  h.fs.AddFile("/in/a", "ok\nbad one\nok\n");
  EXPECT_EQ(h.Run({"/in/a"}, &FailOnBad), Results{Counted(3)});
  EXPECT_EQ(h.out.bytes(),
            StartLine(1, "a") + "#1:boom:bad one\r\n" + FinishLine(1, 3));
}

void OutOfMemory(const MultiByteView&, const SeparatorIndex*, MultiByteList&) {
  throw std::bad_alloc();
}

TEST(FileJobTest, OutOfMemoryInTheRecordStepIsReportedByName) {
  JobHarness h;
  h.fs.AddFile("/in/a", "r\n");
  EXPECT_EQ(h.Run({"/in/a"}, &OutOfMemory), Results{Counted(1)});
  EXPECT_NE(h.out.bytes().find("#1:Out of memory:r\r\n"), std::string::npos);
}

// A worker's scratch is made by its first job; a job that cannot have it
// fails with its own line, and its task still completes.
TEST(FileJobTest, ScratchThatCannotBeMadeFailsTheJobNotTheTask) {
  if (testing::kSanitizedAllocator)
    GTEST_SKIP() << "a sanitizer's operator new aborts instead of throwing";
  JobHarness h;
  h.chunk_size = std::size_t{1} << 60;  // No buffer of that size is had.
  h.fs.AddFile("/in/a", "r\n");
  EXPECT_EQ(h.Run({"/in/a"}), Results{kFailed});
  EXPECT_TRUE(h.failures.empty());
  EXPECT_EQ(h.out.bytes(), "#1:Out of memory\r\n");
}

TEST(FileJobTest, OutputThatFailsLeavesTheCountAndTheTaskWhole) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    JobHarness h(terminal);
    h.out.FailAfter(0, EPIPE);
    h.fs.AddFile("/in/a", "x\n");
    // Nothing can be written, and the job counts its file all the same:
    // what the run does about the output is the run's to decide.
    EXPECT_EQ(h.Run({"/in/a"}), Results{Counted(1)});
    EXPECT_TRUE(h.failures.empty());
    EXPECT_EQ(h.out.bytes(), "");
  }
}

// What the console showed when the running case's first record was
// counted.
struct FirstRecordProbe {
  const CapturingOutput* out = nullptr;
  Lock* lock = nullptr;
  std::once_flag once;
  std::string shown;
};
FirstRecordProbe* first_record_probe = nullptr;

void NoteOutputAtFirstRecord(const MultiByteView&, const SeparatorIndex*,
                             MultiByteList&) {
  FirstRecordProbe& probe = *first_record_probe;
  std::call_once(probe.once, [&probe] {
    std::scoped_lock hold(*probe.lock);
    probe.shown = probe.out->bytes();
  });
}

TEST(FileJobTest, ShortFileStartLineWaitsForTheFinishLine) {
  struct Case {
    const char* name;
    std::uint64_t short_file_size;
    std::uint64_t parallel_min_size;
    bool start_before_first_record;
  };
  // The file holds 12 bytes.
  for (const Case& c :
       {Case{"short", 12, 0, false}, Case{"longer than short", 11, 0, true},
        Case{"short but in ranges", 64, 1, true}}) {
    SCOPED_TRACE(c.name);
    JobHarness h(/*terminal=*/true);
    h.short_file_size = c.short_file_size;
    h.parallel_min_size = c.parallel_min_size;
    h.parallel_range_size = c.parallel_min_size == 0 ? 0 : 4;
    h.fs.AddFile("/in/a", "1\n2\n3\n4\n5\n6\n");
    FirstRecordProbe probe;
    probe.out = &h.out;
    probe.lock = &h.lock;
    first_record_probe = &probe;
    EXPECT_EQ(h.Run({"/in/a"}, &NoteOutputAtFirstRecord), Results{Counted(6)});
    const std::string start = StartLine(1, "a");
    EXPECT_EQ(h.out.bytes(), start + FinishLine(1, 6));
    EXPECT_EQ(probe.shown, c.start_before_first_record ? start : "");
    // Each taking of the lock is one write on a terminal: a held start line
    // goes out in the same write as the finish line.
    EXPECT_EQ(h.out.writes().size(), c.start_before_first_record ? 2u : 1u);
  }
}

// A terminal whose first write fails and whose later writes go through.
class FirstWriteFails final : public OutputStream {
 public:
  bool IsTerminal() override { return true; }
  bool IsFileOrPipe() override { return false; }
  std::error_code Write(std::string_view bytes) override {
    if (!failed_) {
      failed_ = true;
      return std::error_code(EAGAIN, std::generic_category());
    }
    bytes_.append(bytes);
    return {};
  }
  const std::string& bytes() const { return bytes_; }

 private:
  bool failed_ = false;
  std::string bytes_;
};

TEST(FileJobTest, AFailedWriteEndsTheOutputButNotTheJob) {
  JobHarness h;
  FirstWriteFails out;
  h.stream = &out;
  h.fs.AddFile("/in/a", "x\n");
  // The start and finish lines went in the one write that failed; nothing
  // is written after it, and the file stays counted.
  EXPECT_EQ(h.Run({"/in/a"}), Results{Counted(1)});
  EXPECT_TRUE(h.failures.empty());
  EXPECT_EQ(out.bytes(), "");
  EXPECT_EQ(h.write_error.value(), EAGAIN);
}

// A short job's record waits until every worker runs one, then throws what
// no job catches; a large file's record waits for the other range's, then
// fails as a record does.
std::latch* every_worker_in = nullptr;
std::latch* both_ranges_in = nullptr;

void EscapeOrFail(const MultiByteView& record, const SeparatorIndex*,
                  MultiByteList&) {
  if (record.bytes == "escape") {
    every_worker_in->arrive_and_wait();
    throw 7;  // Not a std::exception: it leaves the job's body.
  }
  both_ranges_in->arrive_and_wait();
  throw std::runtime_error("boom");
}

TEST(FileJobTest, JobLeftByAnExceptionLeavesNoStartLineForAHelper) {
  JobHarness h(/*terminal=*/true);
  const int workers = static_cast<int>(h.pool.max_workers());
  std::latch workers_in(workers);
  std::latch ranges_in(2);
  every_worker_in = &workers_in;
  both_ranges_in = &ranges_in;
  // Every worker runs one short job, which ends while its start line is
  // held.
  std::vector<std::string> short_paths;
  for (int i = 0; i < workers; ++i) {
    short_paths.push_back("/in/s" + std::to_string(i));
    h.fs.AddFile(short_paths.back(), "escape\n");
  }
  h.Run(short_paths, &EscapeOrFail);
  ASSERT_EQ(h.failures.size(), static_cast<std::size_t>(workers));
  const std::size_t before = h.out.bytes().size();
  // Then a file in two ranges: a helper on one of those workers counts one.
  h.parallel_min_size = 1;
  h.parallel_range_size = 4;
  h.fs.AddFile("/in/big", "bad\nbad\n");
  EXPECT_EQ(h.Run({"/in/big"}, &EscapeOrFail), Results{Counted(2)});
  const std::string error = "#" + std::to_string(workers + 1) + ":boom:bad\r\n";
  EXPECT_EQ(h.out.bytes().substr(before), StartLine(workers + 1, "big") +
                                              error + error +
                                              FinishLine(workers + 1, 2));
}

TEST(FileJobTest, ManyJobsNumberTheirLinesAndNeverInterleave) {
  JobHarness h(/*terminal=*/true);
  std::vector<std::string> paths;
  std::string expected_content;
  for (int i = 0; i < 40; ++i) {
    paths.push_back("/in/f" + std::to_string(i));
    h.fs.AddFile(paths.back(), std::string(static_cast<std::size_t>(i), '\n'));
  }
  Results counts = h.Run(paths);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(counts[i], Counted(i));
  // Every line is whole; each number appears on one start line and one
  // finish line, and the finish line carries that file's count.
  std::string all = h.out.bytes();
  std::map<int, std::string> name_of;
  std::map<int, long> count_of;
  std::size_t pos = 0;
  int lines = 0;
  while (pos < all.size()) {
    std::size_t end = all.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = all.substr(pos, end - pos + 2);
    pos = end + 2;
    ++lines;
    int n = std::stoi(line.substr(1));
    std::string prefix = "#" + std::to_string(n);
    const std::string start = Text(messages::kJobStart);
    if (line.compare(prefix.size(), start.size(), start) == 0) {
      const std::size_t open = prefix.size() + start.size();
      const std::string name =
          line.substr(open, line.rfind(Text(messages::kJobStartEnd)) - open);
      EXPECT_EQ(line, StartLine(n, name));
      EXPECT_TRUE(name_of.emplace(n, name).second);
    } else {
      long c = std::stol(
          line.substr(prefix.size() + Text(messages::kJobDone).size()));
      EXPECT_EQ(line, FinishLine(n, c));
      EXPECT_TRUE(count_of.emplace(n, c).second);
    }
  }
  EXPECT_EQ(lines, 80);
  ASSERT_EQ(name_of.size(), 40u);
  for (const auto& [n, name] : name_of) {
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 40);
    EXPECT_EQ(count_of[n], std::stol(name.substr(1)));
  }
}

TEST(FileJobTest, LargeFileCountedInRangesGivesTheSequentialCount) {
  std::mt19937 random(99);
  const char alphabet[] = {'a', '\t', '\r', '\n', '\xd6', '\xd0'};
  for (int round = 0; round < 150; ++round) {
    std::string content;
    std::size_t length = random() % 400;
    for (std::size_t i = 0; i < length; ++i) {
      content.push_back(alphabet[random() % sizeof alphabet]);
    }
    JobHarness sequential;
    sequential.fs.AddFile("/in/f", content);
    const JobResult expected = sequential.Run({"/in/f"})[0];

    JobHarness parallel;
    parallel.parallel_min_size = 1;
    parallel.parallel_range_size = 1 + random() % 40;
    parallel.fs.AddFile("/in/f", content);
    SCOPED_TRACE(round);
    ASSERT_EQ(parallel.Run({"/in/f"}), Results{expected});
    // Still one start line and one finish line, with the job's number.
    EXPECT_EQ(parallel.out.bytes(),
              StartLine(1, "f") +
                  FinishLine(1, static_cast<long>(expected.records())));
  }
}

TEST(FileJobTest, LargeFilesOnTheSmallestPoolDoNotDeadlock) {
  // Two workers and twelve large files: every job's helpers queue behind
  // the other jobs, so a job that waited for its helpers to start would
  // never finish.
  JobHarness h(/*terminal=*/false, /*processors=*/1);
  h.parallel_min_size = 1;
  h.parallel_range_size = 8;
  std::vector<std::string> paths;
  for (int i = 0; i < 12; ++i) {
    paths.push_back("/in/f" + std::to_string(i));
    h.fs.AddFile(paths.back(), std::string(200 + i, '\n'));
  }
  Results counts = h.Run(paths);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(counts[i], Counted(200 + i));
}

TEST(FileJobTest, RecordFailureInAHelperCarriesTheJobsNumber) {
  JobHarness h;
  h.parallel_min_size = 1;
  h.parallel_range_size = 4;
  h.fs.AddFile("/in/a", "ok\nok\nok\nbad\nok\n");
  EXPECT_EQ(h.Run({"/in/a"}, &FailOnBad), Results{Counted(5)});
  EXPECT_NE(h.out.bytes().find("#1:boom:bad\r\n"), std::string::npos);
  EXPECT_EQ(h.out.bytes().find("#2"), std::string::npos);
}

// What the record step saw: each record's bytes, and whether its TABs
// were known.
std::mutex seen_mutex;
struct SeenRecord {
  std::string first;       // The record's bytes.
  bool second = false;     // Whether it came with its TABs.
  bool tabs_right = true;  // Whether those were exactly its TABs.
};
std::vector<SeenRecord> seen;

void Capture(const MultiByteView& record, const SeparatorIndex* tabs,
             MultiByteList&) {
  SeenRecord r{std::string(record.bytes), tabs != nullptr};
  if (tabs != nullptr) {
    std::vector<std::size_t> given;
    tabs->ForEach([&](std::size_t at) { given.push_back(at); });
    std::vector<std::size_t> actual;
    for (std::size_t i = 0; i < r.first.size(); ++i) {
      if (r.first[i] == '\t')
        actual.push_back(i);
    }
    r.tabs_right = given == actual;
  }
  std::scoped_lock lock(seen_mutex);
  seen.push_back(std::move(r));
}

// Under a 936 system code page a well-formed record is used as it is, with
// the TABs the scan found; any other is converted first (its broken pairs
// become "?"), whether or not the line lay whole in one chunk.
TEST(FileJobTest, Under936WellFormedRecordsAreUsedAsTheyAre) {
  const std::vector<std::string> lines = {
      "\xd6\xd0\t\xce\xc4",  // well formed
      "a\t\xd6",             // a lead byte before the break
      "\xd6\x7f\tb",         // a lead byte before 0x7F
      "\xd6\xff",            // a lead byte before 0xFF
      "\x80\t\xff\xd6\x40",  // single 0x80 and 0xFF, a pair ending 0x40
      "\xd6\xd0\xd6",        // an odd run
      "x\xd6",               // last line, no break after it
  };
  std::string content;
  for (std::size_t i = 0; i < lines.size(); ++i)
    content += lines[i] + (i + 1 < lines.size() ? "\n" : "");
  for (std::size_t chunk : {3u, 4096u}) {
    SCOPED_TRACE(chunk);
    seen.clear();
    JobHarness h;
    h.chunk_size = chunk;
    h.system_code_page = &Cp936CodePage();
    h.fs.AddFile("/in/a", content);
    EXPECT_EQ(h.Run({"/in/a"}, &Capture),
              Results{Counted(static_cast<long>(lines.size()))});
    ASSERT_EQ(seen.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      std::string converted;
      cp936::Recode(lines[i], converted);
      const bool well_formed = cp936::RecodesToItself(lines[i]);
      EXPECT_EQ(well_formed, i == 0 || i == 4);
      EXPECT_EQ(seen[i].first, well_formed ? lines[i] : converted);
      // Only a record used as it is, read whole from one chunk, comes with
      // its TABs.
      EXPECT_EQ(seen[i].second, well_formed && chunk == 4096);
      EXPECT_TRUE(seen[i].tabs_right);
    }
  }
}

// The lines of |text| as the reader finds them: broken at LF, CR LF and a
// lone CR, with a final line after the last break if it is not empty.
std::vector<std::string> ReferenceLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

// What a step that splits each record and then fails saw of it: its bytes
// and code page, whether its TABs came marked (and rightly), how many
// fields it has, and those fields each converted to 936, joined by TABs.
struct SplitRecord {
  std::string bytes;
  const CodePage* code_page = nullptr;
  bool marked = false;
  bool marks_right = true;
  std::size_t fields = 0;
  std::string fields_936;
};
std::mutex split_mutex;
std::vector<SplitRecord> split_seen;

void SplitConvertAndFail(const MultiByteView& record,
                         const SeparatorIndex* tabs, MultiByteList& fields) {
  SplitRecord r;
  r.bytes = record.bytes;
  r.code_page = record.code_page;
  r.marked = tabs != nullptr;
  if (tabs != nullptr) {
    std::size_t marks = 0;
    tabs->ForEach([&](std::size_t at) {
      r.marks_right = r.marks_right && record.bytes[at] == '\t';
      ++marks;
    });
    r.marks_right =
        r.marks_right && marks == static_cast<std::size_t>(std::count(
                                      r.bytes.begin(), r.bytes.end(), '\t'));
  }
  SplitToList(record, {"\t", &Cp936CodePage()}, &fields, /*keep_empty=*/true,
              /*trim_items=*/false, Cp936CodePage(), tabs);
  r.fields = fields.size();
  std::u16string wide;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0)
      r.fields_936 += '\t';
    Transcode(fields[i].bytes, *fields[i].code_page, Cp936CodePage(),
              r.fields_936, wide);
  }
  {
    std::scoped_lock lock(split_mutex);
    split_seen.push_back(std::move(r));
  }
  throw std::runtime_error("boom");
}

// The console lines of |out|, each without its CR LF.
std::vector<std::string> SplitLines(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < out.size();) {
    std::size_t end = out.find("\r\n", from);
    if (end == std::string::npos)
      end = out.size();
    lines.push_back(out.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

// Counts |content| as a UTF-8 file under the splitting step that fails,
// at several chunk sizes, whole and in byte ranges, and checks it against
// converting each line to 936 first and splitting that: the same records,
// each with the fields of its 936 form, one to one but where U+FFEE stands,
// and the same failure line, the record's 936 text.
void CheckAgainstConvertingFirst(const std::string& content) {
  const std::string bom = "\xef\xbb\xbf";
  const std::vector<std::string> lines = ReferenceLines(
      content.starts_with(bom) ? content.substr(bom.size()) : content);
  std::vector<std::string> converted;
  std::vector<std::string> failure_lines;
  // 936 encodes U+FFEE as a TAB, ICU's fallback: the 936 record has a
  // field more for each, which nobody reads, and the same text.
  std::vector<std::size_t> made_tabs;
  for (const std::string& line : lines) {
    std::string c;
    std::u16string wide;
    Transcode(line, Utf8CodePage(), Cp936CodePage(), c, wide);
    converted.push_back(c);
    const std::u16string text = ToWide(line, Utf8CodePage());
    made_tabs.push_back(static_cast<std::size_t>(
        std::count(text.begin(), text.end(), u'\uffee')));
    failure_lines.push_back("#1:boom:" + ToUtf8(ToWide(c, Cp936CodePage())));
  }
  std::sort(failure_lines.begin(), failure_lines.end());
  for (std::size_t chunk : {3u, 7u, 64u, 4096u}) {
    for (std::uint64_t ranges : {0u, 50u}) {
      SCOPED_TRACE(::testing::Message()
                   << "chunk " << chunk << " ranges " << ranges << " in "
                   << Printable(content));
      split_seen.clear();
      JobHarness h;
      h.chunk_size = chunk;
      h.parallel_min_size = ranges;
      h.parallel_range_size = ranges;
      h.fs.AddFile("/in/a", content);
      ASSERT_EQ(h.Run({"/in/a"}, &SplitConvertAndFail),
                Results{Counted(static_cast<long>(lines.size()))});
      ASSERT_EQ(split_seen.size(), lines.size());
      // Byte ranges are counted by several threads, in any order.
      std::vector<std::size_t> order(lines.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      if (ranges != 0) {
        std::sort(split_seen.begin(), split_seen.end(),
                  [](const SplitRecord& x, const SplitRecord& y) {
                    return x.bytes < y.bytes;
                  });
        std::sort(
            order.begin(), order.end(),
            [&](std::size_t x, std::size_t y) { return lines[x] < lines[y]; });
      }
      for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        const SplitRecord& r = split_seen[k];
        SCOPED_TRACE(Printable(lines[i]));
        // The record is its line's own bytes, in UTF-8.
        EXPECT_EQ(r.bytes, lines[i]);
        EXPECT_EQ(r.code_page, &Utf8CodePage());
        EXPECT_TRUE(r.marks_right);
        // Lines that end inside one chunk come with their TABs (the first
        // is read apart, past a byte-order mark; the last ends with the
        // file instead).
        if (chunk == 4096 && ranges == 0 && i > 0 && i + 1 < lines.size()) {
          EXPECT_TRUE(r.marked);
        }
        EXPECT_EQ(r.fields,
                  1 +
                      static_cast<std::size_t>(std::count(
                          converted[i].begin(), converted[i].end(), '\t')) -
                      made_tabs[i]);
        EXPECT_EQ(r.fields_936, converted[i]);
      }
      std::vector<std::string> printed;
      for (const std::string& line : SplitLines(h.out.bytes())) {
        if (line.starts_with("#1:boom:"))
          printed.push_back(line);
      }
      std::sort(printed.begin(), printed.end());
      EXPECT_EQ(printed, failure_lines);
    }
  }
}

// Under UTF-8 a record stays in UTF-8: no conversion into 936 makes or
// takes in a break, nor a TAB but of U+FFEE, so its fields are those of its
// 936 form, and its failure line shows that form. Malformed bytes before a
// TAB or a break, characters cut by a line's end or a chunk's, four-byte
// characters, characters 936 lacks, surrogates, byte-order marks and
// U+FFEE.
TEST(FileJobTest, UnderUtf8RecordsSplitAsTheirConversionsWould) {
  const std::string cases[] = {
      "\xe4\ta\n\xe4\r\n\xe4\xb8\rb\xe4\xb8\n\xe4\xb8\xad\t\xe6\x96",
      "\xef\xbb\xbf\xe4\xb8\xad\t\xef\xbb\xbf\n\xef\xbb\xbf\ta",
      "\xef\xbb\xbf"
      "a\tb\n",
      "\xf0\x9f\x98\x80\t\xf0\x9f\x98\n\xf0\x9f\t\xf0\r\xf4\x90\x80\x80\t",
      "\xed\xa0\x80\t\xed\xbf\xbf\n\xed\xa0\xbd\xed\xb8\x80\t.",
      "\xc3\xa9\t\xe2\x82\xac\t\xef\xbf\xbd\t\xe2\x80\x8b\t\xc2\t\xc0\x80\t\xe0"
      "\x80\t",
      "\x80\t\xbf\r\xff\t\xfe\n\xe4\xb8\xad\xe4\xb8\r\n\t\t",
      "\xef\xbf\xae\ta\xef\xbf\xae\xef\xbf\xae\n\xef\xbf\n\xef\xbf\xae",
      "a\xe4\xb8\xad\xe4\xb8\xad\t\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8"
      "\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4"
      "\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad"
      "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8"
      "\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\t\xe4\xb8\xad\n",
  };
  for (const std::string& content : cases) CheckAgainstConvertingFirst(content);

  std::mt19937 rng(11);
  auto pick = [&rng](unsigned n) {
    return std::uniform_int_distribution<unsigned>(0, n - 1)(rng);
  };
  const char* const pieces[] = {
      "7",
      "ab",
      "\t",
      "\xe4\xb8\xad",
      "\xe6\x96\x87",
      "\xe2\x82\xac",      // the euro sign, one byte in 936
      "\xc3\xa9",          // two bytes, no 936 form
      "\xf0\x9f\x98\x80",  // four bytes
      "\x80",              // a stray continuation byte
      "\xe4\xb8",          // a character cut short
      "\xf0\x9f\x98",      // a four-byte character cut short
      "\xc0\x80",          // overlong
      "\xed\xa0\x80",      // a surrogate
      "\xef\xbb\xbf",      // a byte-order mark
      "\xef\xbf\xae",      // U+FFEE, a TAB in 936
      "\xff"};
  const char* const breaks[] = {"\n", "\r\n", "\r"};
  for (int round = 0; round < 40; ++round) {
    std::string content;
    const unsigned line_count = 1 + pick(60);
    for (unsigned l = 0; l < line_count; ++l) {
      // Some lines are ASCII, some empty.
      const bool ascii = pick(4) == 0;
      const unsigned length = pick(5) == 0 ? 0 : pick(12);
      for (unsigned k = 0; k < length; ++k)
        content += pieces[ascii ? pick(3) : pick(std::size(pieces))];
      if (l + 1 < line_count || pick(2) == 0)
        content += breaks[pick(3)];
    }
    ASSERT_LT(content.size(), 4096u);
    CheckAgainstConvertingFirst(content);
  }
}

TEST(FileJobTest, ByteThatCannotBeReadFailsTheJobInEveryRange) {
  // Thirty records of ten bytes. Only the reads that would take in the
  // bad byte fail, so the ranges before it and after it are counted well:
  // a job that lost the failure would report a count that is short.
  std::string content;
  for (int i = 10; i < 40; ++i) content += "record " + std::to_string(i) + "\n";
  ASSERT_EQ(content.size(), 300u);
  const std::string failure =
      "#1:Cannot read file \"/in/a\". Input/output error\r\n";
  // The first byte; the last of the first range, which the second range
  // reads too; the first of the second; one in the middle; the last.
  for (std::uint64_t bad : {0u, 63u, 64u, 150u, 299u}) {
    for (std::uint64_t range_size : {0u, 64u}) {
      SCOPED_TRACE(::testing::Message()
                   << "bad byte " << bad << ", ranges of " << range_size);
      JobHarness h;
      h.chunk_size = 16;
      h.parallel_min_size = h.parallel_range_size = range_size;
      h.fs.AddFile("/in/a", content);
      h.fs.FailReadAt("/in/a", bad);
      EXPECT_EQ(h.Run({"/in/a"}), Results{kFailed});
      EXPECT_TRUE(h.failures.empty());
      EXPECT_EQ(h.out.bytes(), StartLine(1, "a") + failure);
    }
  }
  // A bad byte past the end is never read.
  JobHarness h;
  h.chunk_size = 16;
  h.parallel_min_size = h.parallel_range_size = 64;
  h.fs.AddFile("/in/a", content);
  h.fs.FailReadAt("/in/a", 300);
  EXPECT_EQ(h.Run({"/in/a"}), Results{Counted(30)});
  EXPECT_TRUE(h.failures.empty());
}

TEST(FileJobTest, JobLinesAreWrittenOneAtATime) {
  // Unguarded, the first two writes wait for each other inside the
  // stream, so two writers are in it at once on every run.
  JobHarness h(/*terminal=*/false, /*processors=*/4);
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    paths.push_back("/in/f" + std::to_string(i));
    h.fs.AddFile(paths.back(), std::string(static_cast<std::size_t>(i), '\n'));
  }
  testing::OverlapProbeOutput out(h.lock, /*writers=*/2);
  h.stream = &out;
  h.chunk_size = 16;
  // No start line waits for the finish line: two writes a job.
  h.short_file_size = 0;
  const Results counts = h.Run(paths);
  EXPECT_TRUE(h.failures.empty());
  EXPECT_EQ(out.most_inside(), 1);
  // Every line is whole: for each job, whatever its number, its start line
  // and its finish line, and nothing else.
  std::vector<std::string> lines;
  const std::string all = out.bytes();
  for (std::size_t pos = 0, end; pos < all.size(); pos = end + 2) {
    end = all.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(all.substr(pos, end + 2 - pos));
  }
  std::vector<std::string> expected;
  for (const std::string& line : lines) {
    const int n = std::atoi(line.c_str() + 1);
    for (int i = 0; i < 8; ++i) {
      if (line == StartLine(n, "f" + std::to_string(i))) {
        expected.push_back(line);
        expected.push_back(FinishLine(n, i));
      }
    }
  }
  EXPECT_EQ(expected.size(), 16u);
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(counts[static_cast<std::size_t>(i)], Counted(i));
}

void FailRecord(const MultiByteView&, const SeparatorIndex*, MultiByteList&) {
  throw std::runtime_error("boom");
}

TEST(FileJobTest, UnderUtf8AFourByteCharacterIsTheDefaultCharacter) {
  // U+24E00 cut to sixteen bits is U+4E00, which 936 has (D2 BB); the
  // record's failure line must show "?" for it, alone, among ASCII and
  // among ideographs that are converted a window at a time.
  const std::string four = "\xF0\xA4\xB8\x80";
  std::string ideographs;
  std::string ideographs_936;
  for (int i = 0; i < 24; ++i) {
    ideographs += "\xE4\xB8\xAD";
    ideographs_936 += "\xD6\xD0";
  }
  const std::vector<std::pair<std::string, std::string>> lines = {
      {four, "?"},
      {"a\t" + four + "\tb", "a\t?\tb"},
      {ideographs + four + ideographs, ideographs_936 + "?" + ideographs_936},
      {"\xE4\xB8\x80" + four, "\xD2\xBB?"},
  };
  std::string content;
  for (const auto& [line, record] : lines) content += line + "\n";
  for (std::size_t chunk : {7u, 4096u}) {
    SCOPED_TRACE(chunk);
    JobHarness h;
    h.chunk_size = chunk;
    h.fs.AddFile("/in/a", content);
    EXPECT_EQ(h.Run({"/in/a"}, &FailRecord), Results{Counted(4)});
    EXPECT_TRUE(h.failures.empty());
    std::string expected = StartLine(1, "a");
    for (const auto& [line, record] : lines) {
      expected += "#1:boom:" + ToUtf8(ToWide(record, Cp936CodePage())) + "\r\n";
    }
    EXPECT_EQ(h.out.bytes(), expected + FinishLine(1, 4));
  }
}

}  // namespace
}  // namespace subscount
