// Decompression: a file whose first bytes are a known compressed format's
// signature (input/compression.h) is read through that format's codec, as
// another ReadableFile, so that the line reader and the record work take its
// decompressed bytes as they take a plain file's.
//
// Every member of a multi-member gzip file, every frame of a multi-frame
// zstd or lz4 file and every stream of concatenated xz or bzip2 streams is
// read in turn; a legacy .lzma file holds one stream. A corrupt stream, one
// that ends before its format says it does, or bytes after the last stream
// that are no stream (but for gzip's zero padding and xz's stream padding)
// make a read fail with an error of DecompressionCategory(), whose message
// is the codec's reason. Memory stays bounded whatever the ratio:
// the bytes come out one read at a time, and the decompressors' windows
// stay within one DecompressorBudget.
#ifndef SUBSCOUNT_INPUT_DECOMPRESSOR_H_
#define SUBSCOUNT_INPUT_DECOMPRESSOR_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "input/compression.h"
#include "platform/file_system.h"
#include "platform/lock.h"
#include "platform/thread_annotations.h"

namespace subscount {

/// Errors of decompression. Each value's message is the format's name and
/// a codec's reason, such as "gzip: invalid block type".
const std::error_category& DecompressionCategory();
/// The error of a |format| stream whose input ran out before its end.
std::error_code TruncatedStream(const CompressionFormat& format);

/// Reads the first bytes of |file| (from its current position) and returns
/// what to count: a decompressing file when they are a signature (or, for
/// a format known by its name, |file_name| ends as it must and they are a
/// header of the format), and
/// otherwise a file that yields those bytes again and then the rest of
/// |file|, with ReadAt and size() as |file| has them. |compressed| says
/// which. A decompressing file reads on with Read only: its ReadAt fails,
/// and its size() is that of the compressed file. When those first bytes
/// cannot be read, the file returned fails every read with that error.
/// With |budget|, a decompressing file holds its window's room in it while
/// it lives, waiting for the room first, and its decompressor is one the
/// budget keeps.
std::unique_ptr<ReadableFile> OpenDecompressed(
    std::unique_ptr<ReadableFile> file, std::string_view file_name,
    bool& compressed, class DecompressorBudget* budget = nullptr);

/// Decompresses |file|, whose leading bytes |head| were read from it
/// already, as |format|, a row of CompressionFormats().
std::unique_ptr<ReadableFile> Decompressing(
    std::unique_ptr<ReadableFile> file, const CompressionFormat& format,
    std::string_view head, class DecompressorBudget* budget = nullptr);

/// One budget of memory for the windows of every decompressor at once.
/// A file takes the room its stream's header says the codec needs
/// (CompressionFormat::window_bytes) before it decompresses, and waits
/// while the room is not there; a file that needs more than the whole
/// budget waits until nothing else holds any, and then runs alone. The
/// decompressors of files that ended are kept, with their room, for the
/// files that follow, so that their windows are not freed and made again
/// for every file; a kept one gives its window back, freed, as soon as a
/// file needs the room. Thread-safe.
class DecompressorBudget {
 public:
  /// What a process's runs share: 256 MiB.
  static constexpr std::uint64_t kDefaultBytes = std::uint64_t{256} << 20;
  /// The decompressors kept at most, whatever room they hold.
  static constexpr std::size_t kMaxKept = 16;

  explicit DecompressorBudget(std::uint64_t bytes = kDefaultBytes);
  ~DecompressorBudget();
  DecompressorBudget(const DecompressorBudget&) = delete;
  DecompressorBudget& operator=(const DecompressorBudget&) = delete;

  /// Waits for |bytes| of room and takes it, with a kept decompressor of
  /// |format| ready for a new stream whose room is enough, or null when
  /// there is none; |bytes| becomes the room taken, which Give returns.
  std::unique_ptr<codec::StreamCodec> Take(const CompressionFormat& format,
                                           std::uint64_t& bytes)
      EXCLUDES(lock_);
  /// Gives back |bytes| taken, keeping |codec| (of |format|, may be null)
  /// with them.
  void Give(const CompressionFormat& format, std::uint64_t bytes,
            std::unique_ptr<codec::StreamCodec> codec) EXCLUDES(lock_);

  /// The room held now, by files and kept decompressors, and the most held
  /// at once so far.
  std::uint64_t held() const EXCLUDES(lock_);
  std::uint64_t peak() const EXCLUDES(lock_);
  /// The files waiting for room now.
  std::size_t waiting() const EXCLUDES(lock_);

 private:
  struct Kept;
  const std::uint64_t bytes_;
  mutable Lock lock_;
  std::condition_variable_any freed_;
  std::uint64_t held_ GUARDED_BY(lock_) = 0;
  std::uint64_t peak_ GUARDED_BY(lock_) = 0;
  std::size_t waiting_ GUARDED_BY(lock_) = 0;
  std::vector<Kept> kept_ GUARDED_BY(lock_);  // Oldest first.
};

}  // namespace subscount

#endif  // SUBSCOUNT_INPUT_DECOMPRESSOR_H_
