#include "platform/testing/fakes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace subscount::testing {
namespace {

std::error_code Errno(int error) { return {error, std::system_category()}; }

std::string Parent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

class FakeWritableFile final : public WritableFile {
 public:
  FakeWritableFile(FakeFileSystem& fs, std::string path, std::size_t fail_after,
                   int error)
      : fs_(fs),
        path_(std::move(path)),
        fail_after_(fail_after),
        error_(error) {}

  std::error_code Write(std::string_view bytes) override {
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
    std::size_t n = ReadAt(pos_, buffer, size, error);
    pos_ += n;
    return n;
  }

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                     std::error_code& error) override {
    if (offset >= state_.fail_read_after) {
      error = Errno(EIO);
      return 0;
    }
    if (offset >= this->size())
      return 0;
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({size, state_.read_limit, this->size() - offset,
                                 state_.fail_read_after - offset}));
    if (state_.bad_offset >= offset && state_.bad_offset - offset < n) {
      error = Errno(EIO);
      return 0;
    }
    if (state_.pattern.empty()) {
      std::memcpy(buffer, state_.content.data() + offset, n);
      return n;
    }
    std::size_t from = static_cast<std::size_t>(offset % state_.pattern.size());
    for (std::size_t done = 0; done < n;) {
      const std::size_t take = std::min(n - done, tile_.size() - from);
      std::memcpy(buffer + done, tile_.data() + from, take);
      done += take;
      from = 0;
    }
    return n;
  }

  std::uint64_t size() const override {
    return state_.pattern.empty() ? state_.content.size() : state_.pattern_size;
  }

 private:
  static constexpr std::size_t kTileSize = 64 << 10;
  const FileState state_;
  std::string tile_;
  std::uint64_t pos_ = 0;
};

void FakeFileSystem::AddFile(const std::string& path, std::string content) {
  LockGuard lock(mutex_);
  if (files_.find(path) == files_.end())
    order_.push_back(path);
  files_[path].content = std::move(content);
}

void FakeFileSystem::AddPatternFile(const std::string& path,
                                    std::string pattern, std::uint64_t size) {
  LockGuard lock(mutex_);
  if (files_.find(path) == files_.end())
    order_.push_back(path);
  FileState& state = files_[path];
  state.content.clear();
  state.pattern = std::move(pattern);
  state.pattern_size = size;
}

void FakeFileSystem::AddDirectory(const std::string& path) {
  LockGuard lock(mutex_);
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  directories_.insert(dir);
}

std::string FakeFileSystem::Content(const std::string& path) const {
  LockGuard lock(mutex_);
  auto it = files_.find(path);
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
  open_errors_[path] = error;
}

void FakeFileSystem::FailReadAfter(const std::string& path,
                                   std::size_t after_bytes) {
  LockGuard lock(mutex_);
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
  list_errors_[dir] = error;
}

void FakeFileSystem::FailWriteAfter(std::size_t after_bytes, int error) {
  LockGuard lock(mutex_);
  write_fail_after_ = after_bytes;
  write_error_ = error;
}

std::error_code FakeFileSystem::ListFiles(const std::string& dir,
                                          std::vector<std::string>& names) {
  LockGuard lock(mutex_);
  std::string key = dir;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  if (auto it = list_errors_.find(dir); it != list_errors_.end()) {
    return Errno(it->second);
  }
  if (directories_.count(key) == 0)
    return Errno(ENOENT);
  for (const std::string& path : order_) {
    if (files_.count(path) != 0 && Parent(path) == key) {
      names.push_back(path.substr(path.rfind('/') + 1));
    }
  }
  return {};
}

std::error_code FakeFileSystem::ListTree(const std::string& dir, bool,
                                         std::vector<std::string>& names,
                                         std::string& failed_dir) {
  LockGuard lock(mutex_);
  std::string key = dir;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  const std::string under = key == "/" ? key : key + "/";
  for (const auto& [failing, error] : list_errors_) {
    std::string failing_key = failing;
    while (failing_key.size() > 1 && failing_key.back() == '/')
      failing_key.pop_back();
    if (failing_key == key) {
      failed_dir.clear();
      return Errno(error);
    }
    if (failing_key.compare(0, under.size(), under) == 0) {
      failed_dir = failing_key.substr(under.size());
      return Errno(error);
    }
  }
  if (directories_.count(key) == 0)
    return Errno(ENOENT);
  for (const std::string& path : order_) {
    if (files_.count(path) != 0 && path.compare(0, under.size(), under) == 0)
      names.push_back(path.substr(under.size()));
  }
  return {};
}

std::unique_ptr<ReadableFile> FakeFileSystem::OpenRead(const std::string& path,
                                                       std::error_code& error) {
  LockGuard lock(mutex_);
  if (auto it = open_errors_.find(path); it != open_errors_.end()) {
    error = Errno(it->second);
    return nullptr;
  }
  auto it = files_.find(path);
  if (it == files_.end()) {
    error = Errno(ENOENT);
    return nullptr;
  }
  return std::make_unique<OpenedFile>(it->second);
}

std::unique_ptr<WritableFile> FakeFileSystem::CreateNew(
    const std::string& path, std::error_code& error) {
  LockGuard lock(mutex_);
  Log("create " + path);
  if (create_error_ != 0) {
    error = Errno(create_error_);
    return nullptr;
  }
  if (directories_.count(Parent(path)) == 0) {
    error = Errno(ENOENT);
    return nullptr;
  }
  if (files_.count(path) != 0 || directories_.count(path) != 0) {
    error = Errno(EEXIST);
    return nullptr;
  }
  order_.push_back(path);
  files_[path];
  return std::make_unique<FakeWritableFile>(*this, path, write_fail_after_,
                                            write_error_);
}

void FakeFileSystem::CommitWrite(const std::string& path,
                                 const std::string& content) {
  LockGuard lock(mutex_);
  Log("write " + path);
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
  if (files_.count(to) == 0)
    order_.push_back(to);
  files_[to] = it->second;
  files_.erase(from);
  order_.erase(std::find(order_.begin(), order_.end(), from));
  return {};
}

std::error_code FakeFileSystem::SyncDirectory(const std::string& dir) {
  LockGuard lock(mutex_);
  Log("sync directory " + dir);
  std::string key = dir.empty() ? cwd_ : dir;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return directories_.count(key) != 0 ? std::error_code() : Errno(ENOENT);
}

std::error_code FakeFileSystem::Remove(const std::string& path) {
  LockGuard lock(mutex_);
  Log("remove " + path);
  if (files_.erase(path) == 0)
    return Errno(ENOENT);
  order_.erase(std::find(order_.begin(), order_.end(), path));
  return {};
}

std::error_code CapturingOutput::Write(std::string_view bytes) {
  if (bytes_.size() + bytes.size() > fail_after_) {
    bytes_.append(
        bytes.substr(0, fail_after_ - std::min(fail_after_, bytes_.size())));
    return Errno(error_);
  }
  bytes_.append(bytes);
  writes_.push_back(bytes.size());
  return {};
}

std::error_code OverlapProbeOutput::Write(std::string_view bytes) {
  const int inside = inside_.fetch_add(1) + 1;
  for (int most = most_inside_.load();
       most < inside && !most_inside_.compare_exchange_weak(most, inside);) {
  }
  std::unique_lock hold(mutex_);
  // A writer that holds the lock cannot take it here. The probes of two
  // writers do not overlap, so neither finds the lock taken by the other.
  const bool unguarded = lock_.try_lock();
  if (unguarded)
    lock_.unlock();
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
  inside_.fetch_sub(1);
  return {};
}

std::string OverlapProbeOutput::bytes() const {
  std::scoped_lock hold(mutex_);
  return bytes_;
}

std::thread FailingThreadStarter::Start(std::function<void()> body) {
  unsigned left = allowed_.load();
  while (left > 0 && !allowed_.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) {
    refused_.fetch_add(1);
    if (failure_)
      std::rethrow_exception(failure_);
    throw std::system_error(EAGAIN, std::generic_category(),
                            "cannot create a thread");
  }
  return std::thread(std::move(body));
}

}  // namespace subscount::testing
