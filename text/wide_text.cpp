#include "text/wide_text.h"

#include <atomic>
#include <charconv>

namespace subscount {
namespace {

std::atomic<const CodePage*> system_code_page{nullptr};
std::atomic<const CodePage*> default_code_page{nullptr};

}  // namespace

void AppendDecimal(std::u16string& out, std::int64_t value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  for (const char* p = digits; p != result.ptr; ++p) out.push_back(*p);
}

std::u16string Format(std::u16string_view pattern,
                      std::initializer_list<std::u16string_view> args) {
  std::u16string out;
  const std::u16string_view* next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() &&
        pattern[i + 1] == u's' && next != args.end()) {
      out.append(*next++);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

std::u16string FromSystemBytes(std::string_view bytes) {
  std::u16string out;
  SystemAnsiCodePage().Decode(bytes, out);
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  Utf8CodePage().Encode(text, out);
  return out;
}

const CodePage& SystemAnsiCodePage() {
  const CodePage* cp = system_code_page.load(std::memory_order_acquire);
  return cp != nullptr ? *cp : Utf8CodePage();
}

void SetSystemAnsiCodePage(const CodePage& code_page) {
  system_code_page.store(&code_page, std::memory_order_release);
}

const CodePage& DefaultMultiByteCodePage() {
  const CodePage* cp = default_code_page.load(std::memory_order_acquire);
  return cp != nullptr ? *cp : SystemAnsiCodePage();
}

void SetDefaultMultiByteCodePage(const CodePage& code_page) {
  default_code_page.store(&code_page, std::memory_order_release);
}

}  // namespace subscount
