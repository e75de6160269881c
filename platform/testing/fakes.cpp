/*
 * Plays the file system, the output and the thread creation in memory, so that tests can set up
 * paths and provoke chosen failures. A read goes through OpenRead, which resolves links and hands
 * out a copy of the file's state; a write goes through a FakeWritableFile, which commits its whole
 * content back after each call. The contents live in files_, while order_ keeps the sequence in
 * which paths came up, for listings. One mutex_ guards these tables; the helpers Resolved,
 * IsDirectory, EntryOf and Log take no lock and rely on their caller holding it.
 */
#include "platform/testing/fakes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace subscount::testing {
namespace {

std::error_code Errno(int error) { return {error, std::system_category()}; }

// "/a//" becomes "/a", but the root "/" stays, since the loop stops at one character.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// |dir| + "/" + |name|, with one "/" after the root.
std::string Joined(const std::string& dir, const std::string& name) {
  // Resolved passes an empty name when the path is the link itself; the result is then the bare
  // target, with no "/" added.
  if (name.empty())
    return dir;
  return dir == "/" ? dir + name : dir + "/" + name;
}

// Whether |path| lies strictly under the directory |dir|.
bool IsUnder(const std::string& dir, const std::string& path) {
  // The "/" at the end of the prefix keeps "/ab" from counting as under "/a".
  const std::string prefix = dir == "/" ? dir : dir + "/";
  return path.size() > prefix.size() &&
         path.compare(0, prefix.size(), prefix) == 0;
}

// The name of the entry of |dir| that |path| is or lies under; "" when
// |path| is not under |dir|.
std::string ChildName(const std::string& dir, const std::string& path) {
  if (!IsUnder(dir, path))
    return "";
  const std::size_t start = dir == "/" ? 1 : dir.size() + 1;
  // For |dir| "/a" and |path| "/a/b/c", start is 3 and the next "/" is at 4, so one character,
  // "b", is taken. Without a further "/", find() gives npos, and the huge count makes substr take
  // all that is left.
  return path.substr(start, path.find('/', start) - start);
}

// "/a/b" gives "/a", "/a" gives "/", and a path without any "/" gives "".
std::string Parent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Keeps the bytes written so far and commits all of them on each write, so the file system shows a
// partial file before it is closed. The failure limit is taken at creation and counts the bytes of
// this one file. The file system is held by reference and must outlive the writer.
class FakeWritableFile final : public WritableFile {
 public:
  FakeWritableFile(FakeFileSystem& fs, std::string path, std::size_t fail_after,
                   int error)
      : fs_(fs),
        path_(std::move(path)),
        fail_after_(fail_after),
        error_(error) {}

  std::error_code Write(std::string_view bytes) override {
    // With a limit of 10 and 8 bytes written, a write of 5 keeps 2 and fails. The content never
    // grows past the limit, so the subtraction below cannot wrap.
    if (content_.size() + bytes.size() > fail_after_) {
      // A write that fails half-way leaves what fitted.
      content_.append(bytes.substr(0, fail_after_ - content_.size()));
      fs_.CommitWrite(path_, content_);
      return Errno(error_);
    }
    content_.append(bytes);
    fs_.CommitWrite(path_, content_);
    return {};
  }
  void CopyAttributesFrom(const std::string& path) override {
    fs_.CommitAttributes(path_, path);
  }
  std::error_code SyncAndClose() override { return fs_.CommitSync(path_); }

 private:
  FakeFileSystem& fs_;
  std::string path_;
  std::string content_;
  std::size_t fail_after_;
  int error_;
};

}  // namespace

// Reads from its own copy of the file's state: later writes, renames or failure settings do not
// reach a file already open. ReadAt changes no member; only Read moves pos_.
class FakeFileSystem::OpenedFile final : public ReadableFile {
 public:
  explicit OpenedFile(FileState state) : state_(std::move(state)) {
    // Whole repeats of the pattern, enough to fill a large read in a few
    // copies.
    if (!state_.pattern.empty()) {
      while (tile_.size() < kTileSize) tile_.append(state_.pattern);
    }
  }

  std::size_t Read(char* buffer, std::size_t size,
                   std::error_code& error) override {
    // A failed read returns 0 bytes, so the position stays and the next Read tries the same offset
    // again.
    std::size_t n = ReadAt(pos_, buffer, size, error);
    pos_ += n;
    return n;
  }

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                     std::error_code& error) override {
    // Checked before the end of the file, so a limit equal to the size turns the read at the end
    // into an error instead of a plain 0.
    if (offset >= state_.fail_read_after) {
      error = Errno(EIO);
      return 0;
    }
    if (offset >= this->size())
      return 0;
    // The read is cut to the smallest of four bounds; the two checks above keep both subtractions
    // above zero. With a size of 100, a failure after 60 and a read of 30 at offset 50, 10 bytes
    // are returned, and the read at 60 then fails.
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({size, state_.read_limit, this->size() - offset,
                                 state_.fail_read_after - offset}));
    // Fails the whole read when the bad byte lies among the n bytes, with nothing copied. For a
    // bad offset of 20, 10 bytes from offset 10 succeed and 11 fail. Subtracting, rather than
    // adding n to the offset, avoids overflow.
    if (state_.bad_offset >= offset && state_.bad_offset - offset < n) {
      error = Errno(EIO);
      return 0;
    }
    if (state_.pattern.empty()) {
      std::memcpy(buffer, state_.content.data() + offset, n);
      return n;
    }
    // The tile begins with the start of the pattern, so the remainder finds the right byte: offset
    // 7 in a pattern of 3 starts at its second byte.
    std::size_t from = static_cast<std::size_t>(offset % state_.pattern.size());
    for (std::size_t done = 0; done < n;) {
      const std::size_t take = std::min(n - done, tile_.size() - from);
      std::memcpy(buffer + done, tile_.data() + from, take);
      done += take;
      // The tile ends on a whole repeat, so going on from its start continues the pattern without
      // a break.
      from = 0;
    }
    return n;
  }

  std::uint64_t size() const override {
    return state_.pattern.empty() ? state_.content.size() : state_.pattern_size;
  }

 private:
  // A lower bound, not the exact size: a pattern of 3 bytes is repeated 21846 times, to 65538
  // bytes. A pattern longer than this is held once.
  static constexpr std::size_t kTileSize = 64 << 10;
  const FileState state_;
  std::string tile_;
  std::uint64_t pos_ = 0;
};

void FakeFileSystem::AddFile(const std::string& path, std::string content) {
  LockGuard lock(mutex_);
  if (files_.find(path) == files_.end())
    order_.push_back(path);
  // Adding a path again replaces the content but keeps its place in order_, its attributes and its
  // failure settings.
  files_[path].content = std::move(content);
}

void FakeFileSystem::AddPatternFile(const std::string& path,
                                    std::string pattern, std::uint64_t size) {
  LockGuard lock(mutex_);
  if (files_.find(path) == files_.end())
    order_.push_back(path);
  FileState& state = files_[path];
  // The bytes of a pattern file are made up while reading, so a huge file takes little memory;
  // Content() returns "" for it.
  state.content.clear();
  state.pattern = std::move(pattern);
  state.pattern_size = size;
}

void FakeFileSystem::AddDirectory(const std::string& path) {
  LockGuard lock(mutex_);
  // Lookups compare whole strings, so paths are stored without the trailing "/".
  directories_.insert(WithoutTrailingSlash(path));
}

void FakeFileSystem::AddSymlink(const std::string& path,
                                const std::string& target) {
  LockGuard lock(mutex_);
  // The target is kept as given and is not taken relative to the link's directory; Resolved puts
  // it in place of the link's path as it stands.
  symlinks_[WithoutTrailingSlash(path)] = target;
}

void FakeFileSystem::AddSpecialFile(const std::string& path) {
  LockGuard lock(mutex_);
  special_files_.insert(WithoutTrailingSlash(path));
}

std::string FakeFileSystem::Content(const std::string& path) const {
  LockGuard lock(mutex_);
  auto it = files_.find(path);
  // An absent file and an empty one look the same here; Exists() tells them apart.
  return it == files_.end() ? std::string() : it->second.content;
}

bool FakeFileSystem::Exists(const std::string& path) const {
  LockGuard lock(mutex_);
  return files_.count(path) != 0;
}

std::vector<std::string> FakeFileSystem::FilePaths() const {
  LockGuard lock(mutex_);
  std::vector<std::string> paths;
  for (const auto& [path, state] : files_) paths.push_back(path);
  return paths;
}

void FakeFileSystem::FailOpen(const std::string& path, int error) {
  LockGuard lock(mutex_);
  // Keyed by the path as the opener spells it, before links are followed: a failure set on a link
  // leaves its target readable under its own name.
  open_errors_[path] = error;
}

void FakeFileSystem::FailReadAfter(const std::string& path,
                                   std::size_t after_bytes) {
  LockGuard lock(mutex_);
  // Like the other read settings, this reaches only files opened afterwards, because an open file
  // reads from a copy.
  files_[path].fail_read_after = after_bytes;
}

void FakeFileSystem::FailReadAt(const std::string& path, std::uint64_t offset) {
  LockGuard lock(mutex_);
  files_[path].bad_offset = offset;
}

void FakeFileSystem::LimitReadSize(const std::string& path, std::size_t size) {
  LockGuard lock(mutex_);
  files_[path].read_limit = size;
}

void FakeFileSystem::FailList(const std::string& dir, int error) {
  LockGuard lock(mutex_);
  list_errors_[WithoutTrailingSlash(dir)] = error;
}

void FakeFileSystem::FailWriteAfter(std::size_t after_bytes, int error) {
  LockGuard lock(mutex_);
  // Handed to the files that CreateNew makes from now on; each counts its own bytes against it.
  write_fail_after_ = after_bytes;
  write_error_ = error;
}

// Replaces a link that is the path, or a directory above it, by its target, again and again until
// no link applies. After 40 replacements the path reached so far is returned, without an error.
std::string FakeFileSystem::Resolved(const std::string& path) const {
  std::string resolved = WithoutTrailingSlash(path);
  // A loop of symlinks is followed no further than the system would.
  for (int hops = 0; hops < 40; ++hops) {
    const auto link = std::find_if(
        symlinks_.begin(), symlinks_.end(), [&](const auto& entry) {
          return resolved == entry.first || IsUnder(entry.first, resolved);
        });
    if (link == symlinks_.end())
      break;
    // With a link "/l" to "/d", "/l/x" keeps "x" from position 3 and becomes "/d/x". When the path
    // is the link itself, that position is one past its length, where substr would throw; min()
    // brings it back to the end and yields "".
    resolved = Joined(
        WithoutTrailingSlash(link->second),
        resolved.substr(std::min(resolved.size(), link->first.size() + 1)));
  }
  return resolved;
}

// A directory need not be added: whatever lies under a path makes it one. Adding the file "/a/b/c"
// makes "/a/b", "/a" and "/" directories too. Expects a path already resolved.
bool FakeFileSystem::IsDirectory(const std::string& path) const {
  if (directories_.count(path) != 0)
    return true;
  auto holds = [&](const std::string& other) { return IsUnder(path, other); };
  return std::any_of(order_.begin(), order_.end(), holds) ||
         std::any_of(directories_.begin(), directories_.end(), holds) ||
         std::any_of(special_files_.begin(), special_files_.end(), holds) ||
         std::any_of(symlinks_.begin(), symlinks_.end(),
                     [&](const auto& entry) { return holds(entry.first); });
}

DirectoryEntry FakeFileSystem::EntryOf(const std::string& dir,
                                       const std::string& name) const {
  const std::string path = Joined(dir, name);
  DirectoryEntry entry;
  entry.name = name;
  entry.symlink = symlinks_.count(path) != 0;
  // The type is that of the link's final target, while the symlink flag tells of the entry itself.
  // A link that leads nowhere gets kUnknown.
  const std::string target = entry.symlink ? Resolved(path) : path;
  if (files_.count(target) != 0)
    entry.type = DirectoryEntry::Type::kRegular;
  else if (special_files_.count(target) != 0)
    entry.type = DirectoryEntry::Type::kOther;
  else if (IsDirectory(target))
    entry.type = DirectoryEntry::Type::kDirectory;
  else
    entry.type = DirectoryEntry::Type::kUnknown;
  return entry;
}

std::error_code FakeFileSystem::ReadDirectory(const std::string& dir,
                                              DirectoryListing& listing) {
  LockGuard lock(mutex_);
  // Cleared before any check, so a listing that fails does not keep entries of an earlier one.
  listing.entries.clear();
  const std::string resolved = Resolved(dir);
  // A failure set on the directory is found through a link to it as well, and one set on the link
  // through the link only.
  for (const std::string& key : {WithoutTrailingSlash(dir), resolved}) {
    if (auto it = list_errors_.find(key); it != list_errors_.end())
      return Errno(it->second);
  }
  // Comes before the directory check, which would report a file as ENOENT rather than ENOTDIR.
  if (files_.count(resolved) != 0 || special_files_.count(resolved) != 0)
    return Errno(ENOTDIR);
  if (!IsDirectory(resolved))
    return Errno(ENOENT);
  listing.device = 1;
  // Hashes the resolved path, as Identify does, so a directory reached through a link has the same
  // identity as when reached directly.
  listing.inode = std::hash<std::string>{}(resolved);
  // The files' directories in the order of their first file, then the
  // rest by name.
  std::vector<std::string> names;
  std::set<std::string> rest;
  // Files "/d/b/1", "/d/a" and "/d/b/2", added in this order, list "/d" as b, a. A link "/d/c"
  // comes after them, from the sorted set.
  for (const std::string& path : order_) {
    const std::string name = ChildName(resolved, path);
    if (!name.empty() &&
        std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  }
  auto add_rest = [&](const std::string& path) {
    const std::string name = ChildName(resolved, path);
    if (!name.empty() &&
        std::find(names.begin(), names.end(), name) == names.end())
      rest.insert(name);
  };
  for (const auto& [path, target] : symlinks_) add_rest(path);
  for (const std::string& path : special_files_) add_rest(path);
  for (const std::string& path : directories_) add_rest(path);
  names.insert(names.end(), rest.begin(), rest.end());
  for (const std::string& name : names)
    listing.entries.push_back(EntryOf(resolved, name));
  return {};
}

std::error_code FakeFileSystem::Identify(const std::string& path,
                                         FileIdentity& identity) {
  LockGuard lock(mutex_);
  const std::string resolved = Resolved(path);
  if (files_.count(resolved) == 0 && special_files_.count(resolved) == 0 &&
      !IsDirectory(resolved)) {
    return Errno(ENOENT);
  }
  identity.device = 1;
  identity.inode = std::hash<std::string>{}(resolved);
  return {};
}

std::unique_ptr<ReadableFile> FakeFileSystem::OpenRead(const std::string& path,
                                                       std::error_code& error) {
  LockGuard lock(mutex_);
  // Looked up before the file itself, so a path can fail with a chosen error even where no file
  // exists.
  if (auto it = open_errors_.find(path); it != open_errors_.end()) {
    error = Errno(it->second);
    return nullptr;
  }
  const std::string resolved = Resolved(path);
  auto it = files_.find(resolved);
  if (it == files_.end()) {
    error = Errno(special_files_.count(resolved) != 0 ? kNotRegularFile
                  : IsDirectory(resolved)             ? EISDIR
                                                      : ENOENT);
    return nullptr;
  }
  // The state is copied while the lock is held; the reader needs no lock afterwards.
  return std::make_unique<OpenedFile>(it->second);
}

namespace {

// A fake's held directory: its path, and the file system that holds it.
struct FakeHeldDirectory final : HeldDirectory {
  FakeHeldDirectory(const FakeFileSystem& owner, std::string dir)
      : fs(owner), path(std::move(dir)) {}
  const FakeFileSystem& fs;
  // Kept as the caller spelled it, links unresolved, because OpenReadBelow compares it with the
  // start of the paths it is given.
  const std::string path;
};

}  // namespace

std::unique_ptr<HeldDirectory> FakeFileSystem::HoldDirectory(
    const std::string& dir) {
  LockGuard lock(mutex_);
  if (!IsDirectory(Resolved(dir)))
    return nullptr;
  return std::make_unique<FakeHeldDirectory>(*this, dir);
}

std::unique_ptr<ReadableFile> FakeFileSystem::OpenReadBelow(
    const HeldDirectory& dir, const std::string& path, std::size_t dir_length,
    std::error_code& error) {
  const auto* held = dynamic_cast<const FakeHeldDirectory*>(&dir);
  // The directory must come from this file system, and its path must be exactly the first
  // |dir_length| characters: for "/d" held and "/d/x" opened, the length is 2.
  if (held == nullptr || &held->fs != this ||
      path.compare(0, dir_length, held->path) != 0 ||
      dir_length != held->path.size()) {
    std::terminate();  // A test's mistake: no file system would know.
  }
  {
    // The block ends the lock before OpenRead, which takes it itself. The call is counted even if
    // the open then fails.
    LockGuard lock(mutex_);
    ++opens_below_;
  }
  return OpenRead(path, error);
}

std::unique_ptr<WritableFile> FakeFileSystem::CreateNew(
    const std::string& path, std::error_code& error) {
  LockGuard lock(mutex_);
  // Logged before the checks, here and in the other logging methods, so the log also shows
  // attempts that failed.
  Log("create " + path);
  if (create_error_ != 0) {
    error = Errno(create_error_);
    return nullptr;
  }
  // Stricter than IsDirectory: the parent must have been added with AddDirectory, and links in the
  // path are not followed.
  if (directories_.count(Parent(path)) == 0) {
    error = Errno(ENOENT);
    return nullptr;
  }
  if (files_.count(path) != 0 || directories_.count(path) != 0) {
    error = Errno(EEXIST);
    return nullptr;
  }
  order_.push_back(path);
  // Inserts an empty entry, so the file exists before its first write, and a second CreateNew gets
  // EEXIST.
  files_[path];
  return std::make_unique<FakeWritableFile>(*this, path, write_fail_after_,
                                            write_error_);
}

void FakeFileSystem::CommitWrite(const std::string& path,
                                 const std::string& content) {
  LockGuard lock(mutex_);
  Log("write " + path);
  // Replaces the content instead of appending: the writer passes everything it has written so far.
  files_[path].content = content;
}

std::error_code FakeFileSystem::CommitSync(const std::string& path) {
  LockGuard lock(mutex_);
  Log("sync " + path);
  return sync_error_ != 0 ? Errno(sync_error_) : std::error_code();
}

void FakeFileSystem::CommitAttributes(const std::string& path,
                                      const std::string& from) {
  LockGuard lock(mutex_);
  Log("attributes " + path + " from " + from);
  auto it = files_.find(from);
  if (it == files_.end())
    return;
  FakeAttributes& to = files_[path].attributes;
  to.mode = it->second.attributes.mode;
  // Without the right to change owners, the mode is still copied while owner and group stay as
  // they were.
  if (may_change_owner_) {
    to.owner = it->second.attributes.owner;
    to.group = it->second.attributes.group;
  }
}

FakeAttributes FakeFileSystem::Attributes(const std::string& path) const {
  LockGuard lock(mutex_);
  auto it = files_.find(path);
  return it == files_.end() ? FakeAttributes{} : it->second.attributes;
}

void FakeFileSystem::SetAttributes(const std::string& path,
                                   FakeAttributes attributes) {
  LockGuard lock(mutex_);
  if (auto it = files_.find(path); it != files_.end())
    it->second.attributes = attributes;
}

std::vector<std::string> FakeFileSystem::WriteLog() const {
  LockGuard lock(mutex_);
  return write_log_;
}

void FakeFileSystem::Log(std::string entry) {
  write_log_.push_back(std::move(entry));
}

std::error_code FakeFileSystem::Rename(const std::string& from,
                                       const std::string& to) {
  LockGuard lock(mutex_);
  Log("rename " + from + " -> " + to);
  if (rename_error_ != 0)
    return Errno(rename_error_);
  if (directories_.count(to) != 0)
    return Errno(EISDIR);
  auto it = files_.find(from);
  if (it == files_.end())
    return Errno(ENOENT);
  // A target that is replaced keeps its place in the listing order; a new one goes to the end.
  if (files_.count(to) == 0)
    order_.push_back(to);
  // The whole state moves with the file, attributes and failure settings included.
  files_[to] = it->second;
  files_.erase(from);
  order_.erase(std::find(order_.begin(), order_.end(), from));
  return {};
}

std::error_code FakeFileSystem::SyncDirectory(const std::string& dir) {
  LockGuard lock(mutex_);
  Log("sync directory " + dir);
  // An empty path stands for the current directory.
  std::string key = dir.empty() ? cwd_ : dir;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return directories_.count(key) != 0 ? std::error_code() : Errno(ENOENT);
}

std::error_code FakeFileSystem::Remove(const std::string& path) {
  LockGuard lock(mutex_);
  Log("remove " + path);
  // Removes files only; a directory gives ENOENT.
  if (files_.erase(path) == 0)
    return Errno(ENOENT);
  order_.erase(std::find(order_.begin(), order_.end(), path));
  return {};
}

std::error_code CapturingOutput::Write(std::string_view bytes) {
  if (bytes_.size() + bytes.size() > fail_after_) {
    // Keeps what still fits. The min() gives 0 rather than a wrapped count when more bytes are
    // held than the limit allows.
    bytes_.append(
        bytes.substr(0, fail_after_ - std::min(fail_after_, bytes_.size())));
    return Errno(error_);
  }
  bytes_.append(bytes);
  // One size per write that succeeded in full; a failed write adds none, though some of its bytes
  // may be kept.
  writes_.push_back(bytes.size());
  return {};
}

std::error_code OverlapProbeOutput::Write(std::string_view bytes) {
  const int inside = inside_.fetch_add(1) + 1;
  // Raises the maximum without a lock: a failed exchange reloads |most|, and the loop ends once
  // another writer has stored a value at least as high.
  for (int most = most_inside_.load();
       most < inside && !most_inside_.compare_exchange_weak(most, inside);) {
  }
  std::unique_lock hold(mutex_);
  // A writer that holds the lock cannot take it here. The probes of two
  // writers do not overlap, so neither finds the lock taken by the other.
  const bool unguarded = lock_.try_lock();
  if (unguarded)
    lock_.unlock();
  // Holds unguarded writers until |writers_| of them are in, so that their overlap does not hang
  // on timing. With two, the first waits, the second wakes it, and later writes pass straight on.
  // The wait has no time limit, so the expected number must really arrive.
  if (unguarded && arrived_ < writers_) {
    if (++arrived_ == writers_)
      all_in_.notify_all();
    all_in_.wait(hold, [this] { return arrived_ == writers_; });
  }
  for (char byte : bytes) {
    bytes_.push_back(byte);
    // Others in at the same time get their turn between any two bytes.
    hold.unlock();
    std::this_thread::yield();
    hold.lock();
  }
  hold.unlock();
  // Counted out only after the last byte, so any call that overlaps this one is seen in the
  // maximum.
  inside_.fetch_sub(1);
  return {};
}

std::string OverlapProbeOutput::bytes() const {
  std::scoped_lock hold(mutex_);
  return bytes_;
}

std::thread FailingThreadStarter::Start(std::function<void()> body) {
  unsigned left = allowed_.load();
  // Claims one of the allowed starts. A failed exchange reloads |left|, so when two callers race
  // for the last one, the loser sees 0 and is refused; the count never drops below 0.
  while (left > 0 && !allowed_.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) {
    refused_.fetch_add(1);
    if (failure_)
      std::rethrow_exception(failure_);
    // Used when no failure of the test's own is set. EAGAIN in this category equals
    // std::errc::resource_unavailable_try_again, which the pool's tests compare with.
    throw std::system_error(EAGAIN, std::generic_category(),
                            "cannot create a thread");
  }
  return std::thread(std::move(body));
}

}  // namespace subscount::testing
