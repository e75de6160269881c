// gen_tsv: deterministic generator of the benchmark datasets.
//
//   gen_tsv --dataset NAME --out DIR [--scale S] [--seed N] [--threads T]
//           [--force]
//
// Writes DIR/NAME/part-NNNNN.tsv and, next to the folder, DIR/NAME.expected
// with key=value lines (lines=, bytes=, files=, ...). The line count there is
// the generator's own count of the line feeds it wrote, so it does not depend
// on the program under test. The folder is built under a temporary name and
// renamed at the end; NAME.expected is written last, so its presence marks a
// complete dataset.
//
// Every file is generated from its own random stream, seeded from (seed,
// dataset, file index): the same arguments give the same bytes whatever the
// thread count.
//
// Datasets (at scale 1):
//   ascii-many  64 files x 32 MiB, ASCII, ~80-byte lines, LF
//   crlf        16 files x 32 MiB, as ascii-many with CR LF
//   zh-utf8     32 files x 32 MiB, UTF-8; about half the field bytes are CJK
//               ideographs U+4E00..U+9FA5, the rest ASCII digits
//   zh-gbk      the same text as zh-utf8 encoded in GBK (the files are
//               smaller, since an ideograph takes 2 bytes instead of 3)
//   tiny-many   20000 files x 2 KiB, ASCII
//   one-big     1 file x 2 GiB, ASCII
// The scale multiplies the file size, except for tiny-many, where it
// multiplies the file count.

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1024ull * 1024ull;
constexpr int kFormatVersion = 1;

constexpr char32_t kCjkFirst = 0x4E00;
constexpr char32_t kCjkLast = 0x9FA5;
constexpr std::uint32_t kCjkCount = kCjkLast - kCjkFirst + 1;  // 20902

enum class Kind { kAscii, kZh };
enum class Encoding { kUtf8, kGbk };

struct Dataset {
  std::string_view name;
  Kind kind;
  Encoding encoding;
  bool crlf;
  std::uint64_t files;       // at scale 1
  std::uint64_t file_bytes;  // target size of one file at scale 1
  bool scale_count;          // scale the file count instead of the size
  std::string_view stream;   // name that seeds the random streams
};

constexpr std::array<Dataset, 6> kDatasets{{
    {"ascii-many", Kind::kAscii, Encoding::kUtf8, false, 64, 32 * kMiB, false,
     "ascii-many"},
    {"crlf", Kind::kAscii, Encoding::kUtf8, true, 16, 32 * kMiB, false, "crlf"},
    {"zh-utf8", Kind::kZh, Encoding::kUtf8, false, 32, 32 * kMiB, false, "zh"},
    // Same stream name as zh-utf8: the same text, another encoding.
    {"zh-gbk", Kind::kZh, Encoding::kGbk, false, 32, 32 * kMiB, false, "zh"},
    {"tiny-many", Kind::kAscii, Encoding::kUtf8, false, 20000, 2 * 1024, true,
     "tiny-many"},
    {"one-big", Kind::kAscii, Encoding::kUtf8, false, 1, 2048 * kMiB, false,
     "one-big"},
}};

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "gen_tsv: %s\n", message.c_str());
  std::exit(2);
}

std::uint64_t SplitMix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

// xoshiro256**: fast, good enough for test data, fully determined by seed.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) {
    for (auto& word : s_) word = SplitMix64(seed);
  }
  std::uint64_t Next() {
    const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }
  // Uniform in [0, n) by multiply-shift on 32 random bits.
  static std::uint32_t Below(std::uint32_t bits, std::uint32_t n) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(bits) * n) >>
                                      32);
  }

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
  }
  std::array<std::uint64_t, 4> s_{};
};

// GBK bytes of U+4E00..U+9FA5, built once with the C library's converter.
std::vector<std::array<char, 2>> BuildGbkTable() {
  iconv_t cd = iconv_open("GBK", "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    Die("iconv_open(GBK, UTF-32LE) failed: " + std::string(strerror(errno)));
  }
  std::vector<std::array<char, 2>> table(kCjkCount);
  for (std::uint32_t i = 0; i < kCjkCount; ++i) {
    const std::uint32_t cp = kCjkFirst + i;
    char in[4] = {static_cast<char>(cp & 0xFF),
                  static_cast<char>((cp >> 8) & 0xFF),
                  static_cast<char>((cp >> 16) & 0xFF), 0};
    char out[8];
    char* in_ptr = in;
    char* out_ptr = out;
    std::size_t in_left = sizeof in;
    std::size_t out_left = sizeof out;
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) ==
            static_cast<std::size_t>(-1) ||
        out_ptr - out != 2) {
      Die("U+" + std::to_string(cp) + " has no 2-byte GBK form");
    }
    table[i] = {out[0], out[1]};
  }
  iconv_close(cd);
  return table;
}

constexpr std::string_view kAlnum =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";

struct FileResult {
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
};

class Writer {
 public:
  explicit Writer(const fs::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
      Die("cannot create " + path.string() + ": " + strerror(errno));
    buf_.reserve(kBufSize + 512);
  }
  ~Writer() { Close(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  std::string& Buffer() { return buf_; }
  void MaybeFlush() {
    if (buf_.size() >= kBufSize)
      Flush();
  }
  void Close() {
    if (fd_ < 0)
      return;
    Flush();
    if (::close(fd_) != 0)
      Die("close " + path_.string() + " failed");
    fd_ = -1;
  }

 private:
  static constexpr std::size_t kBufSize = 1 << 20;
  void Flush() {
    const char* p = buf_.data();
    std::size_t left = buf_.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        Die("write " + path_.string() + ": " + strerror(errno));
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    buf_.clear();
  }
  fs::path path_;
  int fd_ = -1;
  std::string buf_;
};

// One ASCII line: 8 fields of 4..14 characters from kAlnum.
// Mean length: 8 * 9 + 7 tabs + LF = 80 bytes.
void AsciiLine(Rng& rng, std::string& line) {
  line.clear();
  for (int field = 0; field < 8; ++field) {
    if (field > 0)
      line.push_back('\t');
    std::uint64_t bits = rng.Next();
    const int len = 4 + static_cast<int>(bits % 11);
    bits = rng.Next();
    for (int i = 0; i < len; ++i) {
      if (i == 10)
        bits = rng.Next();
      line.push_back(kAlnum[bits & 63]);
      bits >>= 6;
    }
  }
}

// One line of the zh datasets: 8 fields of 3..9 tokens; a token is an
// ideograph with probability 1/4, otherwise a digit, which makes the
// ideographs about half of the UTF-8 field bytes (3 * 1/4 vs 1 * 3/4).
// Writes the UTF-8 form into utf8 and, when gbk_table is given, the GBK form
// into gbk.
void ZhLine(Rng& rng, const std::vector<std::array<char, 2>>* gbk_table,
            std::string& utf8, std::string& gbk) {
  utf8.clear();
  gbk.clear();
  for (int field = 0; field < 8; ++field) {
    if (field > 0) {
      utf8.push_back('\t');
      gbk.push_back('\t');
    }
    const int len = 3 + static_cast<int>(rng.Next() % 7);
    for (int i = 0; i < len; ++i) {
      const std::uint64_t bits = rng.Next();
      if ((bits & 3) == 0) {
        const std::uint32_t index =
            Rng::Below(static_cast<std::uint32_t>(bits >> 32), kCjkCount);
        const std::uint32_t cp = kCjkFirst + index;
        utf8.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        utf8.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        utf8.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        if (gbk_table != nullptr) {
          gbk.push_back((*gbk_table)[index][0]);
          gbk.push_back((*gbk_table)[index][1]);
        }
      } else {
        const char digit = static_cast<char>('0' + ((bits >> 8) % 10));
        utf8.push_back(digit);
        gbk.push_back(digit);
      }
    }
  }
}

// Writes one file of at most target bytes (measured in the UTF-8 form for
// the zh datasets, so both encodings get the same lines). Every line ends
// with LF or CR LF.
FileResult GenerateFile(const Dataset& ds, std::uint64_t seed,
                        std::uint64_t index, std::uint64_t target,
                        const std::vector<std::array<char, 2>>* gbk_table,
                        const fs::path& path) {
  std::uint64_t stream_seed = seed ^ Fnv1a(ds.stream);
  stream_seed ^= SplitMix64(stream_seed) + index * 0xD1B54A32D192ED03ull;
  Rng rng(stream_seed);
  Writer out(path);
  FileResult result;
  std::uint64_t measured = 0;  // size of the text in its UTF-8 form
  std::string utf8;
  std::string gbk;
  const std::string_view eol = ds.crlf ? "\r\n" : "\n";
  while (true) {
    if (ds.kind == Kind::kAscii) {
      AsciiLine(rng, utf8);
    } else {
      ZhLine(rng, ds.encoding == Encoding::kGbk ? gbk_table : nullptr, utf8,
             gbk);
    }
    const std::uint64_t utf8_len = utf8.size() + eol.size();
    if (measured + utf8_len > target && result.lines > 0)
      break;
    measured += utf8_len;
    const std::string& text = ds.encoding == Encoding::kGbk ? gbk : utf8;
    std::string& buf = out.Buffer();
    buf.append(text);
    buf.append(eol);
    result.bytes += text.size() + eol.size();
    ++result.lines;
    out.MaybeFlush();
  }
  out.Close();
  return result;
}

struct Options {
  std::string dataset;
  fs::path out;
  double scale = 1.0;
  std::uint64_t seed = 20240601;
  unsigned threads = 0;
  bool force = false;
};

void Usage() {
  std::fprintf(stderr,
               "usage: gen_tsv --dataset NAME --out DIR [--scale S] "
               "[--seed N] [--threads T] [--force]\n"
               "       gen_tsv --list\n"
               "datasets:");
  for (const auto& ds : kDatasets) {
    std::fprintf(stderr, " %.*s", static_cast<int>(ds.name.size()),
                 ds.name.data());
  }
  std::fprintf(stderr, "\n");
}

Options ParseArgs(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        Die("missing value after " + std::string(arg));
      }
      return argv[++i];
    };
    if (arg == "--dataset") {
      opt.dataset = value();
    } else if (arg == "--out") {
      opt.out = value();
    } else if (arg == "--scale") {
      opt.scale = std::strtod(value().c_str(), nullptr);
    } else if (arg == "--seed") {
      opt.seed = std::strtoull(value().c_str(), nullptr, 10);
    } else if (arg == "--threads") {
      opt.threads =
          static_cast<unsigned>(std::strtoul(value().c_str(), nullptr, 10));
    } else if (arg == "--force") {
      opt.force = true;
    } else if (arg == "--list") {
      for (const auto& ds : kDatasets) {
        std::printf("%.*s\n", static_cast<int>(ds.name.size()), ds.name.data());
      }
      std::exit(0);
    } else if (arg == "-h" || arg == "--help") {
      Usage();
      std::exit(0);
    } else {
      Usage();
      Die("unknown argument " + std::string(arg));
    }
  }
  if (opt.dataset.empty() || opt.out.empty()) {
    Usage();
    Die("--dataset and --out are required");
  }
  if (!(opt.scale > 0.0) || opt.scale > 64.0)
    Die("--scale must be in (0, 64]");
  return opt;
}

void WriteTextFile(const fs::path& path, const std::string& text) {
  const fs::path tmp = path.string() + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr)
    Die("cannot create " + tmp.string());
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
      std::fclose(f) != 0) {
    Die("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = ParseArgs(argc, argv);
  const auto it =
      std::find_if(kDatasets.begin(), kDatasets.end(),
                   [&](const Dataset& d) { return d.name == opt.dataset; });
  if (it == kDatasets.end()) {
    Usage();
    Die("unknown dataset " + opt.dataset);
  }
  const Dataset& ds = *it;

  std::uint64_t files = ds.files;
  std::uint64_t target = ds.file_bytes;
  if (ds.scale_count) {
    files = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(
               std::llround(static_cast<double>(ds.files) * opt.scale)));
  } else {
    target = std::max<std::uint64_t>(
        4096, static_cast<std::uint64_t>(std::llround(
                  static_cast<double>(ds.file_bytes) * opt.scale)));
  }

  const fs::path final_dir = opt.out / ds.name;
  const fs::path expected = opt.out / (std::string(ds.name) + ".expected");
  if (fs::exists(final_dir) || fs::exists(expected)) {
    if (!opt.force) {
      Die(final_dir.string() + " exists (use --force to regenerate)");
    }
    fs::remove_all(final_dir);
    fs::remove(expected);
  }
  fs::create_directories(opt.out);
  const fs::path tmp_dir =
      opt.out / (std::string(ds.name) + ".partial-" + std::to_string(getpid()));
  fs::remove_all(tmp_dir);
  fs::create_directories(tmp_dir);

  std::vector<std::array<char, 2>> gbk_table;
  if (ds.encoding == Encoding::kGbk)
    gbk_table = BuildGbkTable();

  unsigned threads = opt.threads;
  if (threads == 0)
    threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, files));

  std::vector<FileResult> results(files);
  std::atomic<std::uint64_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::uint64_t i = next++; i < files; i = next++) {
        char name[32];
        std::snprintf(name, sizeof name, "part-%05llu.tsv",
                      static_cast<unsigned long long>(i));
        results[i] = GenerateFile(ds, opt.seed, i, target,
                                  gbk_table.empty() ? nullptr : &gbk_table,
                                  tmp_dir / name);
      }
    });
  }
  for (auto& th : pool) th.join();

  FileResult total;
  for (const auto& r : results) {
    total.lines += r.lines;
    total.bytes += r.bytes;
  }
  fs::rename(tmp_dir, final_dir);

  char scale_text[32];
  std::snprintf(scale_text, sizeof scale_text, "%g", opt.scale);
  std::string meta;
  meta += "dataset=" + std::string(ds.name) + "\n";
  meta += "lines=" + std::to_string(total.lines) + "\n";
  meta += "bytes=" + std::to_string(total.bytes) + "\n";
  meta += "files=" + std::to_string(files) + "\n";
  meta += "target_file_bytes=" + std::to_string(target) + "\n";
  meta += "scale=" + std::string(scale_text) + "\n";
  meta += "seed=" + std::to_string(opt.seed) + "\n";
  meta += "encoding=" +
          std::string(ds.encoding == Encoding::kGbk ? "GBK" : "UTF-8") + "\n";
  meta += "eol=" + std::string(ds.crlf ? "CRLF" : "LF") + "\n";
  meta += "format_version=" + std::to_string(kFormatVersion) + "\n";
  WriteTextFile(expected, meta);
  std::printf("%s: %llu files, %llu lines, %llu bytes\n",
              std::string(ds.name).c_str(),
              static_cast<unsigned long long>(files),
              static_cast<unsigned long long>(total.lines),
              static_cast<unsigned long long>(total.bytes));
  return 0;
}
