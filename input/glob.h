// Globs over the relative paths of files ("dir/sub/name"), as in -g.
//
// "*" matches any run of characters but "/", "?" one character but "/",
// "[...]" one character of a set (glob(7) rules, "[!...]" or "[^...]" for
// the others, "[:alpha:]" and its kin for ASCII classes), "{a,b}" either
// alternative (nested groups too), "\" quotes the next character. A "**"
// part matches any number of whole path parts, none included: "a/**/b"
// matches "a/b" and "a/x/y/b"; a trailing "/**" needs one part at least.
// A "**" inside a part is "*". A glob without "/" is matched against the
// file's name alone, at any depth; one with "/" against the whole path,
// from its start (a leading "/" is dropped). Hidden names get no special
// treatment. Characters are UTF-8's; a byte that is not part of a valid
// sequence is a character of its own.
//
// A glob is compiled once into a small automaton, and matching runs it over
// the path with a set of states, so the cost of one match is at most the
// automaton's size times the path's length, whatever the "*" and "**"
// parts: there is no backtracking.
#ifndef SUBSCOUNT_INPUT_GLOB_H_
#define SUBSCOUNT_INPUT_GLOB_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace subscount {

class Glob {
 public:
  /// Compiles |pattern|; with |ignore_case| ASCII letters match either
  /// case. A malformed pattern (empty, an unclosed "[" or "{", a trailing
  /// "\", groups nested too deep) gives nullopt and sets |error| to what is
  /// wrong, in a few words.
  static std::optional<Glob> Compile(std::string_view pattern, bool ignore_case,
                                     std::string& error);

  /// Whether |path| matches.
  bool Matches(std::string_view path) const { return Run(path).matched; }

  /// Whether every path under the directory |dir| ("a/b", no trailing "/")
  /// matches, as for "a/**": true only when the glob has "/" and a trailing
  /// "**" that the directory's path reaches.
  bool MatchesEverythingUnder(std::string_view dir) const;

  /// What one match did: whether it matched, and the automaton's steps
  /// (states entered and characters tested), the measure of its cost.
  struct Outcome {
    bool matched = false;
    std::uint64_t steps = 0;
  };
  Outcome Run(std::string_view path) const;

  /// The automaton's states, the bound of one match's steps per character.
  std::size_t size() const { return program_.size(); }
  /// The pattern as given.
  const std::string& text() const { return text_; }

 private:
  // One character of a set: ranges of characters, ASCII classes by bit.
  struct Class {
    bool negated = false;
    std::uint32_t named = 0;  // Bits of the "[:name:]" classes included.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  };
  // A state of the automaton: a test of one character that leads to |out|,
  // a fork to |out| and |out2|, a jump to |out|, or the accepting state.
  struct Instruction {
    enum class Op : std::uint8_t { kTest, kSplit, kJump, kMatch };
    enum class Test : std::uint8_t { kUnit, kNotSlash, kAny, kClass };
    Op op = Op::kMatch;
    Test test = Test::kUnit;
    bool everything_after = false;  // A trailing "**": all that follows.
    std::uint32_t arg = 0;          // The character, or the class's index.
    std::int32_t out = 0;
    std::int32_t out2 = 0;
  };
  class Compiler;
  struct States;

  Glob() = default;
  bool Accepts(std::uint32_t unit, const Instruction& test) const;
  // Runs the automaton over |units|: the states it is in after them.
  void Simulate(const std::vector<std::uint32_t>& units, States& states) const;

  std::string text_;
  bool ignore_case_ = false;
  bool whole_path_ = false;  // The pattern has "/".
  std::vector<Instruction> program_;
  std::vector<Class> classes_;
};

/// Whether |path| matches |glob|, compiled for this one call; a malformed
/// glob matches nothing.
bool GlobMatches(std::string_view glob, std::string_view path);

}  // namespace subscount

#endif  // SUBSCOUNT_INPUT_GLOB_H_
