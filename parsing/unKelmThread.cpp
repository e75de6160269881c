#include "parsing/unKelmThread.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/paths.h"
#include "text/cp936.h"
#include "text/errors.h"
#include "text/line_reader.h"
#include "text/messages.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

std::u16string JobPrefix(std::uint32_t number) {
  std::u16string line = u"#";
  AppendDecimal(line, number);
  return line;
}

// Each record's work: its fields, cut at every TAB.
struct SplitAtTab {
  void operator()(const MultiByteView& record, const SeparatorIndex* tabs,
                  MultiByteList& fields) const {
    static constexpr MultiByteView kTab{"\t", &Cp936CodePage()};
    SplitToList(record, kTab, &fields, /*KeepEmpty=*/true,
                /*TrimItems=*/false, tabs);
  }
};

// The reading buffer of this thread, lent to each reader it runs in turn:
// files and byte ranges then cost no allocation each, and no memory is
// handed back to the system and asked for again between them.
LineBuffer& ThreadLineBuffer(std::size_t chunk_size) {
  thread_local std::unique_ptr<LineBuffer> buffer;
  if (buffer == nullptr || buffer->chunk_size() != chunk_size)
    buffer = std::make_unique<LineBuffer>(chunk_size);
  return *buffer;
}

// This thread's room for a converted run of lines and its index, for
// runs of up to |size| bytes: the run is converted straight into it, with
// nothing cleared or allocated per run.
struct RunSpace {
  explicit RunSpace(std::size_t size)
      : capacity(size),
        room(std::make_unique_for_overwrite<char[]>(size +
                                                    cp936::kUtf8To936Slack)),
        index(size) {}
  std::size_t capacity;  // The longest run that fits.
  std::unique_ptr<char[]> room;
  BlockIndex index;
};

// Runs come from one chunk, so a room of a chunk is made at once rather
// than grown run by run while every worker starts at the same moment.
RunSpace& ThreadRunSpace(std::size_t size, std::size_t chunk_size) {
  thread_local std::unique_ptr<RunSpace> space;
  if (space == nullptr || space->capacity < size)
    space = std::make_unique<RunSpace>(std::max(size, chunk_size));
  return *space;
}

// The encoded start line of the job running on this thread while it is
// held back; empty otherwise.
std::string& HeldLine() {
  thread_local std::string held;
  return held;
}

// Empties |text| when it goes out of scope, by an exception too.
struct ClearOnExit {
  std::string& text;
  ~ClearOnExit() { text.clear(); }
};

}  // namespace

TKelmThread::TKelmThread(std::int32_t aID, const std::string& AFileName,
                         JobEnvironment& env)
    : FID(aID), FFileName(AFileName), env_(env) {}

void TKelmThread::Execute() {
  TaskHandle task = env_.pool.CreateTask([this] { Body(); });
  env_.job_tasks[static_cast<std::size_t>(FID)] = std::move(task);
  env_.pool.Start(env_.job_tasks[static_cast<std::size_t>(FID)]);
}

// Writes |bytes| under the console lock and empties |bytes|, also when the
// write fails: what went out must not go out again with a later line.
void TKelmThread::WriteAndClear(std::string& bytes) {
  const ClearOnExit clear{bytes};
  std::scoped_lock lock(env_.console_lock);
  env_.console.WriteEncoded(bytes);
}

void TKelmThread::WriteJobLine(std::u16string_view line) {
  // The line is encoded before the lock is taken; the lock covers only the
  // write, so jobs wait for each other as little as possible. A large
  // file's helpers write too, so the buffer is the thread's own.
  thread_local std::string encoded;
  env_.console.EncodeLine(line, encoded);
  std::string& held = HeldLine();
  if (held.empty()) {
    WriteAndClear(encoded);
    return;
  }
  held.append(encoded);
  WriteAndClear(held);
}

void TKelmThread::WriteHeldLine() {
  if (!HeldLine().empty())
    WriteAndClear(HeldLine());
}

void TKelmThread::ShowInfo(std::u16string_view line) { WriteJobLine(line); }

void TKelmThread::ShowError(std::u16string_view line) { WriteJobLine(line); }

std::int64_t TKelmThread::CountRecords(LineReader& sr, std::uint32_t number) {
  // The loops are built twice: with the job's own step, which is then
  // written into them, and with a step that a test put in its place.
  if (env_.record_step != nullptr)
    return CountRecordsWith(sr, number, env_.record_step);
  return CountRecordsWith(sr, number, SplitAtTab{});
}

template <typename Step>
std::int64_t TKelmThread::CountRecordsWith(LineReader& sr, std::uint32_t number,
                                           Step step) {
  const CodePage& input = SystemAnsiCodePage();
  const CodePage& target = DefaultMultiByteCodePage();
  // ASCII is its own encoding in both code pages, so such a record needs no
  // conversion at all; only records with other bytes are converted.
  const bool ascii_identity = input.ascii_superset() && target.ascii_superset();
  // From 936 to 936 a well-formed record is its own conversion, and a reader
  // over 936 checks each line's pairs in its scan of the chunk.
  const bool pairs_decide = &input == &Cp936CodePage() &&
                            &target == &Cp936CodePage() &&
                            cp936::WellFormedRecodesToItself();
  const CodePage* const target_id = &target;
  MultiByteList aValueList;
  // The thread's, like its reading buffer, so that a byte range does not
  // allocate them afresh.
  thread_local std::string converted;
  thread_local std::u16string scratch;
  KeepRoomOf(converted, 4 * env_.chunk_size);
  KeepRoomOf(scratch, 4 * env_.chunk_size);
  std::int64_t count = 0;
  // What the record's work only reads it holds by value, so that the loops
  // keep it in registers rather than load it again after every store.
  const auto record = [&count, &aValueList, &target, step, number, this ](
      const MultiByteView& Aline, const SeparatorIndex* known)
      __attribute__((always_inline)) {
    ++count;
    try {
      step(Aline, known, aValueList);
    } catch (const std::exception& e) {
      std::u16string error_line = JobPrefix(number);
      error_line.push_back(u':');
      error_line.append(MessageOf(e));
      error_line.push_back(u':');
      target.Decode(Aline.bytes, error_line);
      ShowError(error_line);
    }
  };
  // The record's work is written into the reader's loop over a chunk's
  // lines: a call for each record measured a quarter slower.
  const auto each_line = [&](std::string_view raw, const LineFacts& facts)
      __attribute__((always_inline)) {
    bool itself;
    if (facts.ascii) {
      itself = ascii_identity;
    } else if (facts.pairs_checked && pairs_decide) {
      itself = facts.pairs_ok;
    } else {
      itself = ConvertsToItself(raw, input, target);
    }
    if (itself) {
      // The record is the line's own bytes, so the reader's scan of the
      // chunk already knows where its TABs are.
      record({raw, target_id},
             facts.tabs.bits != nullptr ? &facts.tabs : nullptr);
    } else {
      converted.clear();
      Transcode(raw, input, target, converted, scratch);
      record({converted, target_id}, nullptr);
    }
  };
  if (&input == &Utf8CodePage() && &target == &Cp936CodePage()) {
    // UTF-8 -> 936 keeps every CR and LF as it is and never lets a
    // character take one in, so a run of lines converts as a whole into the
    // same lines; an index of the converted run then finds their breaks and
    // TABs.
    sr.ForEachLineOrRun(each_line, [&](std::string_view text,
                                       std::size_t lines) {
      // The conversion is never longer than the text.
      RunSpace& space = ThreadRunSpace(text.size(), env_.chunk_size);
      char* const run = space.room.get();
      const auto size =
          static_cast<std::size_t>(cp936::EncodeFromUtf8To(text, run) - run);
      BlockIndex& index = space.index;
      index.Build(run, size);
      const BreakMark* const marks = index.break_marks();
      const std::uint64_t* const tab_bits = index.tab_bits();
      const std::size_t breaks = index.breaks();
      std::size_t from = 0;
      std::size_t m = 0;
      std::size_t t = 0;
      for (std::size_t k = 0; k < lines; ++k) {
        // The last line ends at the index's end mark.
        const BreakMark mark = marks[std::min(m, breaks)];
        const SeparatorIndex tabs{tab_bits, from, mark.tabs_before - t};
        record({std::string_view(run + from, mark.at - from), target_id},
               &tabs);
        t = mark.tabs_before;
        ++m;
        from = mark.at + 1;
        if (from < size && run[mark.at] == '\r' && run[from] == '\n') {
          ++from;
          ++m;
        }
      }
    });
  } else {
    sr.ForEachLine(each_line);
  }
  // The reader stops at a failing read as at the end of the file; the
  // records after it were never seen, so the job fails rather than report
  // a count that is short.
  if (sr.read_failed()) {
    throw Error(Format(
        messages::kCannotReadFile,
        {FromSystemBytes(AbsolutePath(FFileName, env_.current_directory)),
         OsReason(sr.read_error().value())}));
  }
  return count;
}

// The byte ranges of one large file, shared by the job and its helpers.
// Whoever claims a range counts it; the job waits only for ranges that were
// claimed, each by a thread that is running, so it never waits for a helper
// still queued behind other jobs: such a helper later finds nothing left.
struct RangeWork {
  ReadableFile* file = nullptr;  // Valid until every range is done.
  std::uint64_t range_size = 0;
  std::uint32_t ranges = 0;
  std::uint32_t number = 0;  // The job's task number.
  std::atomic<std::uint32_t> next{0};
  std::atomic<std::uint32_t> done{0};
  std::atomic<std::int64_t> total{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;  // Guarded by failure_mutex.
};

void TKelmThread::CountRanges(const std::shared_ptr<RangeWork>& work) {
  for (;;) {
    std::uint32_t i = work->next.fetch_add(1, std::memory_order_relaxed);
    if (i >= work->ranges)
      return;
    try {
      ByteRange range{i * work->range_size, i + 1 == work->ranges
                                                ? ByteRange::kToEnd
                                                : (i + 1) * work->range_size};
      LineReader sr(*work->file, SystemAnsiCodePage(),
                    ThreadLineBuffer(env_.chunk_size), range);
      work->total.fetch_add(CountRecords(sr, work->number),
                            std::memory_order_relaxed);
    } catch (...) {
      std::scoped_lock lock(work->failure_mutex);
      if (!work->failure)
        work->failure = std::current_exception();
    }
    work->done.fetch_add(1, std::memory_order_acq_rel);
    work->done.notify_all();
  }
}

std::int64_t TKelmThread::CountInParallel(ReadableFile& file,
                                          std::uint32_t number) {
  auto work = std::make_shared<RangeWork>();
  work->file = &file;
  work->range_size = env_.parallel_range_size;
  work->ranges = static_cast<std::uint32_t>(
      (file.size() + work->range_size - 1) / work->range_size);
  work->number = number;
  const std::uint32_t helpers =
      std::min(work->ranges - 1, std::max(1u, env_.pool.max_workers() / 2) - 1);
  for (std::uint32_t h = 0; h < helpers; ++h) {
    // Helpers are not jobs: they ask for no task number and have no slot.
    env_.pool.Start(env_.pool.CreateTask([this, work] { CountRanges(work); }));
  }
  CountRanges(work);
  for (std::uint32_t d;
       (d = work->done.load(std::memory_order_acquire)) < work->ranges;) {
    work->done.wait(d, std::memory_order_acquire);
  }
  // The failure is taken out of the shared work before it is thrown: a
  // helper may let go of the work last, and the exception the job is still
  // handling must not be freed by that helper's thread.
  if (std::exception_ptr failure = std::move(work->failure))
    std::rethrow_exception(failure);
  return work->total.load(std::memory_order_relaxed);
}

void TKelmThread::Body() {
  Task& task = *TaskPool::CurrentTask();
  // Nothing held outlives the job, however it ends: the thread's next task
  // may be a helper of another job.
  const ClearOnExit clear_held{HeldLine()};
  try {
    std::u16string line = JobPrefix(task.Number());
    line.append(messages::kJobStart);
    line.append(FromSystemBytes(BareFileName(FFileName)));
    line.append(messages::kJobStartEnd);
    // The start line waits until the file is open: a short file's goes out
    // with the job's next line, a longer file's before the first read. A
    // line that could not be encoded whole is not held at all.
    try {
      env_.console.EncodeLine(line, HeldLine());
    } catch (...) {
      HeldLine().clear();
      throw;
    }

    std::error_code open_error;
    std::unique_ptr<ReadableFile> file =
        env_.fs.OpenRead(FFileName, open_error);
    if (file == nullptr) {
      std::u16string path =
          FromSystemBytes(AbsolutePath(FFileName, env_.current_directory));
      throw Error(Format(messages::kCannotOpenFile,
                         {path, OsReason(open_error.value())}));
    }
    const bool in_ranges = env_.parallel_min_size > 0 &&
                           env_.parallel_range_size > 0 &&
                           file->size() >= env_.parallel_min_size;
    // Helpers write lines of their own, which must follow the start line.
    if (in_ranges || file->size() > env_.short_file_size)
      WriteHeldLine();
    FCount = 0;
    std::int64_t aBadCount = 0;
    std::int64_t aIgnCount = 0;
    if (in_ranges) {
      FCount = CountInParallel(*file, task.Number());
    } else {
      LineReader sr(*file, SystemAnsiCodePage(),
                    ThreadLineBuffer(env_.chunk_size));
      FCount = CountRecords(sr, task.Number());
    }
    file.reset();

    line = JobPrefix(task.Number());
    line.append(messages::kJobDone);
    AppendDecimal(line, FCount);
    line.append(messages::kJobValid);
    AppendDecimal(line, aBadCount);
    line.append(messages::kJobErrors);
    AppendDecimal(line, aIgnCount);
    line.append(messages::kJobIgnored);
    ShowInfo(line);
  } catch (const std::exception& e) {
    FCount = -1;
    std::u16string line = JobPrefix(task.Number());
    line.push_back(u':');
    line.append(MessageOf(e));
    ShowError(line);
  }
}

}  // namespace subscount
