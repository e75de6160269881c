#include "parsing/record_counter.h"

#include <exception>
#include <string_view>

#include "platform/paths.h"
#include "report/errors.h"
#include "report/messages.h"
#include "text/ascii.h"
#include "text/cp936.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

// Each record's work: its fields, cut at every TAB.
struct SplitAtTab {
  void operator()(const MultiByteView& record, const SeparatorIndex* tabs,
                  MultiByteList& fields) const {
    static constexpr MultiByteView kTab{"\t", &Cp936CodePage()};
    SplitToList(record, kTab, &fields, /*KeepEmpty=*/true,
                /*TrimItems=*/false, default_code_page, tabs);
  }
  const CodePage& default_code_page;
};

// Counts one record and runs its step under the per-record guard: a step
// that fails gives the record's failure line, and the record stays counted.
template <typename Step>
class RecordWork {
 public:
  RecordWork(Step step, const CodePage& record_code_page, JobLines& lines,
             MultiByteList& fields)
      : step_(step),
        record_code_page_(record_code_page),
        lines_(lines),
        fields_(&fields) {}

  __attribute__((always_inline)) void operator()(const MultiByteView& record,
                                                 const SeparatorIndex* tabs) {
    ++count_;
    // Told, so that the step's check of its list folds away.
    MultiByteList* const fields = fields_;
    if (fields == nullptr)
      __builtin_unreachable();
    try {
      step_(record, tabs, *fields);
    } catch (const std::exception& e) {
      ReportFailure(e, record);
    }
  }

  std::int64_t count() const { return count_; }

 private:
  // The record's failure event: the message and the record's text in the
  // records' code page. A record still in the files' code page is converted
  // here, the one place its converted text is seen.
  __attribute__((noinline)) void ReportFailure(const std::exception& e,
                                               const MultiByteView& record) {
    if (record.code_page == &record_code_page_) {
      lines_.RecordFailure(MessageOf(e), record.bytes, record_code_page_);
      return;
    }
    std::string converted;
    std::u16string wide;
    Transcode(record.bytes, *record.code_page, record_code_page_, converted,
              wide);
    lines_.RecordFailure(MessageOf(e), converted, record_code_page_);
  }

  std::int64_t count_ = 0;
  const Step step_;
  const CodePage& record_code_page_;
  JobLines& lines_;
  MultiByteList* const fields_;
};

// Hands a long record (one of a long line) to |work|, and then frees what
// the record made the worker's scratch hold: the worker keeps no memory of
// a long line once the reader has let go of it, so what long lines hold at
// once stays with the readers' budget. Its fields are cut at TAB marks
// when it has TABs enough for the marks to pay.
template <typename Work>
__attribute__((noinline)) void LongRecord(std::string_view text,
                                          const CodePage* code_page,
                                          WorkerScratch& scratch, Work& work) {
  const std::size_t tabs = ascii::CountByte(text, '\t');
  work({text, code_page}, tabs > text.size() / WorkerScratch::kTabMarksCutOver
                              ? &scratch.MarkTabs(text)
                              : nullptr);
  scratch.Reset();
}

}  // namespace

ConversionPolicy::ConversionPolicy(const CodePage& from, const CodePage& to)
    : input(from),
      record(to),
      ascii_identity(from.ascii_superset() && to.ascii_superset()),
      pairs_decide(&from == &Cp936CodePage() && &to == &Cp936CodePage() &&
                   cp936::WellFormedRecodesToItself()),
      raw_records(&from == &Utf8CodePage() && &to == &Cp936CodePage()) {}

RecordCounter::RecordCounter(const JobEnvironment& env, WorkerScratch& scratch,
                             JobLines& lines)
    : env_(env),
      policy_(env.code_pages.system, env.code_pages.records),
      scratch_(scratch),
      lines_(lines) {}

std::int64_t RecordCounter::Count(LineReader& reader, const std::string& path) {
  scratch_.Reset();
  // The loops are built twice: with the job's own step, which is then
  // written into them, and with a step that a test put in its place.
  const std::int64_t count =
      env_.record_step != nullptr
          ? CountWith(reader, env_.record_step)
          : CountWith(reader, SplitAtTab{policy_.record});
  if (reader.line_too_long()) {
    std::u16string limit;
    AppendDecimal(limit, static_cast<std::int64_t>(env_.max_record));
    throw Error(Format(
        messages::kCannotReadFile,
        {ToWide(AbsolutePath(path, env_.current_directory), policy_.input),
         Format(messages::kRecordTooLong, {limit})}));
  }
  if (reader.read_failed()) {
    throw Error(Format(
        messages::kCannotReadFile,
        {ToWide(AbsolutePath(path, env_.current_directory), policy_.input),
         ErrorReason(reader.read_error(), policy_.input)}));
  }
  return count;
}

template <typename Step>
std::int64_t RecordCounter::CountWith(LineReader& reader, Step step) {
  MultiByteList fields;
  RecordWork<Step> work(step, policy_.record, lines_, fields);
  // The loops read the policy from locals, which the compiler may keep in
  // registers, rather than through the counter.
  const CodePage& input = policy_.input;
  const CodePage& record = policy_.record;
  const bool ascii_identity = policy_.ascii_identity;
  const bool pairs_decide = policy_.pairs_decide;
  const bool raw_records = policy_.raw_records;
  // The code page of a record that is its line's own bytes.
  const CodePage* const record_id = raw_records ? &input : &record;
  WorkerScratch& scratch = scratch_;
  // A long record's fields may be cut at marks rather than listed.
  const std::size_t long_record = scratch.line_buffer.long_line();
  // Every line but the common one, out of the reader's loop: |facts| comes
  // by value, so that the loop's own copy can stay in registers.
  const auto other_line = [&](std::string_view raw, LineFacts facts)
      __attribute__((noinline)) {
    bool itself;
    if (raw_records) {
      itself = true;
    } else if (facts.ascii) {
      itself = ascii_identity;
    } else if (facts.pairs_checked && pairs_decide) {
      itself = facts.pairs_ok;
    } else {
      itself = ConvertsToItself(raw, input, record);
    }
    if (itself) {
      // The record is the line's own bytes, so the reader's scan of the
      // chunk already knows where its TABs are, unless it crosses chunks.
      if (facts.tabs.bits != nullptr) {
        work({raw, record_id}, &facts.tabs);
      } else if (raw.size() > long_record) {
        LongRecord(raw, record_id, scratch, work);
      } else {
        work({raw, record_id}, nullptr);
      }
    } else {
      std::string& converted = scratch.converted;
      converted.clear();
      Transcode(raw, input, record, converted, scratch.wide);
      if (converted.size() > long_record) {
        LongRecord(converted, &record, scratch, work);
      } else {
        work({converted, &record}, nullptr);
      }
    }
  };
  // The record's work is written into the reader's loop over a chunk's
  // lines rather than called for each record. The policy is captured by
  // value: the record's work stores through pointers that the compiler
  // cannot tell from references to it.
  const auto each_line =
      [&, ascii_identity, pairs_decide, raw_records,
       record_id ](std::string_view raw, const LineFacts& facts)
          __attribute__((always_inline)) {
    // The common line is its own record, and the reader's scan of the
    // chunk knows where its TABs are.
    const bool itself =
        raw_records ||
        (facts.ascii ? ascii_identity
                     : facts.pairs_checked && pairs_decide && facts.pairs_ok);
    if (itself && facts.tabs.bits != nullptr && raw.size() < UINT32_MAX)
        [[likely]] {
      work({raw, record_id}, &facts.tabs);
    } else {
      // A copy made member by member here, so that the reader's own facts
      // are only read, never stored, on the common way.
      const LineFacts copy{
          facts.ascii,
          facts.pairs_checked,
          facts.pairs_ok,
          {facts.tabs.bits, facts.tabs.base, facts.tabs.count}};
      other_line(raw, copy);
    }
  };
  reader.ForEachLine(each_line);
  return work.count();
}

}  // namespace subscount
