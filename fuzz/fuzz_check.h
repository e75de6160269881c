// Checks of the fuzz targets. Each check has an id. A failed check prints
// what differed and aborts, which libFuzzer records as a crash with its
// input; under the corpus replayer (replay_main.cpp) it exits with status 1
// instead, so that CTest can mark a recorded finding as an expected failure.
//
// Findings already recorded (fuzz/known_findings.txt) would stop every run
// at once; run_fuzzers.sh names their ids in SUBSCOUNT_FUZZ_KNOWN (comma
// separated), and a failed check with such an id is then only reported once
// and the run goes on, so that fuzzing keeps looking for new ones.
#ifndef SUBSCOUNT_FUZZ_FUZZ_CHECK_H_
#define SUBSCOUNT_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace subscount::fuzz {

/// Set by the replayer before it runs any input.
inline bool replaying = false;

/// Printable form of bytes: printable ASCII as it is, the rest as \xNN.
inline std::string Show(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out.append(hex);
    }
  }
  return out;
}

inline std::string Show(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    char hex[10];
    std::snprintf(hex, sizeof hex, "<%04X>", static_cast<unsigned>(c));
    out.append(hex);
  }
  return out;
}

/// True when |id| is a recorded finding that this run tolerates.
inline bool Known(std::string_view id) {
  static const std::string list = [] {
    const char* env = std::getenv("SUBSCOUNT_FUZZ_KNOWN");
    return "," + std::string(env != nullptr ? env : "") + ",";
  }();
  return list.find("," + std::string(id) + ",") != std::string::npos;
}

inline void Failed(const char* id, const char* file, int line, const char* what,
                   const std::string& detail) {
  if (Known(id)) {
    static std::set<std::string> reported;
    if (reported.insert(id).second) {
      std::fprintf(stderr, "known finding %s seen (tolerated): %s\n", id,
                   detail.c_str());
    }
    return;
  }
  std::fprintf(stderr, "%s:%d: check %s failed: %s\n%s\n", file, line, id, what,
               detail.c_str());
  std::fflush(stderr);
  if (replaying)
    std::exit(1);
  std::abort();
}

}  // namespace subscount::fuzz

#define FUZZ_CHECK(id, cond, detail)                                      \
  do {                                                                    \
    if (!(cond)) {                                                        \
      ::subscount::fuzz::Failed(id, __FILE__, __LINE__, #cond, (detail)); \
    }                                                                     \
  } while (false)

#endif  // SUBSCOUNT_FUZZ_FUZZ_CHECK_H_
