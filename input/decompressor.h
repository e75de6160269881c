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
// the bytes come out one read at a time.
#ifndef SUBSCOUNT_INPUT_DECOMPRESSOR_H_
#define SUBSCOUNT_INPUT_DECOMPRESSOR_H_

#include <condition_variable>
#include <cstddef>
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
/// With |slots|, a decompressing file holds one of them while it lives,
/// waiting for one first, and its decompressor is one the slots keep.
std::unique_ptr<ReadableFile> OpenDecompressed(
    std::unique_ptr<ReadableFile> file, std::string_view file_name,
    bool& compressed, class DecompressorSlots* slots = nullptr);

/// Decompresses |file|, whose leading bytes |head| were read from it
/// already, as |format|, a row of CompressionFormats().
std::unique_ptr<ReadableFile> Decompressing(
    std::unique_ptr<ReadableFile> file, const CompressionFormat& format,
    std::string_view head, class DecompressorSlots* slots = nullptr);

/// At most a given number of files decompressed at once; the others wait.
/// Each decompressor holds a window of megabytes, so this bounds their
/// memory whatever the number of threads. The decompressors of files that
/// ended are kept, one per slot at most, for the files that follow, so
/// that their windows are not freed and made again for every file.
/// Thread-safe.
class DecompressorSlots {
 public:
  /// |slots| 0 is taken as 1.
  explicit DecompressorSlots(unsigned slots);
  ~DecompressorSlots();
  DecompressorSlots(const DecompressorSlots&) = delete;
  DecompressorSlots& operator=(const DecompressorSlots&) = delete;

  /// Waits for a free slot and takes it, with a kept decompressor of
  /// |format| ready for a new stream, or null when there is none.
  std::unique_ptr<codec::StreamCodec> Take(const CompressionFormat& format)
      EXCLUDES(lock_);
  /// Frees the slot taken, keeping |codec| (of |format|, may be null).
  void Give(const CompressionFormat& format,
            std::unique_ptr<codec::StreamCodec> codec) EXCLUDES(lock_);

 private:
  struct Kept;
  const unsigned slots_;
  Lock lock_;
  std::condition_variable_any freed_;
  unsigned taken_ GUARDED_BY(lock_) = 0;
  std::vector<Kept> kept_ GUARDED_BY(lock_);  // Oldest first.
};

}  // namespace subscount

#endif  // SUBSCOUNT_INPUT_DECOMPRESSOR_H_
