#include "platform/testing/fakes.h"

#include <algorithm>
#include <cstring>

namespace subscount::testing {
namespace {

std::error_code Errno(int error) { return {error, std::system_category()}; }

std::string Parent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

class FakeReadableFile final : public ReadableFile {
 public:
  FakeReadableFile(std::string content, std::size_t fail_after,
                   std::size_t limit)
      : content_(std::move(content)), fail_after_(fail_after), limit_(limit) {}

  std::size_t Read(char* buffer, std::size_t size,
                   std::error_code& error) override {
    if (pos_ >= fail_after_) {
      error = Errno(EIO);
      return 0;
    }
    std::size_t n =
        std::min({size, limit_, content_.size() - pos_, fail_after_ - pos_});
    std::memcpy(buffer, content_.data() + pos_, n);
    pos_ += n;
    return n;
  }

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                     std::error_code& error) override {
    if (offset >= fail_after_) {
      error = Errno(EIO);
      return 0;
    }
    if (offset >= content_.size())
      return 0;
    std::size_t at = static_cast<std::size_t>(offset);
    std::size_t n =
        std::min({size, limit_, content_.size() - at, fail_after_ - at});
    std::memcpy(buffer, content_.data() + at, n);
    return n;
  }

  std::uint64_t size() const override { return content_.size(); }

 private:
  std::string content_;
  std::size_t pos_ = 0;
  std::size_t fail_after_;
  std::size_t limit_;
};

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
  std::error_code SyncAndClose() override { return {}; }

 private:
  FakeFileSystem& fs_;
  std::string path_;
  std::string content_;
  std::size_t fail_after_;
  int error_;
};

}  // namespace

void FakeFileSystem::AddFile(const std::string& path, std::string content) {
  LockGuard lock(mutex_);
  if (files_.find(path) == files_.end())
    order_.push_back(path);
  files_[path].content = std::move(content);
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
  return std::make_unique<FakeReadableFile>(
      it->second.content, it->second.fail_read_after, it->second.read_limit);
}

std::unique_ptr<WritableFile> FakeFileSystem::CreateNew(
    const std::string& path, std::error_code& error) {
  LockGuard lock(mutex_);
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
  files_[path].content = content;
}

std::error_code FakeFileSystem::Rename(const std::string& from,
                                       const std::string& to) {
  LockGuard lock(mutex_);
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

std::error_code FakeFileSystem::Remove(const std::string& path) {
  LockGuard lock(mutex_);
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

}  // namespace subscount::testing
