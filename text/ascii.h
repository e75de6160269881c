// Scanning and copying runs of ASCII bytes, and finding one byte value, a
// vector at a time (the kernels are in ascii.cpp, for every SIMD target).
#ifndef SUBSCOUNT_TEXT_ASCII_H_
#define SUBSCOUNT_TEXT_ASCII_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace subscount::ascii {

/// The number of leading bytes of |p|[0, n) that are below 0x80.
std::size_t PrefixLength(const char* p, std::size_t n);

/// Copies the ASCII run at the start of |src|[0, n) to |dst| and returns its
/// length. |dst| must have room for n bytes: whole vectors are stored before
/// they are checked, so bytes after the run may be written too (the caller
/// overwrites or drops them).
std::size_t CopyRun(const char* src, std::size_t n, char* dst);

/// Widens the ASCII run at the start of |src|[0, n) into |dst| and returns
/// its length; |dst| must have room for n units (as for CopyRun, units after
/// the run may be written).
std::size_t WidenRun(const char* src, std::size_t n, char16_t* dst);

/// Narrows the run of UTF-16 units below 0x80 at the start of |src|[0, n)
/// into |dst| and returns its length; |dst| must have room for n bytes (as
/// for CopyRun, bytes after the run may be written).
std::size_t NarrowRun(const char16_t* src, std::size_t n, char* dst);

/// The number of bytes of |text| equal to |byte|.
std::size_t CountByte(std::string_view text, char byte);

/// Writes the offset of each byte of |text| equal to |byte| to |out|, in
/// order, and returns how many there are; |out| must have room for them.
std::size_t ByteOffsets(std::string_view text, char byte, std::uint32_t* out);

/// The loop of every conversion below: appends to |out| the conversion of
/// the |n| elements at |in|, in which runs of elements below 0x80 go through
/// |run(p, count, w)|, which returns the run's length, and |convert(p, end,
/// w)| handles what starts at an element >= 0x80, moving |p| past what it
/// read and returning the new write position. Every element may give at
/// most kMaxOut elements out, so that |out| (grown by that much) has room for
/// them and for what the run functions store past a run.
template <std::size_t kMaxOut, typename In, typename Out, typename Run,
          typename Convert>
inline void ConvertRuns(const In* in, std::size_t n,
                        std::basic_string<Out>& out, Run run, Convert convert) {
  const std::size_t start = out.size();
  out.resize(start + kMaxOut * n);
  Out* w = out.data() + start;
  const In* p = in;
  const In* const end = in + n;
  while (p < end) {
    if (*p < 0x80) {
      const std::size_t count = run(p, static_cast<std::size_t>(end - p), w);
      p += count;
      w += count;
    } else {
      w = convert(p, end, w);
    }
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

/// The byte-to-byte conversions: ASCII runs are copied as they are, and
/// |convert| sees const unsigned char pointers. An ASCII prefix is appended
/// without making room for the worst case first.
template <std::size_t kMaxGrowth, typename Convert>
inline void ConvertBytes(std::string_view bytes, std::string& out,
                         Convert convert) {
  const std::size_t prefix = PrefixLength(bytes.data(), bytes.size());
  out.append(bytes.data(), prefix);
  if (prefix == bytes.size())
    return;
  bytes.remove_prefix(prefix);
  ConvertRuns<kMaxGrowth>(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out,
      [](const unsigned char* p, std::size_t count, char* w) {
        return CopyRun(reinterpret_cast<const char*>(p), count, w);
      },
      convert);
}

/// Bytes decoded into UTF-16: ASCII runs are widened.
template <std::size_t kMaxUnits, typename Convert>
inline void WidenBytes(std::string_view bytes, std::u16string& out,
                       Convert convert) {
  ConvertRuns<kMaxUnits>(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out,
      [](const unsigned char* p, std::size_t count, char16_t* w) {
        return WidenRun(reinterpret_cast<const char*>(p), count, w);
      },
      convert);
}

/// UTF-16 encoded into bytes: runs of units below 0x80 are narrowed.
template <std::size_t kMaxBytes, typename Convert>
inline void NarrowUnits(std::u16string_view text, std::string& out,
                        Convert convert) {
  ConvertRuns<kMaxBytes>(text.data(), text.size(), out, NarrowRun, convert);
}

}  // namespace subscount::ascii

#endif  // SUBSCOUNT_TEXT_ASCII_H_
