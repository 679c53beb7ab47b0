/*
 * Programs a radio as a rover of the base a profile describes, and words the note apply gives when
 * a profile makes the radio a base. The base is judged twice by the family's roverOf: in roverBase
 * without a radio, so that bad input is refused early, and in runRover against the radio read,
 * which yields the request to program. The pass itself belongs to the caller's program function;
 * this code hands it a callback that adds the pairing and the pair's check to the result.
 * applyNote returns a callback of the same kind for apply.
 */
#include "ctl/rover.h"

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/check.h"
#include "ctl/profile.h"
#include "ctl/result.h"

namespace {

// The text's lines, each indented.
void indented(const std::string& text, std::vector<std::string>& lines) {
  // A line break at the end of the text starts no further line, so a report that ends in one gets
  // no blank line after it.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back("  " + line);
}

}  // namespace

std::string roverBase(const CtlOptions& options, Json& base) {
  if (std::string reason = readAnyProfile(options.file, base); !reason.empty()) return reason;
  // Said through printable() by the caller, as every reason is.
  const std::string& name = options.file;
  if (base["family"] != options.family->name)
    return name + ": a " + base["family"].get<std::string>() + " radio's profile, and --radio names a " +
           options.family->name + " rover";
  Json request;
  std::vector<std::string> said;
  bool cannotHear = false;
  // No radio has been read, so the visit is null. The request and what is said are dropped here;
  // runRover works them out again with the radio at hand.
  const RoverAsk ask{options.roverRole, options.roverGroup, options.roverUnit};
  if (std::string reason = options.family->roverOf(nullptr, base, ask, request, said, cannotHear);
      !reason.empty())
    return name + ": " + reason;
  return "";
}

int runRover(const RadioFamily& family, const Visit& visit, const Json& base, const CtlOptions& options,
             const CtlHost& host, const ProgramWith& program) {
  Json request;
  std::vector<std::string> said;
  bool cannotHear = false;
  const RoverAsk ask{options.roverRole, options.roverGroup, options.roverUnit};
  const std::string file = printable(options.file);
  if (std::string reason = family.roverOf(&visit, base, ask, request, said, cannotHear); !reason.empty()) {
    // The family tells the two refusals apart: a radio that cannot hear this base is a mismatch,
    // anything else is the user's input.
    const int status = cannotHear ? CTL_MISMATCH : CTL_USAGE;
    host.err << "vantrelctl: " << (status == CTL_MISMATCH ? "this radio cannot hear " : "") << file << ": "
             << printable(reason) << "; nothing was written\n";
    return status;
  }
  // The callback holds this function's locals by reference, so program has to call it before it
  // returns and must not keep it.
  return program(
      request, [&](Json& result, const Json&, const Visit* known, std::vector<std::string>& lines) {
        // The JSON result gets the file's name and the words as they are; the lines for people get
        // them through printable().
        result["rover"] = Json{{"base", options.file}, {"said", said}};
        lines.push_back("rover of " + file + ":");
        for (const std::string& s : said) lines.push_back("  " + printable(s));
        if (known == nullptr) {
          result["check"] = nullptr;
          lines.emplace_back("check of the pair: not made; what the radio holds after the pass is not known");
          return CTL_OK;
        }
        std::vector<std::string> notes;
        // A copy, since base is const and the mark may have to go before the check sees it.
        Json baseProfile = base;
        // Where the radios' settings say which one sends, a mark beside
        // them is not the family's.
        if (!family.namesBase) baseProfile.erase("transmits");
        // The base comes first and this radio second; the check's JSON lists its radios by that
        // order.
        const std::vector<CheckedProfile> pair{
            {options.file, baseProfile, family.namesBase},
            {"this radio",
             makeProfile(*options.family, family.identity(*known), family.settings(*known, notes)), false}};
        CheckReport report;
        // A pair that cannot be judged gives a null result with its reason and does not turn a
        // good pass into a failure.
        if (std::string why = checkLink(pair, report); !why.empty()) {
          result["check"] = Json{{"result", nullptr}, {"reason", why}};
          lines.push_back("check of the pair: cannot judge it: " + printable(why));
          return CTL_OK;
        }
        result["check"] = checkReportJson(report);
        lines.emplace_back("check of the pair:");
        std::ostringstream text;
        printCheckReport(report, text);
        indented(text.str(), lines);
        // Warnings alone keep CTL_OK; only a mismatch changes the status, and by then the pass has
        // been made.
        return std::string(checkResult(report)) == "mismatch" ? CTL_MISMATCH : CTL_OK;
      });
}

ResultExtra applyNote(const RadioFamily& family, const CtlOptions& options, const Json& request) {
  // The callback may run after this call has ended: the file's name and the request are copied,
  // but family is held by reference and must outlive it.
  return [&family, file = options.file, request](Json& result, const Json& desired, const Visit*,
                                                 std::vector<std::string>& lines) {
    // What the profile gives, as this radio takes it (a channel by number
    // gets its frequencies here).
    Json given = Json::object();
    // The keys come from the request, the values from desired, so a setting the radio already had
    // of its own does not bring on the note.
    for (const auto& [key, value] : request.items())
      if (desired.contains(key)) given[key] = desired[key];
    const std::string what = family.sendingNote(given);
    // Said where the radio does or would hold the profile's settings; after
    // a pass that failed or was not taken what it holds is told instead.
    PassResult kind = PassResult::PassFailed;
    // A word the table does not know leaves PassFailed, and so no note is given.
    passResultNamed(result["result"].get<std::string>(), kind);
    // True for Unchanged, Verified and NotVerified. A dry run holds nothing yet, but is noted as
    // what would come.
    const bool holds = passResultInfo(kind).holds;
    const bool dryRun = kind == PassResult::DryRun;
    if (what.empty() || !(holds || dryRun)) {
      result["note"] = nullptr;
      return CTL_OK;
    }
    const std::string note = std::string(dryRun ? "once applied, this radio " : "this radio now ") + what +
                             ", as the profile's radio did; for a rover of that base use `vantrelctl rover " +
                             file + "`";
    result["note"] = note;
    lines.push_back("note: " + printable(note));
    return CTL_OK;
  };
}
