// What an entry of a directory is, from the type its directory record
// gives; the entry itself is examined only when the record does not say
// enough: a symlink, or a file system that gives no types (DT_UNKNOWN).
#ifndef SUBSCOUNT_PLATFORM_DIRECTORY_ENTRY_POSIX_H_
#define SUBSCOUNT_PLATFORM_DIRECTORY_ENTRY_POSIX_H_

#include <dirent.h>
#include <sys/stat.h>

#include "platform/file_system.h"

namespace subscount::posix {

/// The type of a file of mode |mode|.
inline DirectoryEntry::Type TypeOfMode(mode_t mode) {
  if (S_ISREG(mode))
    return DirectoryEntry::Type::kRegular;
  return S_ISDIR(mode) ? DirectoryEntry::Type::kDirectory
                       : DirectoryEntry::Type::kOther;
}

/// What the entry whose record gives |d_type| is once symlinks are
/// followed, and in |symlink| whether it is a symlink itself.
/// |examine|(follow, mode) sets |mode| to the entry's mode, of what a
/// symlink names when |follow|, and returns false when the entry cannot be
/// examined; it is called only for a symlink or a DT_UNKNOWN record.
template <typename Examine>
DirectoryEntry::Type EntryTypeOf(unsigned char d_type, Examine&& examine,
                                 bool& symlink) {
  mode_t mode = 0;
  switch (d_type) {
    case DT_REG:
      return DirectoryEntry::Type::kRegular;
    case DT_DIR:
      return DirectoryEntry::Type::kDirectory;
    case DT_LNK:
      break;
    case DT_UNKNOWN:
      if (!examine(false, mode))
        return DirectoryEntry::Type::kUnknown;
      if (!S_ISLNK(mode))
        return TypeOfMode(mode);
      break;
    default:
      return DirectoryEntry::Type::kOther;
  }
  symlink = true;
  if (!examine(true, mode))
    return DirectoryEntry::Type::kUnknown;
  return TypeOfMode(mode);
}

}  // namespace subscount::posix

#endif  // SUBSCOUNT_PLATFORM_DIRECTORY_ENTRY_POSIX_H_
