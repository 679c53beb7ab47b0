/*
 * Turns the way a pass ended into its words, exit status and opening for people, all from the one
 * constant table below. A PassResult finds its row, and a row is also found from its result word
 * or its journal outcome, so both directions share one spelling. The opening is picked by whether
 * a change or an undo reports, and its placeholders are filled from the JSON result and the
 * caller's words. The references and pointers handed out point into the table and stay valid for
 * the whole run.
 */
#include "ctl/result.h"

#include <iterator>
#include <ostream>
#include <vector>

#include "ctl/ctl.h"

namespace {

// History tells no words of its own for an undo that had nothing to put
// back ("unchanged"): it shows as one without an outcome.
constexpr PassResultInfo RESULTS[] = {
    {PassResult::Unchanged, "unchanged", "unchanged", nullptr, CTL_OK, true, true,
     "nothing to change: the radio already holds every setting\n",
     "nothing to put back: the radio already holds what it held before the change\n", PassBody::Nothing},
    {PassResult::DryRun, "dry-run", nullptr, nullptr, CTL_OK, false, false, "would change:\n", nullptr,
     PassBody::Changes},
    {PassResult::Verified, "verified", "verified", "verified", CTL_OK, true, true,
     "programmed and verified:\n", "put back and verified:\n", PassBody::Changes},
    {PassResult::Differs, "differs", "differs", "read back differs", CTL_DIFFERS, true, false,
     "read back differs:\n", "read back differs; not put back:\n", PassBody::Differences},
    {PassResult::NotVerified, "not-verified", "not-verified", "not verified", CTL_NO_RADIO, true, true,
     "programmed, not verified: the radio could not be read back ({unread}); written:\n",
     "put back, not verified: the radio could not be read back ({unread}); written:\n", PassBody::Changes},
    {PassResult::PassFailed, "pass-failed", "failed-part-way", "failed part way", CTL_PASS_FAILED, false,
     false,
     "programming failed part way: the radio did not confirm {unconfirmed}\n"
     "as far as known the radio now holds:\n",
     "putting back failed part way: the radio did not confirm {unconfirmed}; what it holds is not known\n"
     "the values to put back:\n",
     PassBody::Failed},
};

// text with each "{name}" of the pair replaced by its words.
std::string filledIn(std::string text, const char* name, const std::string& words) {
  const std::string mark = std::string("{") + name + "}";
  // The search goes on behind the words just put in, so words that hold the mark themselves are
  // not filled again and the loop ends.
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + words.size()))
    text.replace(at, mark.size(), words);
  return text;
}

}  // namespace

const PassResultInfo& passResultInfo(PassResult result) {
  for (const PassResultInfo& info : RESULTS)
    if (info.result == result) return info;
  // A value without a row reads as the last one, PassFailed, which claims neither that the pass
  // went through nor that the radio holds its settings; that row has to stay last.
  return RESULTS[std::size(RESULTS) - 1];
}

// result is written only on a match, so a caller can preset what an unknown word is to mean.
bool passResultNamed(const std::string& word, PassResult& result) {
  for (const PassResultInfo& info : RESULTS)
    if (word == info.word) {
      result = info.result;
      return true;
    }
  return false;
}

const PassResultInfo* outcomeNamed(const std::string& outcome) {
  // DryRun has a null outcome, which a std::string must not be compared with: the null test comes
  // first.
  for (const PassResultInfo& info : RESULTS)
    if (info.outcome != nullptr && outcome == info.outcome) return &info;
  return nullptr;
}

std::string passOpening(PassResult result, PassReport report, const Json& document,
                        const std::string& unconfirmed) {
  const PassResultInfo& info = passResultInfo(result);
  const char* opening = report == PassReport::Change ? info.changeOpening : info.undoOpening;
  if (opening == nullptr) return "";
  // A const Json may be indexed only by a key it has. Without "unread" the words are empty and the
  // opening shows "()".
  const std::string unread =
      document.contains("unread") ? choiceList(document["unread"].get<std::vector<std::string>>()) : "";
  return filledIn(filledIn(opening, "unread", unread), "unconfirmed", unconfirmed);
}

void printPassWrites(const Json& writes, std::ostream& out) {
  if (!writes.empty()) out << "the pass's writes:\n";
  for (const Json& w : writes)
    out << "  " << w["setting"].get<std::string>() << ": byte " << w["byte"].get<int>()
        << (w["answered"].get<bool>() ? " answered" : " not answered") << "\n";
}
