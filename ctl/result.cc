#include "ctl/result.h"

#include <iterator>

#include "ctl/ctl.h"

namespace {

// History tells no words of its own for an undo that had nothing to put
// back ("unchanged"): it shows as one without an outcome.
constexpr PassResultInfo RESULTS[] = {
    {PassResult::Unchanged, "unchanged", "unchanged", nullptr, CTL_OK, true, true},
    {PassResult::DryRun, "dry-run", nullptr, nullptr, CTL_OK, false, false},
    {PassResult::Verified, "verified", "verified", "verified", CTL_OK, true, true},
    {PassResult::Differs, "differs", "differs", "read back differs", CTL_DIFFERS, true, false},
    {PassResult::NotVerified, "not-verified", "not-verified", "not verified", CTL_NO_RADIO, true, true},
    {PassResult::PassFailed, "pass-failed", "failed-part-way", "failed part way", CTL_PASS_FAILED, false,
     false},
};

}  // namespace

const PassResultInfo& passResultInfo(PassResult result) {
  for (const PassResultInfo& info : RESULTS)
    if (info.result == result) return info;
  return RESULTS[std::size(RESULTS) - 1];
}

bool passResultNamed(const std::string& word, PassResult& result) {
  for (const PassResultInfo& info : RESULTS)
    if (word == info.word) {
      result = info.result;
      return true;
    }
  return false;
}

const PassResultInfo* outcomeNamed(const std::string& outcome) {
  for (const PassResultInfo& info : RESULTS)
    if (info.outcome != nullptr && outcome == info.outcome) return &info;
  return nullptr;
}
