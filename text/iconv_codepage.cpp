#include "text/iconv_codepage.h"

#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/charset_converter.h"
#include "platform/lock.h"
#include "platform/thread_annotations.h"

namespace subscount {
namespace {

// UTF-16 in the byte order of char16_t in memory.
constexpr const char* kWideCodeset =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// Runs |converter| from |*in| (or flushes it when |in| is null) into |out|
// after its first |*used| units, growing |out| while the conversion runs out
// of room. Returns kDone when all the input went through, otherwise where
// it stopped.
template <typename String>
CharsetConverter::Status Convert(CharsetConverter& converter, const char** in,
                                 std::size_t* in_left, String& out,
                                 std::size_t* used) {
  constexpr std::size_t kUnit = sizeof(typename String::value_type);
  for (;;) {
    char* const base = reinterpret_cast<char*>(out.data());
    char* o = base + *used * kUnit;
    std::size_t o_left = (out.size() - *used) * kUnit;
    const CharsetConverter::Status status =
        converter.Convert(in, in_left, &o, &o_left);
    *used = static_cast<std::size_t>(o - base) / kUnit;
    if (status != CharsetConverter::Status::kOutputFull)
      return status;
    out.resize(out.size() + out.size() / 2 + 16);
  }
}

constexpr CharsetConverter::Status kDone = CharsetConverter::Status::kDone;

void DecodeWith(CharsetConverter& converter, std::string_view bytes,
                std::u16string& out) {
  converter.Reset();
  std::size_t used = out.size();
  out.resize(used + bytes.size() + 8);
  const char* in = bytes.data();
  std::size_t in_left = bytes.size();
  while (in_left > 0 &&
         Convert(converter, &in, &in_left, out, &used) != kDone) {
    // Not valid here, or cut short by the end of the input: one U+FFFD for
    // the byte, and on with the next one.
    if (used == out.size())
      out.resize(out.size() + 16);
    out[used++] = kReplacementChar;
    ++in;
    --in_left;
  }
  // Emits a character a stateful decoder may still hold (a base letter
  // waiting for a combining mark, say).
  Convert(converter, nullptr, nullptr, out, &used);
  out.resize(used);
}

void EncodeWith(CharsetConverter& converter, std::u16string_view text,
                std::string& out) {
  converter.Reset();
  std::size_t used = out.size();
  out.resize(used + 2 * text.size() + 16);
  const char* in = reinterpret_cast<const char*>(text.data());
  std::size_t in_left = 2 * text.size();
  while (in_left > 0 &&
         Convert(converter, &in, &in_left, out, &used) != kDone) {
    // The unit at |in| has no mapping or is an unpaired surrogate, or is a
    // high surrogate at the end. A valid pair is skipped as one character.
    std::size_t skip = 2;
    char16_t unit;
    std::memcpy(&unit, in, 2);
    if (unit >= 0xD800 && unit <= 0xDBFF && in_left >= 4) {
      char16_t next;
      std::memcpy(&next, in + 2, 2);
      if (next >= 0xDC00 && next <= 0xDFFF)
        skip = 4;
    }
    in += skip;
    in_left -= skip;
    // "?" goes through the same converter, so that a stateful codeset writes it
    // in the right shift state. If even "?" has no mapping, nothing is
    // written.
    const char16_t question = u'?';
    const char* q = reinterpret_cast<const char*>(&question);
    std::size_t q_left = 2;
    Convert(converter, &q, &q_left, out, &used);
  }
  // Returns a stateful codeset to its initial shift state.
  Convert(converter, nullptr, nullptr, out, &used);
  out.resize(used);
}

// True when the codeset is ASCII as far as this program can tell: every byte
// 0x00-0x7F decodes to the same character and back, no shift sequence of
// the common stateful codesets (ISO-2022, HZ, UTF-7) does anything, and a
// TAB, LF or CR after any other byte is still that character.
bool IsAsciiSuperset(CharsetConverter& decoder, CharsetConverter& encoder) {
  std::u16string text;
  std::string bytes;
  std::string all;
  std::u16string all_text;
  for (char16_t c = 0; c < 0x80; ++c) {
    const char b = static_cast<char>(c);
    text.clear();
    DecodeWith(decoder, std::string_view(&b, 1), text);
    if (text != std::u16string(1, c))
      return false;
    bytes.clear();
    EncodeWith(encoder, text, bytes);
    if (bytes != std::string(1, b))
      return false;
    all.push_back(b);
    all_text.push_back(c);
  }
  text.clear();
  DecodeWith(decoder, all, text);
  if (text != all_text)
    return false;

  constexpr std::string_view kShiftProbes[] = {
      "\x1b$B!!\x1b(B", "\x1b$)C\x0e!!\x0f", "\x1b$A!!", "~{!!~}", "+AGE-",
      "&AGE-",
  };
  for (std::string_view probe : kShiftProbes) {
    text.clear();
    DecodeWith(decoder, probe, text);
    if (text != std::u16string(probe.begin(), probe.end()))
      return false;
  }

  for (int b = 0x80; b <= 0xFF; ++b) {
    for (char control : {'\t', '\n', '\r'}) {
      const char pair[2] = {static_cast<char>(b), control};
      text.clear();
      DecodeWith(decoder, std::string_view(pair, 2), text);
      if (text.empty() || text.back() != static_cast<char16_t>(control)) {
        return false;
      }
    }
  }
  return true;
}

struct Converters {
  CharsetConverter decoder;
  CharsetConverter encoder;
};

std::optional<Converters> OpenConverters(std::string_view name) {
  std::optional<CharsetConverter> decoder =
      CharsetConverter::Open(kWideCodeset, name);
  if (!decoder)
    return std::nullopt;
  std::optional<CharsetConverter> encoder =
      CharsetConverter::Open(name, kWideCodeset);
  if (!encoder)
    return std::nullopt;
  return Converters{std::move(*decoder), std::move(*encoder)};
}

// The converters this thread opened, by code page (pages are never freed, so
// an address names one page for good). They are closed when the thread
// ends.
class ThreadConverters {
 public:
  ThreadConverters() = default;
  ThreadConverters(const ThreadConverters&) = delete;
  ThreadConverters& operator=(const ThreadConverters&) = delete;

  // This thread's converters of |page|, named |name|, opened on first use;
  // null when they cannot be opened. Valid until the next call.
  Converters* Get(const CodePage* page, std::string_view name) {
    for (Entry& e : entries_) {
      if (e.page == page)
        return &e.converters;
    }
    std::optional<Converters> opened = OpenConverters(name);
    if (!opened)
      return nullptr;
    entries_.push_back({page, std::move(*opened)});
    return &entries_.back().converters;
  }

 private:
  struct Entry {
    const CodePage* page;
    Converters converters;
  };
  std::vector<Entry> entries_;
};

thread_local ThreadConverters thread_converters;

// Holds the codeset name for the CodePage base, which is built after it.
struct CodesetName {
  std::string codeset;
};

class IconvCodePage final : private CodesetName, public CodePage {
 public:
  IconvCodePage(std::string name, bool ascii_superset, Converters shared)
      : CodesetName{std::move(name)},
        CodePage(codeset, ascii_superset, {}),
        shared_(std::move(shared)) {}

  void Decode(std::string_view bytes, std::u16string& out) const override {
    if (Converters* local = thread_converters.Get(this, codeset)) {
      DecodeWith(local->decoder, bytes, out);
      return;
    }
    // This thread could not open converters of its own: share the first
    // ones.
    LockGuard lock(shared_mutex_);
    DecodeWith(shared_.decoder, bytes, out);
  }

  void Encode(std::u16string_view text, std::string& out) const override {
    if (Converters* local = thread_converters.Get(this, codeset)) {
      EncodeWith(local->encoder, text, out);
      return;
    }
    LockGuard lock(shared_mutex_);
    EncodeWith(shared_.encoder, text, out);
  }

 private:
  mutable Lock shared_mutex_;
  mutable Converters shared_ GUARDED_BY(shared_mutex_);
};

}  // namespace

const CodePage* OpenIconvCodePage(std::string_view name) {
  // A "//TRANSLIT" or "//IGNORE" suffix would change what conversions do.
  if (name.empty() || name.find_first_of(std::string_view("/\0", 2)) !=
                          std::string_view::npos) {
    return nullptr;
  }
  std::optional<Converters> converters = OpenConverters(name);
  if (!converters)
    return nullptr;
  const bool ascii = IsAsciiSuperset(converters->decoder, converters->encoder);
  return new IconvCodePage(std::string(name), ascii, std::move(*converters));
}

}  // namespace subscount
