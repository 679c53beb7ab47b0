/*
 * Judges from saved profiles whether radios can work as one link, and turns the verdict into text,
 * JSON and an exit status. runCheck gathers the file names, drops repeats of the base, reads the
 * profiles and passes them to checkLink, which settles that they share one family and leaves the
 * comparing to that family's own checkLink. The report it fills, radios and findings, then feeds
 * either the printed form or the JSON document. Both forms and the status follow from the severity
 * strings, where "mismatch" is the one that fails the link.
 */
#include "ctl/check.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ctl/profile.h"
#include "family/family.h"

namespace {

// The family a profile names, or nullptr.
const RadioFamily* familyOf(const CheckedProfile& radio) {
  const Json& name = radio.profile.contains("family") ? radio.profile["family"] : Json();
  return name.is_string() ? findFamily(name.get<std::string>()) : nullptr;
}

// One line for a radio: what it is, then each setting as the profile has it.
std::string radioLine(const Json& radio) {
  const RadioFamily& family = *findFamily(radio["family"].get<std::string>());
  const std::vector<std::string> what = family.checkWords(radio);
  std::vector<std::string> settings;
  for (const auto& [key, value] : radio["settings"].items())
    settings.push_back(key + " " + family.checkSettingText(key, value));
  // The name is escaped here, while the family's words and setting texts go out as given, so a
  // family must escape what it takes from a profile.
  return "radio: " + printable(radio["profile"].get<std::string>()) + ": " + choiceList(what) + ": " +
         choiceList(settings);
}

std::string counted(size_t n, const char* one, const char* more) {
  return std::to_string(n) + " " + (n == 1 ? one : more);
}

void printReport(const CheckReport& report, std::ostream& out) {
  for (const Json& radio : report.radios) out << radioLine(radio) << "\n";
  size_t mismatches = 0;
  for (const Finding& f : report.findings) {
    if (f.severity == "mismatch") ++mismatches;
    out << f.severity << ": " << (f.profile.empty() ? "" : printable(f.profile) + ": ") << f.setting << ": "
        << printable(f.text) << "\n";
  }
  // Whatever is not a mismatch counts as a warning: 3 findings with 1 mismatch give "1 mismatch, 2
  // warnings".
  const size_t warnings = report.findings.size() - mismatches;
  if (mismatches > 0)
    out << counted(mismatches, "mismatch", "mismatches") << ", " << counted(warnings, "warning", "warnings")
        << ": the radios cannot form one link\n";
  else if (warnings > 0)
    out << "no mismatch, " << counted(warnings, "warning", "warnings")
        << ": the radios can form one link, as far as these profiles tell\n";
  else
    out << "no mismatch: the radios can form one link\n";
}

Json reportJson(const CheckReport& report) {
  // An explicit array, so that a report without findings gives [] and not null.
  Json findings = Json::array();
  for (const Finding& f : report.findings)
    findings.push_back({{"severity", f.severity},
                        {"profile", f.profile.empty() ? Json() : Json(f.profile)},
                        {"setting", f.setting},
                        {"text", f.text}});
  return Json{{"findings", findings}, {"radios", report.radios}, {"result", checkResult(report)}};
}

}  // namespace

std::string checkLink(const std::vector<CheckedProfile>& radios, CheckReport& report) {
  // Emptied first, so an early refusal leaves nothing of an earlier judgement in it.
  report = CheckReport{{}, Json::array()};
  if (radios.size() < 2)
    return "check needs the profiles of two radios or more (" + std::to_string(radios.size()) + " given)";
  for (const CheckedProfile& r : radios)
    if (familyOf(r) == nullptr) return r.name + ": family: names no radio family";
  // Every family is known by now, so the pointers below can be used; they are compared by address,
  // which needs findFamily to give one object for one name.
  for (const CheckedProfile& r : radios)
    if (familyOf(r) != familyOf(radios.front()))
      return r.name + ": a " + familyOf(r)->name + " radio's profile, and " + radios.front().name + " is a " +
             familyOf(radios.front())->name + " radio's; one link is of one family";
  std::string reason = familyOf(radios.front())->checkLink(radios, report);
  // The family may have added findings before it met a reason to refuse; a refusal comes with an
  // empty report.
  if (!reason.empty()) report = CheckReport{{}, Json::array()};
  return reason;
}

const char* checkResult(const CheckReport& report) {
  const char* result = "ok";
  for (const Finding& f : report.findings) {
    if (f.severity == "mismatch") return "mismatch";
    result = "warnings";
  }
  return result;
}

namespace {

// Whether two names are the one file (by device and inode, so another
// spelling, a symbolic or a hard link are the same); names of files not
// there are compared as given.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // With the error_code overload a file that is not there sets error and does not throw; runCheck
  // then meets it again when it reads the profile.
  const bool same = std::filesystem::equivalent(a, b, error);
  return error ? a == b : same;
}

}  // namespace

int runCheck(const CtlOptions& options, const CtlHost& host) {
  // The base first; named again among the files it is the same radio.
  std::vector<std::string> names;
  std::vector<std::string> sameAsBase;
  if (!options.base.empty()) names.push_back(options.base);
  for (const std::string& file : options.files) {
    if (!options.base.empty() && sameFile(file, options.base)) {
      if (file != options.base) sameAsBase.push_back(file);
      continue;
    }
    // Names are compared before any profile is read, so a repeat is reported ahead of a bad
    // profile.
    for (const std::string& name : names)
      if (sameFile(file, name)) {
        host.err << "vantrelctl: " << printable(file)
                 << (file == name ? ": given twice\n" : ": the same file as " + printable(name) + "\n");
        return CTL_USAGE;
      }
    names.push_back(file);
  }
  std::vector<CheckedProfile> radios;
  for (const std::string& name : names) {
    // Equal text is enough here: other spellings of the base were dropped above, so the first name
    // alone can match.
    CheckedProfile radio{name, Json(), name == options.base};
    if (std::string reason = readAnyProfile(name, radio.profile); !reason.empty()) {
      if (endedStatus() != -1) return endedStatus();  // a FIFO's open broken off by a signal
      host.err << "vantrelctl: " << printable(reason) << "\n";
      return CTL_USAGE;
    }
    radios.push_back(radio);
  }
  try {
    CheckReport report;
    if (std::string reason = checkLink(radios, report); !reason.empty()) {
      host.err << "vantrelctl: " << printable(reason) << "\n";
      for (const std::string& same : sameAsBase)
        host.err << "vantrelctl: " << printable(same) << " is the file --base names: the same radio\n";
      return CTL_USAGE;
    }
    if (options.json)
      host.out << jsonText(reportJson(report)) << "\n";
    else
      printReport(report, host.out);
    // Compared as std::string, since == on two const char* would compare addresses; warnings alone
    // still end with CTL_OK.
    return std::string(checkResult(report)) == "mismatch" ? CTL_MISMATCH : CTL_OK;
  } catch (const std::exception& e) {
    host.err << "vantrelctl: internal error: " << printable(e.what()) << "\n";
    return CTL_INTERNAL;
  }
}

void printCheckReport(const CheckReport& report, std::ostream& out) { printReport(report, out); }

Json checkReportJson(const CheckReport& report) { return reportJson(report); }
