// gzip members through ISA-L's inflate. The member's header and trailer
// are read here, the deflate data between them by isal_inflate (which keeps
// the CRC of what it gives), so that every failure has the reason zlib
// gives for it: the header's and the trailer's texts are zlib's, and each
// of ISA-L's deflate errors has zlib's text for that kind of error.
#include <isa-l.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "input/decompressor_codec.h"
#include "input/library_versions.h"

namespace subscount::codec {
namespace {

// RFC 1952's header flags.
constexpr std::uint8_t kHeaderCrcFlag = 0x02;
constexpr std::uint8_t kExtraFlag = 0x04;
constexpr std::uint8_t kNameFlag = 0x08;
constexpr std::uint8_t kCommentFlag = 0x10;
constexpr std::uint8_t kReservedFlags = 0xe0;
constexpr std::size_t kFixedHeaderSize = 10;
constexpr std::size_t kTrailerSize = 8;

std::uint32_t LittleEndian(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

class IsalGzipCodec final : public StreamCodec {
 public:
  IsalGzipCodec() = default;
  IsalGzipCodec(const IsalGzipCodec&) = delete;
  IsalGzipCodec& operator=(const IsalGzipCodec&) = delete;

  bool Init(const char*&) {
    StartMember();
    padding_ = GzipPadding();  // The file's first member: no padding yet.
    return true;
  }

  Status Step(const char*& in, const char* in_end, char*& out, char* out_end,
              const char*& reason) override {
    if (Status status; padding_.Step(in, in_end, status, reason))
      return status;
    // Each part returns once it needs more input or more room, fails, or
    // ends; at its end the next part takes what is left.
    for (;;) {
      Status status = Status::kMore;
      switch (part_) {
        case Part::kHeader:
          status = Header(in, in_end, reason);
          break;
        case Part::kData:
          status = Data(in, in_end, out, out_end, reason);
          break;
        case Part::kTrailer:
          return Trailer(in, in_end, reason);
      }
      if (status != Status::kEnd)
        return status;
    }
  }

  bool Reset(const char*&) override {
    StartMember();
    return true;
  }

 private:
  enum class Part { kHeader, kData, kTrailer };
  // The header's fields, in their order.
  enum class Field {
    kFixed,
    kExtraLength,
    kExtra,
    kName,
    kComment,
    kHeaderCrc,
  };

  void StartMember() {
    padding_.AtMemberStart();
    part_ = Part::kHeader;
    field_ = Field::kFixed;
    have_ = 0;
    extra_left_ = 0;
    header_crc_ = 0;
  }

  // Keeps |n| header bytes at |bytes| in the header's CRC.
  void TakeHeader(const char* bytes, std::size_t n) {
    header_crc_ = crc32_gzip_refl(header_crc_,
                                  reinterpret_cast<const unsigned char*>(bytes),
                                  static_cast<std::uint64_t>(n));
  }

  // Moves the bytes of a field of |size| bytes into bytes_; true once all
  // are there.
  bool Gather(const char*& in, const char* in_end, std::size_t size,
              bool in_crc) {
    const std::size_t n =
        std::min(size - have_, static_cast<std::size_t>(in_end - in));
    std::memcpy(bytes_ + have_, in, n);
    if (in_crc)
      TakeHeader(in, n);
    in += n;
    have_ += n;
    return have_ == size;
  }

  // Reads the header up to the deflate data, checking it as zlib does and
  // with its texts, each check made once the bytes it needs are there.
  Status Header(const char*& in, const char* in_end, const char*& reason) {
    for (;;) {
      switch (field_) {
        case Field::kFixed: {
          const std::size_t before = have_;
          const bool whole = Gather(in, in_end, kFixedHeaderSize, true);
          if (before < 2 && have_ >= 2 &&
              (bytes_[0] != 0x1f || bytes_[1] != 0x8b)) {
            reason = "incorrect header check";
            return Status::kFailed;
          }
          if (before < 4 && have_ >= 4) {
            if (bytes_[2] != 8) {
              reason = "unknown compression method";
              return Status::kFailed;
            }
            if ((bytes_[3] & kReservedFlags) != 0) {
              reason = "unknown header flags set";
              return Status::kFailed;
            }
          }
          if (!whole)
            return Status::kMore;
          flags_ = bytes_[3];
          have_ = 0;
          field_ = Field::kExtraLength;
          break;
        }
        case Field::kExtraLength:
          if ((flags_ & kExtraFlag) != 0) {
            if (!Gather(in, in_end, 2, true))
              return Status::kMore;
            extra_left_ = LittleEndian(bytes_, 2);
            have_ = 0;
          }
          field_ = Field::kExtra;
          break;
        case Field::kExtra: {
          const std::size_t n =
              std::min(extra_left_, static_cast<std::size_t>(in_end - in));
          TakeHeader(in, n);
          in += n;
          extra_left_ -= n;
          if (extra_left_ != 0)
            return Status::kMore;
          field_ = Field::kName;
          break;
        }
        case Field::kName:
        case Field::kComment: {
          const std::uint8_t flag =
              field_ == Field::kName ? kNameFlag : kCommentFlag;
          if ((flags_ & flag) != 0) {
            // Up to and with the zero byte that ends it.
            const void* zero =
                std::memchr(in, '\0', static_cast<std::size_t>(in_end - in));
            const char* end =
                zero != nullptr ? static_cast<const char*>(zero) + 1 : in_end;
            TakeHeader(in, static_cast<std::size_t>(end - in));
            in = end;
            if (zero == nullptr)
              return Status::kMore;
          }
          field_ = field_ == Field::kName ? Field::kComment : Field::kHeaderCrc;
          break;
        }
        case Field::kHeaderCrc:
          if ((flags_ & kHeaderCrcFlag) != 0) {
            if (!Gather(in, in_end, 2, false))
              return Status::kMore;
            if (LittleEndian(bytes_, 2) != (header_crc_ & 0xffff)) {
              reason = "header crc mismatch";
              return Status::kFailed;
            }
          }
          StartData();
          return Status::kEnd;
      }
    }
  }

  void StartData() {
    isal_inflate_reset(&state_);
    state_.crc_flag = ISAL_GZIP_NO_HDR;
    part_ = Part::kData;
    have_ = 0;
  }

  Status Data(const char*& in, const char* in_end, char*& out, char* out_end,
              const char*& reason) {
    const std::size_t in_size = static_cast<std::size_t>(in_end - in);
    const std::size_t out_size = static_cast<std::size_t>(out_end - out);
    state_.next_in = reinterpret_cast<std::uint8_t*>(
        const_cast<char*>(in));  // ISA-L's API; it only reads.
    state_.avail_in =
        static_cast<std::uint32_t>(std::min<std::size_t>(in_size, UINT32_MAX));
    state_.next_out = reinterpret_cast<std::uint8_t*>(out);
    state_.avail_out =
        static_cast<std::uint32_t>(std::min<std::size_t>(out_size, UINT32_MAX));
    const int result = isal_inflate(&state_);
    in = reinterpret_cast<const char*>(state_.next_in);
    out = reinterpret_cast<char*>(state_.next_out);
    switch (result) {
      case ISAL_DECOMP_OK:
        break;
      case ISAL_INVALID_SYMBOL:
        reason = "invalid literal/length code";
        return Status::kFailed;
      case ISAL_INVALID_LOOKBACK:
        reason = "invalid distance too far back";
        return Status::kFailed;
      default:  // ISAL_INVALID_BLOCK and any other.
        reason = "invalid block type";
        return Status::kFailed;
    }
    if (state_.block_state != ISAL_BLOCK_FINISH)
      return Status::kMore;
    // The bytes ISA-L read past the deflate data, whole bytes after the
    // bits of the last one, are the trailer's first.
    std::uint64_t bits = state_.read_in >> (state_.read_in_length % 8);
    for (int i = 0; i < state_.read_in_length / 8 && have_ < kTrailerSize;
         ++i) {
      bytes_[have_++] = static_cast<std::uint8_t>(bits);
      bits >>= 8;
    }
    state_.read_in = 0;
    state_.read_in_length = 0;
    part_ = Part::kTrailer;
    return Status::kEnd;
  }

  // The CRC of the member's bytes, then their number modulo 2^32, each
  // checked once its four bytes are there, as zlib does.
  // Some or all of its bytes may have come with the deflate data.
  Status Trailer(const char*& in, const char* in_end, const char*& reason) {
    const bool whole = Gather(in, in_end, kTrailerSize, false);
    if (have_ >= 4 && LittleEndian(bytes_, 4) != state_.crc) {
      reason = "incorrect data check";
      return Status::kFailed;
    }
    if (!whole)
      return Status::kMore;
    if (LittleEndian(bytes_ + 4, 4) != state_.total_out) {
      reason = "incorrect length check";
      return Status::kFailed;
    }
    return Status::kEnd;
  }

  inflate_state state_{};
  Part part_ = Part::kHeader;
  Field field_ = Field::kFixed;
  std::uint8_t bytes_[kFixedHeaderSize] = {};  // Of the field being read.
  std::size_t have_ = 0;                       // Of bytes_.
  std::uint8_t flags_ = 0;
  std::size_t extra_left_ = 0;
  std::uint32_t header_crc_ = 0;
  GzipPadding padding_;
};

}  // namespace

std::unique_ptr<StreamCodec> MakeIsalGzipCodec(const char*& reason) {
  return MakeInitialized<IsalGzipCodec>(reason);
}

std::unique_ptr<StreamCodec> MakeGzipCodec(const char*& reason) {
  return MakeIsalGzipCodec(reason);
}

std::uint64_t GzipWindowBytes(std::string_view) {
  // Deflate's window lives in ISA-L's state, twice over with the room to
  // decode into: the state is what a codec holds.
  return sizeof(inflate_state);
}

// ISA-L has no call that says its version: this is the version of the
// headers it was built with.
#define SUBSCOUNT_ISAL_TEXT(x) SUBSCOUNT_ISAL_TEXT_OF(x)
#define SUBSCOUNT_ISAL_TEXT_OF(x) #x
std::string_view IsalVersion() {
  return SUBSCOUNT_ISAL_TEXT(ISAL_MAJOR_VERSION) "." SUBSCOUNT_ISAL_TEXT(
      ISAL_MINOR_VERSION) "." SUBSCOUNT_ISAL_TEXT(ISAL_PATCH_VERSION);
}

}  // namespace subscount::codec
