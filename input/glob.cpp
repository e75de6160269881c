/*
 * Matches paths against glob patterns by running a nondeterministic automaton. Compile decodes the
 * pattern into characters, and Compiler turns them into program_, a list of tests, forks and jumps
 * that name each other by index and end in an accepting state. Simulate advances the set of live
 * states one path character at a time, so it never backtracks. Run then asks whether the accepting
 * state is live, and MatchesEverythingUnder whether a trailing "**" is. Matching only reads the
 * glob; its working data is in a States made for each run.
 */
#include "input/glob.h"

#include <array>

namespace subscount {
namespace {

constexpr std::uint32_t kSlash = '/';
// A byte that is not part of a valid UTF-8 sequence: a character of its own,
// above every code point.
constexpr std::uint32_t kRawByte = 0x110000;
// Groups nested deeper than this are refused, so that compiling a pattern
// never recurses without bound.
constexpr int kMaxGroupDepth = 32;

// The characters of |text|: UTF-8 sequences decoded (no overlong forms, no
// surrogates), any other byte as kRawByte + the byte.
std::vector<std::uint32_t> Characters(std::string_view text) {
  std::vector<std::uint32_t> units;
  units.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // A length of 0 marks a byte that cannot start a sequence; |least| is the smallest code point
    // that needs the length.
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t least = 0;
    if (b < 0x80) {
      length = 1;
      value = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      value = b & 0x1Fu;
      least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      value = b & 0x0Fu;
      least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      value = b & 0x07u;
      least = 0x10000;
    }
    // The length is checked before the following bytes are read. C3 A9 gives 3, then 3 << 6 | 0x29
    // = 0xE9.
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0u) != 0x80u)
        valid = false;
      value = (value << 6) | (c & 0x3Fu);
    }
    // E0 80 AF would decode to 0x2F, a "/"; as that is below 0x800 the sequence is refused and
    // cannot pass for a separator.
    if (valid && length > 1 &&
        (value < least || value > 0x10FFFF ||
         (value >= 0xD800 && value <= 0xDFFF))) {
      valid = false;
    }
    if (!valid) {
      // Only one byte is used up, and decoding starts again at the next. F4 90 80 80, beyond the
      // last code point, becomes four characters, so it takes four "?" to match.
      units.push_back(kRawByte + b);
      ++i;
      continue;
    }
    units.push_back(value);
    i += length;
  }
  return units;
}

// Folds ASCII letters only; any other character is compared as it is, even when case is ignored.
std::uint32_t FoldCase(std::uint32_t c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

std::uint32_t OtherCase(std::uint32_t c) {
  if (c >= 'A' && c <= 'Z')
    return c + ('a' - 'A');
  if (c >= 'a' && c <= 'z')
    return c - ('a' - 'A');
  return c;
}

// The ASCII classes of "[:name:]", one bit each, in this order.
constexpr std::array<std::string_view, 12> kClassNames = {
    "alnum", "alpha", "blank", "cntrl", "digit", "graph",
    "lower", "print", "punct", "space", "upper", "xdigit"};

// |index| is a position in kClassNames, so the cases below have to keep that array's order.
// Characters from 0x80 up, raw bytes included, are in no named class.
bool InNamedClass(std::size_t index, std::uint32_t c) {
  if (c >= 0x80)
    return false;
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool graph = c > 0x20 && c < 0x7F;
  switch (index) {
    case 0:
      return upper || lower || digit;
    case 1:
      return upper || lower;
    case 2:
      return c == ' ' || c == '\t';
    case 3:
      return c < 0x20 || c == 0x7F;
    case 4:
      return digit;
    case 5:
      return graph;
    case 6:
      return lower;
    case 7:
      return graph || c == ' ';
    case 8:
      return graph && !upper && !lower && !digit;
    case 9:
      return c == ' ' || (c >= '\t' && c <= '\r');
    case 10:
      return upper;
    case 11:
      return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    default:
      return false;
  }
}

}  // namespace

// The buffers of one simulation. A state whose mark equals |generation| is already in the list
// being built, so raising |generation| empties the set without clearing |mark|.
struct Glob::States {
  std::vector<std::int32_t> current;
  std::vector<std::int32_t> next;
  std::vector<std::int32_t> stack;
  std::vector<std::uint32_t> mark;  // The generation a state was last added.
  std::uint32_t generation = 0;
  std::uint64_t steps = 0;
};

// Compiles a pattern's characters into the glob's program, left to right:
// each construct's states are emitted in order, and the jumps out of a
// group are set when its end is reached.
class Glob::Compiler {
 public:
  Compiler(Glob& glob, std::vector<std::uint32_t> units, std::string& error)
      : glob_(glob), units_(std::move(units)), error_(error) {}

  // At depth 0 Sequence stops only at the end of the pattern, so a "," or "}" outside a group is a
  // plain character.
  bool Compile() {
    if (!Sequence(0))
      return false;
    Emit({});  // The accepting state.
    // Has to run last: a fork may lead to the accepting state's index, which is valid only once
    // that state is emitted.
    MarkTrailingStars();
    return true;
  }

 private:
  using Op = Instruction::Op;
  using Test = Instruction::Test;

  std::int32_t Size() const {
    return static_cast<std::int32_t>(glob_.program_.size());
  }

  // Returns the new state's index. Callers keep indexes across calls, since push_back may move the
  // program and leave references dangling.
  std::int32_t Emit(Instruction instruction) {
    const std::int32_t at = Size();
    glob_.program_.push_back(instruction);
    return at;
  }

  std::int32_t EmitTest(Test test, std::uint32_t arg, std::int32_t out) {
    Instruction i;
    i.op = Op::kTest;
    i.test = test;
    i.arg = arg;
    i.out = out;
    return Emit(i);
  }

  std::int32_t EmitSplit(std::int32_t out, std::int32_t out2) {
    Instruction i;
    i.op = Op::kSplit;
    i.out = out;
    i.out2 = out2;
    return Emit(i);
  }

  bool Fail(const char* what) {
    error_ = what;
    return false;
  }

  // Parses from pos_ up to the end, or within a group up to its "," or "}".
  bool Sequence(int depth) {
    while (pos_ < units_.size()) {
      const std::uint32_t c = units_[pos_];
      if (depth > 0 && (c == ',' || c == '}'))
        return true;
      switch (c) {
        case '\\':
          if (pos_ + 1 == units_.size())
            return Fail("a trailing '\\' quotes nothing");
          Literal(units_[pos_ + 1]);
          pos_ += 2;
          break;
        case '*':
          Stars();
          break;
        case '?':
          // Size() is read before the test is emitted, so Size() + 1 is the state right after it.
          EmitTest(Test::kNotSlash, 0, Size() + 1);
          ++pos_;
          break;
        case '[':
          if (!Bracket())
            return false;
          break;
        case '{':
          if (!Group(depth))
            return false;
          break;
        default:
          Literal(c);
          ++pos_;
          break;
      }
    }
    return true;
  }

  void Literal(std::uint32_t c) {
    // The pattern's side is folded here once, and Accepts folds the path's side; both have to use
    // the same folding.
    EmitTest(Test::kUnit, glob_.ignore_case_ ? FoldCase(c) : c, Size() + 1);
  }

  // A run of "*": "**" as a whole part of a path glob matches whole parts,
  // anything else is one "*".
  void Stars() {
    std::size_t end = pos_;
    while (end < units_.size() && units_[end] == '*') ++end;
    const bool starts_part = pos_ == 0 || units_[pos_ - 1] == kSlash;
    const bool ends_part = end == units_.size() || units_[end] == kSlash;
    const std::int32_t at = Size();
    if (glob_.whole_path_ && end - pos_ >= 2 && starts_part && ends_part &&
        end < units_.size()) {
      // "**/": nothing, or any characters that end with a "/".
      EmitSplit(at + 1, at + 4);
      EmitSplit(at + 2, at + 3);
      EmitTest(Test::kAny, 0, at + 1);
      EmitTest(Test::kUnit, kSlash, at + 4);
      // Steps over the "/" too, because the last test above already matches it.
      pos_ = end + 1;
      return;
    }
    if (glob_.whole_path_ && end - pos_ >= 2 && starts_part && ends_part &&
        pos_ > 0) {
      // A trailing "/**": one character at least, "/" included.
      const std::int32_t head = EmitTest(Test::kAny, 0, at + 1);
      // Provisional until MarkTrailingStars confirms it. Both tests carry the flag: after "dir/"
      // the first one is live, after "dir/sub/" the second.
      glob_.program_[static_cast<std::size_t>(head)].everything_after = true;
      EmitSplit(at + 2, at + 3);
      const std::int32_t loop = EmitTest(Test::kAny, 0, at + 1);
      glob_.program_[static_cast<std::size_t>(loop)].everything_after = true;
      pos_ = end;
      return;
    }
    // The fork can go on at once, so "*" also matches nothing; the test leads back to the fork for
    // more.
    EmitSplit(at + 1, at + 2);
    EmitTest(Test::kNotSlash, 0, at);
    pos_ = end;
  }

  // "[...]" from pos_ at its "[".
  bool Bracket() {
    Class set;
    std::size_t p = pos_ + 1;
    if (p < units_.size() && (units_[p] == '!' || units_[p] == '^')) {
      set.negated = true;
      ++p;
    }
    for (bool first = true;; first = false) {
      if (p >= units_.size())
        return Fail("'[' is not closed");
      std::uint32_t c = units_[p];
      // A "]" in first place, also after "!" or "^", is a member: "[]a]" holds "]" and "a".
      if (c == ']' && !first) {
        ++p;
        break;
      }
      if (c == '[' && p + 1 < units_.size() && units_[p + 1] == ':') {
        std::size_t close = p + 2;
        while (close + 1 < units_.size() &&
               !(units_[close] == ':' && units_[close + 1] == ']')) {
          ++close;
        }
        if (close + 1 >= units_.size())
          return Fail("'[' is not closed");
        std::string name;
        // A character outside ASCII becomes a NUL, which no class name contains, so the lookup
        // below fails for it.
        for (std::size_t k = p + 2; k < close; ++k)
          name.push_back(static_cast<char>(units_[k] < 0x80 ? units_[k] : 0));
        std::size_t index = 0;
        while (index < kClassNames.size() && kClassNames[index] != name)
          ++index;
        if (index == kClassNames.size())
          return Fail("unknown character class in '[...]'");
        // "digit" is at index 4 and sets bit 16; several named classes add up in one set.
        set.named |= 1u << index;
        p = close + 2;
        continue;
      }
      if (!Member(p, c))
        return Fail("'[' is not closed");
      std::uint32_t high = c;
      // A "-" just before the closing "]" starts no range; the next round takes it as a member, so
      // "[a-]" holds "a" and "-".
      if (p + 1 < units_.size() && units_[p] == '-' && units_[p + 1] != ']') {
        ++p;
        if (!Member(p, high))
          return Fail("'[' is not closed");
      }
      // A range that runs backwards, such as "z-a", adds nothing to the set, and the pattern still
      // compiles.
      if (c <= high)
        set.ranges.emplace_back(c, high);
    }
    const auto index = static_cast<std::uint32_t>(glob_.classes_.size());
    glob_.classes_.push_back(std::move(set));
    // The test carries the set's index in classes_, which Accepts looks up.
    EmitTest(Test::kClass, index, Size() + 1);
    pos_ = p;
    return true;
  }

  // One character of a set at |p|, "\" quoting the next; moves |p| past it.
  bool Member(std::size_t& p, std::uint32_t& c) {
    // |p| has to be within units_; both callers check that first.
    c = units_[p];
    if (c == '\\') {
      if (p + 1 >= units_.size())
        return false;
      c = units_[p + 1];
      ++p;
    }
    ++p;
    return true;
  }

  // "{a,b,...}" from pos_ at its "{": a fork to each alternative but the
  // last, each of which jumps past the group at its end.
  bool Group(int depth) {
    // Sequence and Group call each other, so this limit bounds the recursion: depths 0 to 31 pass,
    // which is 32 nested groups.
    if (depth >= kMaxGroupDepth)
      return Fail("'{' groups nest too deep");
    ++pos_;
    std::vector<std::int32_t> jumps;
    for (;;) {
      // "{a,b}c" becomes 0: fork to 1 or 3, 1: "a", 2: jump to 6, 3: fork to 4, 4: "b", 5: jump to
      // 6, 6: "c". The fork's second way is filled in once its alternative has been compiled. An
      // empty alternative, as in "{a,}", leads straight to its jump and matches nothing.
      const std::int32_t fork = EmitSplit(Size() + 1, 0);
      if (!Sequence(depth + 1))
        return false;
      // Sequence also returns true at the end of the pattern, which within a group means that the
      // "}" is absent.
      if (pos_ == units_.size())
        return Fail("'{' is not closed");
      Instruction jump;
      jump.op = Op::kJump;
      jumps.push_back(Emit(jump));
      // Taken only after the jump is emitted, because an Emit may move the program.
      Instruction& split = glob_.program_[static_cast<std::size_t>(fork)];
      if (units_[pos_++] == ',') {
        split.out2 = Size();
        continue;
      }
      split.out2 = split.out;  // The last alternative: no fork.
      break;
    }
    // The state after the group is known only now, so the jumps are set together.
    for (const std::int32_t jump : jumps)
      glob_.program_[static_cast<std::size_t>(jump)].out = Size();
    return true;
  }

  // A trailing "**" takes everything after it only when the accepting
  // state follows it with no character to match; its two tests (the first
  // character and the rest) are marked.
  void MarkTrailingStars() {
    for (std::size_t at = 0; at < glob_.program_.size(); ++at) {
      Instruction& head = glob_.program_[at];
      if (!head.everything_after)
        continue;
      std::vector<bool> seen(glob_.program_.size());
      // Both tests of the "**" lead to its fork, whose second way is on.
      const Instruction& fork =
          glob_.program_[static_cast<std::size_t>(head.out)];
      // Follows forks and jumps from the way out of the "**" and stops at tests, which would need
      // another character. Reaching the accepting state means that the pattern can end there.
      std::vector<std::int32_t> stack = {fork.out2};
      bool accepts = false;
      while (!stack.empty() && !accepts) {
        const auto pc = static_cast<std::size_t>(stack.back());
        stack.pop_back();
        if (seen[pc])
          continue;
        seen[pc] = true;
        const Instruction& i = glob_.program_[pc];
        if (i.op == Op::kMatch)
          accepts = true;
        if (i.op == Op::kSplit)
          stack.push_back(i.out2);
        if (i.op == Op::kSplit || i.op == Op::kJump)
          stack.push_back(i.out);
      }
      head.everything_after = accepts;
    }
  }

  Glob& glob_;
  const std::vector<std::uint32_t> units_;
  std::string& error_;
  std::size_t pos_ = 0;
};

std::optional<Glob> Glob::Compile(std::string_view pattern, bool ignore_case,
                                  std::string& error) {
  Glob glob;
  glob.text_ = std::string(pattern);
  glob.ignore_case_ = ignore_case;
  // Decided before the leading slashes go, so "/a" is still held against the whole path and
  // matches "a" but not "x/a".
  glob.whole_path_ = pattern.find('/') != std::string_view::npos;
  if (glob.whole_path_) {
    while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
  }
  // Checked after the slashes are removed, so a pattern of slashes alone is refused as empty too.
  if (pattern.empty()) {
    error = "it is empty";
    return std::nullopt;
  }
  if (!Compiler(glob, Characters(pattern), error).Compile())
    return std::nullopt;
  return glob;
}

bool Glob::Accepts(std::uint32_t c, const Instruction& test) const {
  switch (test.test) {
    case Instruction::Test::kUnit:
      return test.arg == (ignore_case_ ? FoldCase(c) : c);
    case Instruction::Test::kNotSlash:
      return c != kSlash;
    case Instruction::Test::kAny:
      return true;
    case Instruction::Test::kClass:
      break;
  }
  // Comes before negation is applied; otherwise "[!a]" would match a "/".
  if (c == kSlash)
    return false;
  const Class& set = classes_[test.arg];
  auto in = [&](std::uint32_t x) {
    for (const auto& [low, high] : set.ranges) {
      if (x >= low && x <= high)
        return true;
    }
    for (std::size_t k = 0; k < kClassNames.size(); ++k) {
      if ((set.named & (1u << k)) != 0 && InNamedClass(k, x))
        return true;
    }
    return false;
  };
  // The ranges were not folded at compile time, so both cases of |c| are tried. Negation comes
  // after that: ignoring case, "[!a]" refuses "A" because its other case is in the set.
  const bool member = in(c) || (ignore_case_ && in(OtherCase(c)));
  return member != set.negated;
}

// Expects a fresh |states|. On return |current| holds the states live after the last character, or
// is empty if none survived.
void Glob::Simulate(const std::vector<std::uint32_t>& units,
                    States& states) const {
  states.mark.assign(program_.size(), 0);
  // Adds |start| and every state it reaches without a character to |list|.
  auto add = [&](std::vector<std::int32_t>& list, std::int32_t start) {
    states.stack.push_back(start);
    while (!states.stack.empty()) {
      const std::int32_t pc = states.stack.back();
      states.stack.pop_back();
      std::uint32_t& mark = states.mark[static_cast<std::size_t>(pc)];
      // Each state enters a list at most once per character, which bounds the work for a character
      // by the program's size however many ways lead to a state.
      if (mark == states.generation)
        continue;
      mark = states.generation;
      ++states.steps;
      const Instruction& i = program_[static_cast<std::size_t>(pc)];
      switch (i.op) {
        case Instruction::Op::kSplit:
          states.stack.push_back(i.out2);
          states.stack.push_back(i.out);
          break;
        case Instruction::Op::kJump:
          states.stack.push_back(i.out);
          break;
        case Instruction::Op::kTest:
        case Instruction::Op::kMatch:
          list.push_back(pc);
          break;
      }
    }
  };
  // The marks start at 0, so from generation 1 on no state looks added already.
  states.generation = 1;
  add(states.current, 0);
  for (const std::uint32_t c : units) {
    // With no state live, no later character can bring one back.
    if (states.current.empty())
      return;
    ++states.generation;
    states.next.clear();
    for (const std::int32_t pc : states.current) {
      const Instruction& i = program_[static_cast<std::size_t>(pc)];
      // An accepting state is dropped when another character follows, so a match has to use up the
      // whole text.
      if (i.op != Instruction::Op::kTest)
        continue;
      ++states.steps;
      if (Accepts(c, i))
        add(states.next, i.out);
    }
    std::swap(states.current, states.next);
  }
}

Glob::Outcome Glob::Run(std::string_view path) const {
  if (!whole_path_) {
    // A glob without "/" sees only the last part: for "a/b.tsv" it is given "b.tsv".
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos)
      path.remove_prefix(slash + 1);
  }
  States states;
  Simulate(Characters(path), states);
  Outcome outcome;
  outcome.steps = states.steps;
  for (const std::int32_t pc : states.current) {
    if (program_[static_cast<std::size_t>(pc)].op == Instruction::Op::kMatch)
      outcome.matched = true;
  }
  return outcome;
}

bool Glob::MatchesEverythingUnder(std::string_view dir) const {
  if (!whole_path_)
    return false;
  std::vector<std::uint32_t> units = Characters(dir);
  units.push_back(kSlash);
  States states;
  Simulate(units, states);
  for (const std::int32_t pc : states.current) {
    if (program_[static_cast<std::size_t>(pc)].everything_after)
      return true;
  }
  return false;
}

// Compiles the glob anew on each call, with case respected; a malformed one matches nothing, and
// its error text is dropped.
bool GlobMatches(std::string_view glob, std::string_view path) {
  std::string error;
  const std::optional<Glob> compiled = Glob::Compile(glob, false, error);
  return compiled.has_value() && compiled->Matches(path);
}

}  // namespace subscount
