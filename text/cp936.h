// Windows code page 936 (GBK with the euro sign at 0x80, the user-defined
// areas in the private-use area, and best-fit encoding), with the tables of
// ICU's windows-936-2000 converter.
//
// Decoding: bytes 0x00-0x7F are ASCII. A lead byte 0x81-0xFE followed by a
// trail byte (0x40-0x7E or 0x80-0xFE) is one character, or one U+FFFD for
// both bytes when the pair has no mapping (none in the current table). A lead
// byte followed by anything else, or at the end of the input, is U+FFFD on
// its own, and the byte after it is decoded afresh, so a CR, LF or TAB after
// a lead byte is never swallowed. This is also what ICU does.
//
// Encoding uses ICU's round-trip and best-fit mappings; everything else (a
// character with no mapping, U+FFFD, an unpaired surrogate, a surrogate pair
// as a whole) becomes "?". Unlike ICU, default-ignorable characters without a
// mapping (U+200B and the like) become "?" too rather than nothing.
#ifndef SUBSCOUNT_TEXT_CP936_H_
#define SUBSCOUNT_TEXT_CP936_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace subscount::cp936 {

inline constexpr char kDefaultChar = '?';

inline constexpr bool IsLeadByte(unsigned char b) {
  return b >= 0x81 && b <= 0xFE;
}
inline constexpr bool IsTrailByte(unsigned char b) {
  return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

/// The bytes |c| encodes to: a value below 0x100 is one byte, any other is
/// lead << 8 | trail. Characters without a mapping (surrogates included)
/// give '?'.
std::uint16_t EncodeChar(char16_t c);

/// Appends the UTF-16 form of the 936 |bytes| to |out|.
void DecodeToUtf16(std::string_view bytes, std::u16string& out);
/// Appends the 936 form of |text| to |out|.
void EncodeFromUtf16(std::u16string_view text, std::string& out);

// Direct conversions, each the same as going through UTF-16.

/// Appends the UTF-8 form of the 936 |bytes| to |out|.
void DecodeToUtf8(std::string_view bytes, std::string& out);
/// Appends the 936 form of the UTF-8 |bytes| to |out|.
void EncodeFromUtf8(std::string_view bytes, std::string& out);
/// The room a UTF-8 -> 936 conversion may write past one byte per input
/// byte.
inline constexpr std::size_t kUtf8To936Slack = 16;

/// One way EncodeFromUtf8 can do its work: |encode| converts [p, end) into
/// the room at |w| (one byte per input byte and kUtf8To936Slack more) and
/// returns the end of what it wrote. Every kernel gives the same bytes.
struct Utf8To936Kernel {
  using Fn = char* (*)(const unsigned char* p, const unsigned char* end,
                       char* w);
  const char* name;
  Fn encode;
};
/// The kernels this processor can run, the portable one first and the one
/// EncodeFromUtf8 uses last.
std::span<const Utf8To936Kernel> AvailableUtf8To936Kernels();
/// EncodeFromUtf8 with |kernel|.
void EncodeFromUtf8With(Utf8To936Kernel::Fn kernel, std::string_view bytes,
                        std::string& out);
/// Appends |bytes| decoded and encoded again to |out|: pairs that round-trip
/// stay as they are, anything not valid becomes "?".
void Recode(std::string_view bytes, std::string& out);
/// True when Recode would give |bytes| back unchanged: every lead byte has
/// its trail byte and every character encodes back to the same bytes.
bool RecodesToItself(std::string_view bytes);
/// True when, with this table, RecodesToItself is only the first of those
/// conditions: every pair and every single byte encodes back to itself.
bool WellFormedRecodesToItself();

}  // namespace subscount::cp936

#endif  // SUBSCOUNT_TEXT_CP936_H_
