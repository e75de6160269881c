#include "text/codepage.h"

#include <map>
#include <string>
#include <utility>

#include "platform/lock.h"
#include "platform/thread_annotations.h"
#include "text/ascii.h"
#include "text/cp936.h"
#include "text/iconv_codepage.h"
#include "text/utf8.h"

namespace subscount {
namespace {

// ASCII letters lower-cased; other bytes as they are.
std::string ToLower(std::string_view name) {
  std::string lower(name);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z')
      ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower;
}

bool IsOneOf(std::string_view lower,
             std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (lower == n)
      return true;
  }
  return false;
}

// The iconv code pages found so far, by lower-cased name. Never destroyed,
// nor are the pages: they live as long as the process, threads included.
struct Registry {
  Lock mutex;
  std::map<std::string, const CodePage*, std::less<>> by_name GUARDED_BY(mutex);
};

Registry& GetRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

// |lower| is |name| lower-cased.
const CodePage* FindIconvCodePage(std::string_view name, std::string lower) {
  Registry& registry = GetRegistry();
  LockGuard lock(registry.mutex);
  if (auto it = registry.by_name.find(lower); it != registry.by_name.end()) {
    return it->second;
  }
  const CodePage* page = OpenIconvCodePage(name);
  if (page != nullptr)
    registry.by_name.emplace(std::move(lower), page);
  return page;
}

}  // namespace

namespace internal {

void Utf8Page::Decode(std::string_view bytes, std::u16string& out) const {
  utf8::DecodeToUtf16(bytes, out);
}

void Utf8Page::Encode(std::u16string_view text, std::string& out) const {
  utf8::EncodeFromUtf16(text, out);
}

void Cp936Page::Decode(std::string_view bytes, std::u16string& out) const {
  cp936::DecodeToUtf16(bytes, out);
}

void Cp936Page::Encode(std::u16string_view text, std::string& out) const {
  cp936::EncodeFromUtf16(text, out);
}

// Constant-initialized and trivially destroyed, so usable at any time the
// process runs.
constinit const Utf8Page kUtf8Page;
constinit const Cp936Page kCp936Page;

}  // namespace internal

const CodePage* FindEncoding(std::string_view name) {
  std::string lower = ToLower(name);
  if (IsOneOf(lower, {"utf-8", "utf8", "cp65001", "65001"})) {
    return &Utf8CodePage();
  }
  // glibc's GB2312 and EUC-CN locales use a subset of GBK, so 936 decodes
  // their text too.
  if (IsOneOf(lower, {"gbk", "cp936", "gb2312", "euc-cn", "euccn", "936",
                      "windows-936", "ms936"})) {
    return &Cp936CodePage();
  }
  return FindIconvCodePage(name, std::move(lower));
}

void Transcode(std::string_view src, const CodePage& from, const CodePage& to,
               std::string& out, std::u16string& scratch) {
  const CodePage& utf8_page = Utf8CodePage();
  const CodePage& cp936_page = Cp936CodePage();
  if (&from == &utf8_page) {
    if (&to == &utf8_page)
      return utf8::Sanitize(src, out);
    if (&to == &cp936_page)
      return cp936::EncodeFromUtf8(src, out);
  } else if (&from == &cp936_page) {
    if (&to == &utf8_page)
      return cp936::DecodeToUtf8(src, out);
    if (&to == &cp936_page)
      return cp936::Recode(src, out);
  }
  if (from.ascii_superset() && to.ascii_superset()) {
    const std::size_t n = ascii::PrefixLength(src.data(), src.size());
    if (n == src.size()) {
      out.append(src);
      return;
    }
    // The last ASCII character goes through the conversion: some iconv
    // decoders combine a base letter with the mark after it.
    if (n > 1) {
      out.append(src.data(), n - 1);
      src.remove_prefix(n - 1);
    }
  }
  scratch.clear();
  from.Decode(src, scratch);
  to.Encode(scratch, out);
}

bool ConvertsToItself(std::string_view src, const CodePage& from,
                      const CodePage& to) {
  const CodePage& cp936_page = Cp936CodePage();
  if (&from == &cp936_page && &to == &cp936_page)
    return cp936::RecodesToItself(src);
  return false;
}

bool IsAscii(std::string_view bytes) {
  return ascii::PrefixLength(bytes.data(), bytes.size()) == bytes.size();
}

}  // namespace subscount
