#include "app/run_driver.h"

#include "platform/paths.h"
#include "text/errors.h"
#include "text/messages.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

std::string Parameter(const std::vector<std::string>& parameters,
                      std::size_t i) {
  return i < parameters.size() ? parameters[i] : std::string();
}

// When the run failed because the console could not be written, writing
// the failure fails the same way: the failure is then reported once.
void ReportOnStandardError(OutputStream& err, const CodePage& code_page,
                           std::u16string_view failure,
                           std::u16string_view write_error) {
  std::string text = "subscount: ";
  code_page.Encode(failure, text);
  if (write_error != failure) {
    text.append("\nsubscount: cannot write to standard output: ");
    code_page.Encode(write_error, text);
  }
  text.push_back('\n');
  (void)err.Write(text);
}

}  // namespace

int RunDriver(const std::vector<std::string>& parameters,
              const DriverPlatform& platform,
              const RegionalSettings& settings) {
  ConsoleWriter& console = platform.analysis.console;
  std::u16string failure;
  try {
    const LocalTime start_time = platform.clock.Now();
    // The duration comes from the monotonic clock, so a wall clock set
    // while the program runs cannot distort it; the timestamps stay wall
    // clock readings.
    const std::int64_t start_nanos = platform.clock.MonotonicNanos();
    const bool quiet = platform.analysis.quiet;
    if (!quiet) {
      console.WriteLine(FormatTimestamp(start_time, settings));
      console.WriteLine(messages::kBanner);
      console.Flush();
    }

    // From here on conversions to multibyte text that name no code page
    // use 936.
    const RunCodePages code_pages{platform.system_code_page, Cp936CodePage()};
    const std::string in_path = WithTrailingDelimiter(Parameter(parameters, 0));
    const std::string work_path =
        WithTrailingDelimiter(Parameter(parameters, 1));
    {
      auto analysis = std::make_unique<TParseAna>(
          in_path, work_path, platform.analysis, code_pages);
      analysis->Execute();
    }

    std::int64_t elapsed_nanos = platform.clock.MonotonicNanos() - start_nanos;
    std::int64_t elapsed_ms = (elapsed_nanos + 500000) / 1000000;
    std::u16string duration(messages::kDurationPrefix);
    duration.append(FormatSeconds(elapsed_ms, settings));
    duration.append(messages::kDurationSuffix);
    if (!quiet) {
      console.WriteLine(duration);
      console.WriteLine(FormatTimestamp(platform.clock.Now(), settings));
    }
    console.Flush();
    return 0;
  } catch (const std::exception& e) {
    failure = MessageOf(e);
  }
  try {
    console.WriteLine(failure);
    console.Flush();
  } catch (const std::exception& e) {
    ReportOnStandardError(platform.error_output, platform.system_code_page,
                          failure, MessageOf(e));
  }
  return 1;
}

}  // namespace subscount
