// Micro-benchmarks of the hot-path kernels, each reporting bytes per second:
// the block index (line breaks, TABs, high bytes), the ASCII check, the
// conversions into code page 936, SplitToList, and the line reader over a
// chunk in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "parsing/field_splitter.h"
#include "platform/file_system.h"
#include "text/block_index.h"
#include "text/codepage.h"
#include "text/cp936.h"
#include "text/line_reader.h"

namespace subscount {
namespace {

constexpr const CodePage* kCp936 = &Cp936CodePage();

// 8 TAB-separated fields of digits, about 80 bytes a line.
std::string AsciiLines(std::size_t bytes) {
  std::mt19937 random(1);
  std::string out;
  while (out.size() < bytes) {
    for (int f = 0; f < 8; ++f) {
      if (f)
        out.push_back('\t');
      out.append(std::to_string(random() % 1000000000));
    }
    out.push_back('\n');
  }
  out.resize(bytes);
  return out;
}

// The same shape, about half the field bytes CJK ideographs (UTF-8); with
// |middle_dot|, one field a line also holds U+00B7, a two-byte character
// common in Chinese text (it joins the parts of a foreign name).
std::string CjkLines(std::size_t bytes, bool middle_dot = false) {
  std::mt19937 random(2);
  std::string out;
  while (out.size() < bytes) {
    for (int f = 0; f < 8; ++f) {
      if (f)
        out.push_back('\t');
      for (int k = 0; k < 2; ++k) {
        auto c = static_cast<char32_t>(0x4E00 + random() % (0x9FA5 - 0x4E00));
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
      if (middle_dot && f == 3)
        out.append("\xC2\xB7");
      out.append(std::to_string(random() % 1000000));
    }
    out.push_back('\n');
  }
  return out;
}

std::vector<std::string_view> Lines(const std::string& text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.emplace_back(text.data() + start, i - start);
      start = i + 1;
    }
  }
  return lines;
}

void BM_BlockIndex(benchmark::State& state) {
  const auto& kernel = AvailableBlockIndexKernels()[state.range(0)];
  state.SetLabel(kernel.name);
  std::string text = AsciiLines(32 * 1024);
  BlockIndex index(text.size());
  for (auto _ : state) {
    index.Build(text.data(), text.size(), false, kernel.build);
    benchmark::DoNotOptimize(index.tab_bits());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_BlockIndex)
    ->DenseRange(0, static_cast<int>(AvailableBlockIndexKernels().size()) - 1);

void BM_IsAscii(benchmark::State& state) {
  std::string text = AsciiLines(1 << 20);
  std::vector<std::string_view> lines = Lines(text);
  for (auto _ : state) {
    for (std::string_view line : lines) benchmark::DoNotOptimize(IsAscii(line));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_IsAscii);

// Converts each of |pieces| of |text| to 936 in turn.
void TranscodePieces(benchmark::State& state, const std::string& text,
                     const std::vector<std::string_view>& pieces,
                     const CodePage& from) {
  std::string out;
  std::u16string scratch;
  for (auto _ : state) {
    for (std::string_view piece : pieces) {
      out.clear();
      Transcode(piece, from, Cp936CodePage(), out, scratch);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void TranscodeLines(benchmark::State& state, const std::string& text,
                    const CodePage& from) {
  TranscodePieces(state, text, Lines(text), from);
}

void BM_Utf8To936_Cjk(benchmark::State& state) {
  TranscodeLines(state, CjkLines(1 << 20), Utf8CodePage());
}
BENCHMARK(BM_Utf8To936_Cjk);

// The job converts the lines of a chunk that hold non-ASCII bytes as one
// run: here 32 KiB pieces of CJK lines, each cut after a line break.
void BM_Utf8To936_CjkRuns(benchmark::State& state) {
  const std::string text = CjkLines(1 << 20);
  std::vector<std::string_view> runs;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.size(), at + 32 * 1024);
    const std::size_t brk = text.rfind('\n', end - 1);
    if (brk != std::string::npos && brk >= at && end < text.size())
      end = brk + 1;
    runs.emplace_back(text.data() + at, end - at);
    at = end;
  }
  TranscodePieces(state, text, runs, Utf8CodePage());
}
BENCHMARK(BM_Utf8To936_CjkRuns);

// Each UTF-8 -> 936 kernel on the same 32 KiB runs of CJK lines, without
// (second argument 0) and with (1) a two-byte character on each line.
void BM_Utf8To936_Kernel(benchmark::State& state) {
  const auto& kernel =
      cp936::AvailableUtf8To936Kernels()[static_cast<std::size_t>(
          state.range(0))];
  const bool middle_dot = state.range(1) != 0;
  state.SetLabel(std::string(kernel.name) + (middle_dot ? " with U+00B7" : ""));
  const std::string text = CjkLines(1 << 20, middle_dot);
  std::string out;
  for (auto _ : state) {
    for (std::size_t at = 0; at < text.size(); at += 32 * 1024) {
      out.clear();
      cp936::EncodeFromUtf8With(
          kernel.encode,
          std::string_view(text).substr(
              at, std::min<std::size_t>(32 * 1024, text.size() - at)),
          out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Utf8To936_Kernel)
    ->ArgsProduct(
        {benchmark::CreateDenseRange(
             0, static_cast<int>(cp936::AvailableUtf8To936Kernels().size()) - 1,
             1),
         {0, 1}});

void BM_Utf8To936_Ascii(benchmark::State& state) {
  TranscodeLines(state, AsciiLines(1 << 20), Utf8CodePage());
}
BENCHMARK(BM_Utf8To936_Ascii);

void BM_936To936_Cjk(benchmark::State& state) {
  std::string gbk;
  std::u16string scratch;
  Transcode(CjkLines(1 << 20), Utf8CodePage(), Cp936CodePage(), gbk, scratch);
  TranscodeLines(state, gbk, Cp936CodePage());
}
BENCHMARK(BM_936To936_Cjk);

void BM_SplitToList(benchmark::State& state) {
  const bool indexed = state.range(0) != 0;
  state.SetLabel(indexed ? "with block index" : "byte scan");
  std::string text = AsciiLines(32 * 1024);
  BlockIndex block_index(text.size());
  block_index.Build(text.data(), text.size());
  std::vector<std::string_view> lines = Lines(text);
  // Looked up before timing: the line reader hands each line's TABs out
  // as it goes.
  std::vector<SeparatorIndex> tabs;
  for (std::string_view line : lines) {
    const auto from = static_cast<std::size_t>(line.data() - text.data());
    tabs.push_back(block_index.TabsIn(from, from + line.size()));
  }
  MultiByteList list;
  const MultiByteView tab{"\t", kCp936};
  for (auto _ : state) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SplitToList({lines[i], kCp936}, tab, &list, true, false, Cp936CodePage(),
                  indexed ? &tabs[i] : nullptr);
      benchmark::DoNotOptimize(list.size());
    }
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_SplitToList)->Arg(0)->Arg(1);

class MemoryFile final : public ReadableFile {
 public:
  explicit MemoryFile(const std::string& data) : data_(data) {}
  std::size_t Read(char* buffer, std::size_t size, std::error_code&) override {
    std::size_t n = std::min(size, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                     std::error_code&) override {
    if (offset >= data_.size())
      return 0;
    std::size_t n = std::min<std::size_t>(size, data_.size() - offset);
    std::memcpy(buffer, data_.data() + offset, n);
    return n;
  }
  std::uint64_t size() const override { return data_.size(); }

 private:
  const std::string& data_;
  std::size_t pos_ = 0;
};

void BM_LineReader(benchmark::State& state) {
  std::string text = AsciiLines(4 << 20);
  LongLineBudget budget(LongLineBudget::kProcessBytes);
  LineBuffer buffer(32 * 1024, budget);
  for (auto _ : state) {
    MemoryFile file(text);
    LineReader reader(file, Utf8CodePage(), buffer);
    std::size_t n = 0;
    reader.ForEachLine(
        [&](std::string_view, const LineFacts& facts) { n += facts.ascii; });
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_LineReader);

// The job's loop without the file system: every line of 4 MiB of records
// read, checked for ASCII and cut at its TABs.
void BM_ReadAndSplit(benchmark::State& state) {
  std::string text = AsciiLines(4 << 20);
  const MultiByteView tab{"\t", kCp936};
  MultiByteList list;
  LongLineBudget budget(LongLineBudget::kProcessBytes);
  LineBuffer buffer(32 * 1024, budget);
  for (auto _ : state) {
    MemoryFile file(text);
    LineReader reader(file, Utf8CodePage(), buffer);
    std::size_t n = 0;
    reader.ForEachLine([&](std::string_view line, const LineFacts& facts) {
      n += facts.ascii;
      SplitToList({line, kCp936}, tab, &list, true, false, Cp936CodePage(),
                  facts.tabs.bits != nullptr ? &facts.tabs : nullptr);
    });
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(list.size());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ReadAndSplit);

}  // namespace
}  // namespace subscount

BENCHMARK_MAIN();
