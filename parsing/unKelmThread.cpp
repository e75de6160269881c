#include "parsing/unKelmThread.h"

#include <utility>

#include "platform/paths.h"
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

void SplitAtTab(MultiByteView record, MultiByteList& fields) {
  static constexpr MultiByteView kTab{"\t", kCp936};
  SplitToList(record, kTab, &fields, /*KeepEmpty=*/true, /*TrimItems=*/false);
}

}  // namespace

TKelmThread::TKelmThread(std::int32_t aID, std::string AFileName,
                         JobEnvironment& env)
    : FID(aID), FFileName(std::move(AFileName)), env_(env) {}

void TKelmThread::Execute() {
  TaskHandle task = env_.pool.CreateTask([this] { Body(); });
  env_.job_tasks[static_cast<std::size_t>(FID)] = std::move(task);
  env_.pool.Start(env_.job_tasks[static_cast<std::size_t>(FID)]);
}

void TKelmThread::WriteJobLine(std::u16string_view line) {
  // The line is encoded before the lock is taken; the lock covers only the
  // write, so jobs wait for each other as little as possible.
  env_.console.EncodeLine(line, encoded_line_);
  std::scoped_lock lock(env_.console_lock);
  env_.console.WriteEncoded(encoded_line_);
}

void TKelmThread::ShowInfo(std::u16string_view line) { WriteJobLine(line); }

void TKelmThread::ShowError(std::u16string_view line) { WriteJobLine(line); }

void TKelmThread::Body() {
  Task& task = *TaskPool::CurrentTask();
  try {
    std::u16string line = JobPrefix(task.Number());
    line.append(messages::kJobStart);
    line.append(FromSystemBytes(BareFileName(FFileName)));
    line.append(messages::kJobStartEnd);
    ShowInfo(line);

    MultiByteList aValueList;
    std::error_code open_error;
    std::unique_ptr<ReadableFile> file =
        env_.fs.OpenRead(FFileName, open_error);
    if (file == nullptr) {
      std::u16string path =
          FromSystemBytes(AbsolutePath(FFileName, env_.current_directory));
      throw Error(Format(messages::kCannotOpenFile,
                         {path, OsReason(open_error.value())}));
    }
    const CodePage& input = SystemAnsiCodePage();
    const CodePage& target = DefaultMultiByteCodePage();
    // ASCII is its own encoding in both code pages, so such a record needs
    // no conversion at all; only records with other bytes are converted.
    const bool ascii_identity =
        input.ascii_superset() && target.ascii_superset();
    const RecordStep step =
        env_.record_step != nullptr ? env_.record_step : &SplitAtTab;
    LineReader sr(*file, input, env_.chunk_size);
    std::string converted;
    std::u16string scratch;
    FCount = 0;
    std::int64_t aBadCount = 0;
    std::int64_t aIgnCount = 0;
    std::string_view raw;
    while (sr.ReadLine(raw)) {
      MultiByteView Aline;
      if (ascii_identity && IsAscii(raw)) {
        Aline = {raw, target.id()};
      } else {
        converted.clear();
        Transcode(raw, input, target, converted, scratch);
        Aline = {converted, target.id()};
      }
      ++FCount;
      try {
        step(Aline, aValueList);
      } catch (const std::exception& e) {
        std::u16string error_line = JobPrefix(task.Number());
        error_line.push_back(u':');
        error_line.append(MessageOf(e));
        error_line.push_back(u':');
        target.Decode(Aline.bytes, error_line);
        ShowError(error_line);
      }
    }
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
