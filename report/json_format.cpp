/*
 * Builds a run's events as ordered JSON objects, dumps each on one line and appends it to the
 * caller's string. Job events start from JobObject, byte strings pass through BytesValue, which
 * picks text or Base64 by IsUtf8, and messages pass through TextValue. The only state is the quiet
 * flag, which silences begin, end and warning events; errors and the summary are written
 * regardless.
 */
#include "report/json_format.h"

#include <nlohmann/json.hpp>

#include "text/utf8.h"

namespace subscount {
namespace {

// Keys stay in the order they are written.
using Json = nlohmann::ordered_json;

// The UTF-8 check is what lets dump() succeed later: by default it throws on a string that is not
// valid UTF-8. The key tells a reader which form the value has.
Json BytesValue(std::string_view bytes) {
  Json value = Json::object();
  if (IsUtf8(bytes))
    value["text"] = std::string(bytes);
  else
    value["bytes"] = Base64(bytes);
  return value;
}

Json TextValue(std::u16string_view text) {
  std::string utf8;
  utf8::EncodeFromUtf16(text, utf8);
  Json value = Json::object();
  value["text"] = std::move(utf8);
  return value;
}

Json JobObject(std::string_view type, const JobEvent& job) {
  Json object = Json::object();
  object["type"] = type;
  object["task"] = job.task;
  object["path"] = BytesValue(job.path);
  return object;
}

void AppendLine(const Json& object, std::string& out) {
  // Without an indent, dump() puts no line break between members, and it escapes those inside
  // strings, so the object takes exactly one line.
  out.append(object.dump());
  out.push_back('\n');
}

}  // namespace

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for each started group of three bytes: 7 bytes give (7 + 2) / 3 * 4 = 12.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) {
    // Through unsigned char first: a plain char may be signed, and 0xFF would then widen to a
    // value with its high bits set.
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    // "foo" makes 0x666F6F, whose four 6-bit parts are 25, 38, 61 and 47: "Zm9v".
    const unsigned group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out.push_back(kDigits[group >> 18]);
    out.push_back(kDigits[group >> 12 & 63]);
    out.push_back(kDigits[group >> 6 & 63]);
    out.push_back(kDigits[group & 63]);
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    // Absent bytes count as zero bits: "f" gives 0x660000, digits 25 and 32, so "Zg=="; "fo" gives
    // 25, 38 and 60, so "Zm8=".
    const unsigned group = at(i) << 16 | (left == 2 ? at(i + 1) << 8 : 0);
    out.push_back(kDigits[group >> 18]);
    out.push_back(kDigits[group >> 12 & 63]);
    out.push_back(left == 2 ? kDigits[group >> 6 & 63] : '=');
    out.push_back('=');
  }
  return out;
}

bool IsUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    char32_t c;
    const std::size_t length = utf8::DecodeOne(p, end, &c);
    // An ill-formed piece decodes to U+FFFD too, but only U+FFFD itself
    // is EF BF BD.
    if (c == kReplacementChar &&
        (length != 3 || p[0] != 0xEF || p[1] != 0xBF || p[2] != 0xBD))
      return false;
    p += length;
  }
  return true;
}

void JsonFormat::RunBegin(const LocalTime&, std::string&) const {}

void JsonFormat::JobBegin(const JobEvent& job, std::string& out) const {
  if (quiet_)
    return;
  AppendLine(JobObject("begin", job), out);
}

void JsonFormat::JobEnd(const JobEvent& job, std::int64_t records,
                        std::string& out) const {
  if (quiet_)
    return;
  Json object = JobObject("end", job);
  object["records"] = records;
  AppendLine(object, out);
}

void JsonFormat::Warning(std::u16string_view text, std::string& out,
                         std::string&) const {
  if (quiet_)
    return;
  Json object = Json::object();
  object["type"] = "warning";
  object["message"] = TextValue(text);
  AppendLine(object, out);
}

// An error event without a task: no job was about the directory.
void JsonFormat::DirectoryFailure(std::string_view path,
                                  std::u16string_view message,
                                  std::string& out) const {
  Json object = Json::object();
  object["type"] = "error";
  object["path"] = BytesValue(path);
  object["message"] = TextValue(message);
  AppendLine(object, out);
}

void JsonFormat::JobFailure(const JobEvent& job, std::u16string_view message,
                            std::string& out) const {
  Json object = JobObject("error", job);
  object["message"] = TextValue(message);
  AppendLine(object, out);
}

void JsonFormat::RecordFailure(const JobEvent& job, std::u16string_view message,
                               std::string_view record, const CodePage&,
                               std::string& out) const {
  // The record goes out as the bytes it is, so its code page is not needed.
  Json object = JobObject("error", job);
  object["message"] = TextValue(message);
  object["record"] = BytesValue(record);
  AppendLine(object, out);
}

void JsonFormat::Total(std::int64_t, std::string&) const {}

void JsonFormat::RunEnd(const RunOutcome& outcome, std::string& out) const {
  Json object = Json::object();
  object["type"] = "summary";
  object["ok"] = outcome.ok;
  object["files"] = outcome.files;
  object["failed"] = outcome.failed;
  object["records"] = outcome.records;
  object["seconds"] = static_cast<double>(outcome.elapsed_ms) / 1000.0;
  if (!outcome.summary_file.empty())
    object["summary_file"] = BytesValue(outcome.summary_file);
  // When ok is set, or the failure is put down to files, the text in failure is ignored even if it
  // is filled in.
  if (!outcome.ok && !outcome.failed_for_files)
    object["message"] = TextValue(outcome.failure);
  AppendLine(object, out);
}

}  // namespace subscount
