// Differential target: LineReader against a reference splitter.
//
// The input chooses the code page (which decides the byte-order mark that
// is skipped), the reader's chunk size, the sizes the fake file hands out
// on each read and, optionally, the offset at which a read fails; the rest
// is the file. The reference splits the bytes delivered before the failure
// by the rules alone: a line ends at LF, at CR LF or at a lone CR, text after
// the last break is a line, and a leading mark of the code page is dropped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/file_system.h"
#include "text/codepage.h"
#include "text/line_reader.h"

namespace {

using subscount::fuzz::Show;

// Hands out |content| in pieces of the given sizes, in turn; fails from
// |fail_at| on when |fail| is set.
class ChoppyFile final : public subscount::ReadableFile {
 public:
  ChoppyFile(std::string_view content, std::vector<std::size_t> sizes,
             bool fail, std::size_t fail_at)
      : content_(content),
        sizes_(std::move(sizes)),
        fail_(fail),
        fail_at_(fail_at) {}

  std::size_t Read(char* buffer, std::size_t size,
                   std::error_code& error) override {
    FUZZ_CHECK("zero-read", size > 0, "Read asked for no bytes");
    ++reads_;
    std::size_t end = fail_ ? fail_at_ : content_.size();
    if (fail_ && pos_ == fail_at_) {
      error = std::make_error_code(std::errc::io_error);
      return 0;
    }
    std::size_t n = std::min(size, end - pos_);
    if (!sizes_.empty())
      n = std::min(n, sizes_[reads_ % sizes_.size()]);
    std::copy_n(content_.data() + pos_, n, buffer);
    pos_ += n;
    return n;
  }

 private:
  std::string_view content_;
  std::vector<std::size_t> sizes_;
  bool fail_;
  std::size_t fail_at_;
  std::size_t pos_ = 0;
  std::size_t reads_ = 0;
};

std::vector<std::string> ReferenceLines(std::string_view data,
                                        std::string_view bom) {
  if (!bom.empty() && data.substr(0, bom.size()) == bom) {
    data.remove_prefix(bom.size());
  }
  std::vector<std::string> lines;
  std::string current;
  bool open = false;
  for (std::size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(current);
      current.clear();
      open = false;
      if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
        ++i;
    } else {
      current.push_back(c);
      open = true;
    }
  }
  if (open)
    lines.push_back(current);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  subscount::fuzz::FuzzInput in(data, size);
  const subscount::CodePage& code_page =
      in.Bool() ? subscount::Utf8CodePage() : subscount::Cp936CodePage();
  std::size_t chunk = in.Bool() ? in.InRange(1, 8) : in.InRange(1, 70000);
  std::vector<std::size_t> sizes(in.InRange(0, 8));
  for (std::size_t& s : sizes) s = in.InRange(1, 9);
  bool fail = in.Bool();
  std::size_t fail_at = in.InRange(0, 65535);
  std::string content = in.Rest();
  fail_at = std::min(fail_at, content.size());

  std::string_view delivered(content);
  if (fail)
    delivered = delivered.substr(0, fail_at);
  std::vector<std::string> want = ReferenceLines(delivered, code_page.bom());

  ChoppyFile file(content, sizes, fail, fail_at);
  subscount::LineReader reader(file, code_page, chunk);
  std::string_view line;
  std::size_t n = 0;
  while (reader.ReadLine(line)) {
    FUZZ_CHECK("extra-line", n < want.size(),
               "extra line " + Show(line) + " in " + Show(delivered));
    if (n >= want.size())
      break;
    FUZZ_CHECK("line-bytes", line == want[n],
               "line " + std::to_string(n) + " is " + Show(line) +
                   ", expected " + Show(want[n]) + " in " + Show(delivered));
    ++n;
  }
  FUZZ_CHECK("line-count", n == want.size(),
             std::to_string(n) + " lines, expected " +
                 std::to_string(want.size()) + " in " + Show(delivered));
  FUZZ_CHECK("line-after-end", !reader.ReadLine(line), "a line after the end");
  FUZZ_CHECK("read-failed-flag", reader.read_failed() == fail,
             "read_failed() is wrong");
  return 0;
}
