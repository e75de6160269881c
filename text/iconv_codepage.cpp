#include "text/iconv_codepage.h"

#include <iconv.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace subscount {
namespace {

// UTF-16 in the byte order of char16_t in memory.
constexpr const char* kWideCodeset =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t kIconvError = static_cast<std::size_t>(-1);

struct KnownId {
  std::string_view key;
  CodePageId id;
};

constexpr KnownId kKnownIds[] = {
    {"ASCII", 20127},      {"USASCII", 20127},      {"ANSIX341968", 20127},
    {"ISO88591", 28591},   {"ISO885911987", 28591}, {"LATIN1", 28591},
    {"L1", 28591},         {"IBM819", 28591},       {"CP819", 28591},
    {"ISO88592", 28592},   {"LATIN2", 28592},       {"ISO88593", 28593},
    {"ISO88594", 28594},   {"ISO88595", 28595},     {"ISO88596", 28596},
    {"ISO88597", 28597},   {"ISO88598", 28598},     {"ISO88599", 28599},
    {"ISO885913", 28603},  {"ISO885915", 28605},    {"LATIN9", 28605},
    {"KOI8R", 20866},      {"KOI8U", 21866},        {"CP1250", 1250},
    {"WINDOWS1250", 1250}, {"CP1251", 1251},        {"WINDOWS1251", 1251},
    {"CP1252", 1252},      {"WINDOWS1252", 1252},   {"CP1253", 1253},
    {"WINDOWS1253", 1253}, {"CP1254", 1254},        {"WINDOWS1254", 1254},
    {"CP1255", 1255},      {"WINDOWS1255", 1255},   {"CP1256", 1256},
    {"WINDOWS1256", 1256}, {"CP1257", 1257},        {"WINDOWS1257", 1257},
    {"CP1258", 1258},      {"WINDOWS1258", 1258},   {"CP437", 437},
    {"IBM437", 437},       {"CP850", 850},          {"IBM850", 850},
    {"CP866", 866},        {"IBM866", 866},         {"CP874", 874},
    {"BIG5", 950},         {"CP950", 950},          {"SHIFTJIS", 932},
    {"SJIS", 932},         {"CP932", 932},          {"WINDOWS31J", 932},
    {"EUCJP", 20932},      {"EUCKR", 51949},        {"CP949", 949},
    {"UHC", 949},          {"GB18030", 54936},      {"UTF16LE", 1200},
    {"UTF16BE", 1201},     {"UTF32LE", 12000},      {"UTF32BE", 12001},
    {"UTF7", 65000},
};

// Runs iconv from |*in| (or flushes when |in| is null) into |out| after its
// first |*used| units, growing |out| while iconv runs out of room. Returns 0
// when all the input went through, otherwise the error iconv stopped with.
template <typename String>
int Convert(iconv_t cd, char** in, std::size_t* in_left, String& out,
            std::size_t* used) {
  constexpr std::size_t kUnit = sizeof(typename String::value_type);
  for (;;) {
    char* const base = reinterpret_cast<char*>(out.data());
    char* o = base + *used * kUnit;
    std::size_t o_left = (out.size() - *used) * kUnit;
    const std::size_t r = iconv(cd, in, in_left, &o, &o_left);
    const int error = errno;
    *used = static_cast<std::size_t>(o - base) / kUnit;
    if (r != kIconvError)
      return 0;
    if (error != E2BIG)
      return error;
    out.resize(out.size() + out.size() / 2 + 16);
  }
}

void DecodeWith(iconv_t cd, std::string_view bytes, std::u16string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::size_t used = out.size();
  out.resize(used + bytes.size() + 8);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0 && Convert(cd, &in, &in_left, out, &used) != 0) {
    // EILSEQ (not valid here) or EINVAL (cut short by the end of the input):
    // one U+FFFD for the byte, and on with the next one.
    if (used == out.size())
      out.resize(out.size() + 16);
    out[used++] = kReplacementChar;
    ++in;
    --in_left;
  }
  // Emits a character a stateful decoder may still hold (a base letter
  // waiting for a combining mark, say).
  Convert(cd, nullptr, nullptr, out, &used);
  out.resize(used);
}

void EncodeWith(iconv_t cd, std::u16string_view text, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::size_t used = out.size();
  out.resize(used + 2 * text.size() + 16);
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
  std::size_t in_left = 2 * text.size();
  while (in_left > 0 && Convert(cd, &in, &in_left, out, &used) != 0) {
    // The unit at |in| has no mapping or is an unpaired surrogate (EILSEQ),
    // or is a high surrogate at the end (EINVAL). A valid pair is skipped
    // as one character.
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
    // "?" goes through the same handle, so that a stateful codeset writes it
    // in the right shift state. If even "?" has no mapping, nothing is
    // written.
    char16_t question = u'?';
    char* q = reinterpret_cast<char*>(&question);
    std::size_t q_left = 2;
    Convert(cd, &q, &q_left, out, &used);
  }
  // Returns a stateful codeset to its initial shift state.
  Convert(cd, nullptr, nullptr, out, &used);
  out.resize(used);
}

// True when the codeset is ASCII as far as this program can tell: every byte
// 0x00-0x7F decodes to the same character and back, no shift sequence of
// the common stateful codesets (ISO-2022, HZ, UTF-7) does anything, and a
// TAB, LF or CR after any other byte is still that character.
bool IsAsciiSuperset(iconv_t decoder, iconv_t encoder) {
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

struct Handles {
  iconv_t decoder;
  iconv_t encoder;
};

bool OpenHandles(const std::string& name, Handles* handles) {
  handles->decoder = iconv_open(kWideCodeset, name.c_str());
  if (handles->decoder == kNoHandle)
    return false;
  handles->encoder = iconv_open(name.c_str(), kWideCodeset);
  if (handles->encoder == kNoHandle) {
    iconv_close(handles->decoder);
    return false;
  }
  return true;
}

void CloseHandles(const Handles& handles) {
  iconv_close(handles.decoder);
  iconv_close(handles.encoder);
}

// The iconv handles this thread opened, by code page serial number (not by
// address: a code page freed early must not lend its handles to a new one
// at the same address). They are closed when the thread ends.
class ThreadHandles {
 public:
  ThreadHandles() = default;
  ThreadHandles(const ThreadHandles&) = delete;
  ThreadHandles& operator=(const ThreadHandles&) = delete;
  ~ThreadHandles() {
    for (const Entry& e : entries_) CloseHandles(e.handles);
  }

  bool Get(std::uint64_t serial, const std::string& name, Handles* handles) {
    for (const Entry& e : entries_) {
      if (e.serial == serial) {
        *handles = e.handles;
        return true;
      }
    }
    if (!OpenHandles(name, handles))
      return false;
    entries_.push_back({serial, *handles});
    return true;
  }

 private:
  struct Entry {
    std::uint64_t serial;
    Handles handles;
  };
  std::vector<Entry> entries_;
};

thread_local ThreadHandles thread_handles;

std::uint64_t NextSerial() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

class IconvCodePage final : public CodePage {
 public:
  IconvCodePage(CodePageId id, std::string name, bool ascii_superset,
                Handles shared)
      : CodePage(id, std::move(name), ascii_superset, {}),
        serial_(NextSerial()),
        shared_(shared) {}
  ~IconvCodePage() override { CloseHandles(shared_); }

  void Decode(std::string_view bytes, std::u16string& out) const override {
    Handles local;
    if (thread_handles.Get(serial_, name(), &local)) {
      DecodeWith(local.decoder, bytes, out);
      return;
    }
    // This thread could not open handles of its own: share the first ones.
    std::lock_guard<std::mutex> lock(shared_mutex_);
    DecodeWith(shared_.decoder, bytes, out);
  }

  void Encode(std::u16string_view text, std::string& out) const override {
    Handles local;
    if (thread_handles.Get(serial_, name(), &local)) {
      EncodeWith(local.encoder, text, out);
      return;
    }
    std::lock_guard<std::mutex> lock(shared_mutex_);
    EncodeWith(shared_.encoder, text, out);
  }

 private:
  const std::uint64_t serial_;
  const Handles shared_;
  mutable std::mutex shared_mutex_;
};

}  // namespace

std::string NormalizeCodesetName(std::string_view name) {
  std::string key;
  for (char ch : name) {
    if (ch >= 'a' && ch <= 'z') {
      key.push_back(static_cast<char>(ch - 'a' + 'A'));
    } else if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
      key.push_back(ch);
    }
  }
  return key;
}

CodePageId WellKnownCodePageId(std::string_view name) {
  const std::string key = NormalizeCodesetName(name);
  for (const KnownId& known : kKnownIds) {
    if (known.key == key)
      return known.id;
  }
  return 0;
}

CodePageId HashedCodePageId(std::string_view name) {
  std::uint32_t hash = 2166136261u;  // 32-bit FNV-1a
  for (char ch : NormalizeCodesetName(name)) {
    hash ^= static_cast<unsigned char>(ch);
    hash *= 16777619u;
  }
  return 100000 + hash % 900000;
}

std::unique_ptr<CodePage> OpenIconvCodePage(std::string_view name,
                                            CodePageId id) {
  // A "//TRANSLIT" or "//IGNORE" suffix would change what conversions do.
  if (name.empty() || name.find_first_of(std::string_view("/\0", 2)) !=
                          std::string_view::npos) {
    return nullptr;
  }
  std::string codeset(name);
  Handles handles;
  if (!OpenHandles(codeset, &handles))
    return nullptr;
  const bool ascii = IsAsciiSuperset(handles.decoder, handles.encoder);
  return std::make_unique<IconvCodePage>(id, std::move(codeset), ascii,
                                         handles);
}

}  // namespace subscount
