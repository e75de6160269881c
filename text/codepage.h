// Code pages: conversions between wide text (UTF-16) and code-page bytes.
//
// A CodePage is immutable after construction and safe to share across jobs;
// no conversion keeps state between calls. Conversions never fail: bytes that
// are not valid in a code page decode to U+FFFD, and characters a code page
// cannot represent encode to its default character.
#ifndef SUBSCOUNT_TEXT_CODEPAGE_H_
#define SUBSCOUNT_TEXT_CODEPAGE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace subscount {

using CodePageId = std::uint32_t;
inline constexpr CodePageId kCpUtf8 = 65001;
inline constexpr CodePageId kCp936 = 936;

/// What bytes that are not valid in a code page decode to, in every one.
inline constexpr char16_t kReplacementChar = u'\uFFFD';

class CodePage {
 public:
  virtual ~CodePage() = default;
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  CodePageId id() const { return id_; }
  /// The codeset name: "UTF-8" and "GBK" for the built-in code pages
  /// whichever alias found them, otherwise the name the iconv code page was
  /// found under.
  const std::string& name() const { return name_; }
  /// True when bytes 0x00-0x7F are ASCII, so ASCII text is its own encoding,
  /// and CR/LF/TAB bytes are always those characters, never part of a
  /// multibyte character. (Other ASCII bytes can be: 0x40-0x7E are trail
  /// bytes in 936 and Big5, digits in four-byte GB18030 characters.)
  bool ascii_superset() const { return ascii_superset_; }
  /// The byte-order mark a text file in this code page may start with, or
  /// empty when it has none (only UTF-8 has one among ours).
  std::string_view bom() const { return bom_; }

  /// Appends the UTF-16 form of |bytes| to |out|.
  virtual void Decode(std::string_view bytes, std::u16string& out) const = 0;
  /// Appends the code-page form of |text| to |out|.
  virtual void Encode(std::u16string_view text, std::string& out) const = 0;

 protected:
  CodePage(CodePageId id, std::string name, bool ascii_superset,
           std::string_view bom)
      : id_(id),
        name_(std::move(name)),
        ascii_superset_(ascii_superset),
        bom_(bom) {}

 private:
  CodePageId id_;
  std::string name_;
  bool ascii_superset_;
  std::string_view bom_;
};

/// The built-in UTF-8 code page (65001).
const CodePage& Utf8CodePage();
/// The built-in Windows code page 936 (GBK with the euro sign at 0x80, the
/// user-defined areas in the private-use area and best-fit encoding).
const CodePage& Cp936CodePage();

/// Finds the code page of a locale codeset or encoding name, matched without
/// regard to case: "UTF-8"/"utf8" -> 65001, "GBK"/"CP936"/"GB2312"/"EUC-CN"
/// -> 936, any other name iconv knows -> a code page backed by iconv, with
/// the Windows number of the codeset where there is a well-known one
/// ("ISO-8859-1" -> 28591, "ASCII" -> 20127, ...) and otherwise a number of
/// 100000 or more that is the same in every run. Returns nullptr when the
/// name is unknown (or asks iconv for "//TRANSLIT" and the like). The result
/// lives as long as the process. Thread-safe.
const CodePage* FindEncoding(std::string_view name);

/// Appends to |out| the bytes of |src| (in |from|) converted to |to|, exactly
/// as to.Encode(from.Decode(src)) would, but without the UTF-16 detour for
/// the common pairs (UTF-8 or 936 into 936 or UTF-8) and with ASCII runs
/// copied as they are when both code pages are ASCII supersets. |scratch| is
/// working storage for the general path; pass the same one every time to
/// avoid allocations.
void Transcode(std::string_view src, const CodePage& from, const CodePage& to,
               std::string& out, std::u16string& scratch);

/// True when converting |src| from |from| to |to| would give |src| back
/// byte for byte, so that a caller may use it as it is. May answer false
/// for a text that would come back unchanged, never true for one that
/// would not; answers for 936 to 936, the pair whose check is cheap.
bool ConvertsToItself(std::string_view src, const CodePage& from,
                      const CodePage& to);

/// True when every byte of |bytes| is below 0x80.
bool IsAscii(std::string_view bytes);

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_CODEPAGE_H_
