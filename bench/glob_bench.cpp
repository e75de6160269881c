// The cost of matching one deep path against globs of several "**" parts:
// the automaton of input/glob.h, in steps (its own count) and time, beside
// the part-by-part backtracking matcher that it replaced, kept here as it
// was with a count of its part comparisons and calls. Prints one table
// row per glob and matcher.
//
// Usage: glob_bench [DEPTH [MAX_STARS [OLD_MAX_STARS]]]
//   defaults 200 5 5: a path of DEPTH directories "d/" and a file "a.tsv",
//   globs of 1 to MAX_STARS "**/d/" parts and a file "b.tsv" (they never
//   match, so every way is tried); the old matcher only up to
//   OLD_MAX_STARS, since it takes minutes from five parts on.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/glob.h"
#include "platform/wildcard.h"

namespace {

using subscount::Glob;
using subscount::WildcardMatches;

std::vector<std::string> PartsOf(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    parts.emplace_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos)
      return parts;
    start = slash + 1;
  }
}

// The replaced matcher, as it was, with |steps| counting its calls and its
// part comparisons.
bool OldPartsMatch(const std::vector<std::string>& glob, std::size_t g,
                   const std::vector<std::string>& path, std::size_t p,
                   std::uint64_t& steps) {
  ++steps;
  while (g < glob.size()) {
    if (glob[g] == "**") {
      while (g < glob.size() && glob[g] == "**") ++g;
      if (g == glob.size())
        return p < path.size();
      for (std::size_t q = p; q < path.size(); ++q) {
        if (OldPartsMatch(glob, g, path, q, steps))
          return true;
      }
      return false;
    }
    ++steps;
    if (p == path.size() || !WildcardMatches(glob[g], path[p]))
      return false;
    ++g;
    ++p;
  }
  return p == path.size();
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const int depth = argc > 1 ? std::atoi(argv[1]) : 200;
  const int max_stars = argc > 2 ? std::atoi(argv[2]) : 5;
  const int old_max = argc > 3 ? std::atoi(argv[3]) : max_stars;
  std::string path;
  for (int i = 0; i < depth; ++i) path += "d/";
  path += "a.tsv";
  std::printf(
      "| matcher | \"**\" parts | states | matched | steps | seconds |\n"
      "|---|---:|---:|---|---:|---:|\n");
  for (int stars = 1; stars <= max_stars; ++stars) {
    std::string pattern;
    for (int i = 0; i < stars; ++i) pattern += "**/d/";
    pattern += "b.tsv";
    std::string error;
    const std::optional<Glob> glob = Glob::Compile(pattern, false, error);
    if (!glob) {
      std::fprintf(stderr, "glob_bench: %s\n", error.c_str());
      return 2;
    }
    // The automaton is fast: repeat it so the clock sees it.
    constexpr int kRounds = 1000;
    Glob::Outcome outcome;
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < kRounds; ++r) outcome = glob->Run(path);
    const double each = Seconds(start) / kRounds;
    std::printf("| automaton | %d | %zu | %s | %llu | %.9f |\n", stars,
                glob->size(), outcome.matched ? "yes" : "no",
                static_cast<unsigned long long>(outcome.steps), each);
    std::fflush(stdout);
    if (stars > old_max)
      continue;
    std::uint64_t steps = 0;
    start = std::chrono::steady_clock::now();
    const bool matched =
        OldPartsMatch(PartsOf(pattern), 0, PartsOf(path), 0, steps);
    std::printf("| backtracking | %d | - | %s | %llu | %.3f |\n", stars,
                matched ? "yes" : "no", static_cast<unsigned long long>(steps),
                Seconds(start));
    std::fflush(stdout);
  }
  return 0;
}
