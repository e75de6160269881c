// Code pages: conversions between wide text (UTF-16) and code-page bytes.
//
// A CodePage is immutable after construction and safe to share across jobs;
// no conversion keeps state between calls. Conversions never fail: bytes that
// are not valid in a code page decode to U+FFFD, and characters a code page
// cannot represent encode to its default character.
#ifndef SUBSCOUNT_TEXT_CODEPAGE_H_
#define SUBSCOUNT_TEXT_CODEPAGE_H_

#include <string>
#include <string_view>

namespace subscount {

/// What bytes that are not valid in a code page decode to, in every one.
inline constexpr char16_t kReplacementChar = u'\uFFFD';

/// A code page is known by its address: the built-in ones are constants,
/// and FindEncoding hands out one page for each name, for the life of the
/// process. Pages are never deleted, through this type or any other.
class CodePage {
 public:
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  /// The codeset name: "UTF-8" and "GBK" for the built-in code pages
  /// whichever alias found them, otherwise the name the iconv code page was
  /// found under.
  std::string_view name() const { return name_; }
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
  /// |name| must outlive the page.
  constexpr CodePage(std::string_view name, bool ascii_superset,
                     std::string_view bom)
      : name_(name), ascii_superset_(ascii_superset), bom_(bom) {}
  ~CodePage() = default;

 private:
  std::string_view name_;
  bool ascii_superset_;
  std::string_view bom_;
};

namespace internal {

// The built-in code pages' types, declared here so that the pages
// themselves can be constants.
class Utf8Page final : public CodePage {
 public:
  constexpr Utf8Page() : CodePage("UTF-8", true, "\xEF\xBB\xBF") {}
  void Decode(std::string_view bytes, std::u16string& out) const override;
  void Encode(std::u16string_view text, std::string& out) const override;
};

// Bytes 0x40-0x7E can be trail bytes in 936, but a lead byte only takes a
// trail byte, so CR, LF, TAB and every byte below 0x40 are always themselves
// and an ASCII run that starts between characters is ASCII text.
class Cp936Page final : public CodePage {
 public:
  constexpr Cp936Page() : CodePage("GBK", true, {}) {}
  void Decode(std::string_view bytes, std::u16string& out) const override;
  void Encode(std::u16string_view text, std::string& out) const override;
};

extern const Utf8Page kUtf8Page;
extern const Cp936Page kCp936Page;

}  // namespace internal

/// The built-in UTF-8 code page (65001). Usable in constant expressions and
/// from static initializers.
constexpr const CodePage& Utf8CodePage() { return internal::kUtf8Page; }
/// The built-in Windows code page 936 (GBK with the euro sign at 0x80, the
/// user-defined areas in the private-use area and best-fit encoding).
/// Usable as Utf8CodePage() is.
constexpr const CodePage& Cp936CodePage() { return internal::kCp936Page; }

/// Finds the code page of a locale codeset or encoding name, matched without
/// regard to case: "UTF-8"/"utf8" -> 65001, "GBK"/"CP936"/"GB2312"/"EUC-CN"
/// -> 936, any other name iconv knows -> a code page backed by iconv, the
/// same one each time the name is looked up. Returns nullptr when
/// the name is unknown (or asks iconv for "//TRANSLIT" and the like). The
/// result lives as long as the process. Thread-safe.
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
