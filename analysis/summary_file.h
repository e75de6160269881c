// The summary file Parse.Cfg: "key=value" lines in GBK, each ended by CR LF.
#ifndef SUBSCOUNT_ANALYSIS_SUMMARY_FILE_H_
#define SUBSCOUNT_ANALYSIS_SUMMARY_FILE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/signals.h"
#include "text/codepage.h"

namespace subscount {

inline constexpr std::string_view kSummaryFileName = "Parse.Cfg";

/// Saves |lines| as |work_path|/Parse.Cfg, encoded in GBK. The bytes go to a
/// new file beside it that is synced and then renamed over it, and the
/// directory is synced after the rename, so a reader sees the old file or
/// the new one, never a part, and after a crash the new one once the save
/// returned; on failure before the rename the old file stays whole and no
/// temporary file is left, nor when a termination signal ends the process
/// meanwhile, once |cleanup| is installed. The new file keeps
/// the old one's mode, and its owner and group where the process may set
/// them. Throws Error: "Cannot create file ..."
/// (naming Parse.Cfg itself, relative to |cwd| when not absolute, with the
/// reason in |system|, the code page of paths and the operating system's
/// texts) or "Stream write error" (a write or a sync failed; when the
/// directory's sync failed, the new file is in place).
void SaveSummaryFile(FileSystem& fs, TerminationCleanup& cleanup,
                     std::string_view work_path,
                     const std::vector<std::u16string>& lines,
                     std::string_view cwd, const CodePage& system);

}  // namespace subscount

#endif  // SUBSCOUNT_ANALYSIS_SUMMARY_FILE_H_
