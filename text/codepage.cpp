#include "text/codepage.h"

#include <map>
#include <memory>
#include <string>

#include "platform/lock.h"
#include "platform/thread_annotations.h"
#include "text/ascii.h"
#include "text/cp936.h"
#include "text/iconv_codepage.h"
#include "text/utf8.h"

namespace subscount {
namespace {

class Utf8Page final : public CodePage {
 public:
  Utf8Page() : CodePage(kCpUtf8, "UTF-8", true, utf8::kBom) {}
  void Decode(std::string_view bytes, std::u16string& out) const override {
    utf8::DecodeToUtf16(bytes, out);
  }
  void Encode(std::u16string_view text, std::string& out) const override {
    utf8::EncodeFromUtf16(text, out);
  }
};

// Bytes 0x40-0x7E can be trail bytes in 936, but a lead byte only takes a
// trail byte, so CR, LF, TAB and every byte below 0x40 are always themselves
// and an ASCII run that starts between characters is ASCII text.
class Cp936Page final : public CodePage {
 public:
  Cp936Page() : CodePage(kCp936, "GBK", true, {}) {}
  void Decode(std::string_view bytes, std::u16string& out) const override {
    cp936::DecodeToUtf16(bytes, out);
  }
  void Encode(std::u16string_view text, std::string& out) const override {
    cp936::EncodeFromUtf16(text, out);
  }
};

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

// The iconv code pages found so far, by lower-cased name. Never destroyed:
// the pages it hands out live as long as the process, threads included.
struct Registry {
  Lock mutex;
  std::map<std::string, std::unique_ptr<CodePage>, std::less<>> by_name
      GUARDED_BY(mutex);
  // Hashed numbers in use, with the normalized name that owns each, so that
  // two codesets whose names hash alike still get different numbers.
  std::map<CodePageId, std::string> hashed_owner GUARDED_BY(mutex);
};

Registry& GetRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

const CodePage* FindIconvCodePage(std::string_view name) {
  const std::string lower = ToLower(name);
  Registry& registry = GetRegistry();
  LockGuard lock(registry.mutex);
  if (auto it = registry.by_name.find(lower); it != registry.by_name.end()) {
    return it->second.get();
  }
  CodePageId id = WellKnownCodePageId(name);
  std::string key;
  if (id == 0) {
    key = NormalizeCodesetName(name);
    id = HashedCodePageId(name);
    for (;;) {
      auto owner = registry.hashed_owner.find(id);
      if (owner == registry.hashed_owner.end() || owner->second == key)
        break;
      id = id == 999999 ? 100000 : id + 1;
    }
  }
  std::unique_ptr<CodePage> page = OpenIconvCodePage(name, id);
  if (page == nullptr)
    return nullptr;
  if (!key.empty())
    registry.hashed_owner.emplace(id, std::move(key));
  const CodePage* result = page.get();
  registry.by_name.emplace(lower, std::move(page));
  return result;
}

}  // namespace

const CodePage& Utf8CodePage() {
  static const Utf8Page* const page = new Utf8Page;
  return *page;
}

const CodePage& Cp936CodePage() {
  static const Cp936Page* const page = new Cp936Page;
  return *page;
}

const CodePage* FindEncoding(std::string_view name) {
  const std::string lower = ToLower(name);
  if (IsOneOf(lower, {"utf-8", "utf8", "cp65001", "65001"})) {
    return &Utf8CodePage();
  }
  // glibc's GB2312 and EUC-CN locales use a subset of GBK, so 936 decodes
  // their text too.
  if (IsOneOf(lower, {"gbk", "cp936", "gb2312", "euc-cn", "euccn", "936",
                      "windows-936", "ms936"})) {
    return &Cp936CodePage();
  }
  return FindIconvCodePage(name);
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
