/*
 * Orders and searches the registered entries: sorted() builds both orders, and the lookups by name
 * or by key walk the menus' order.
 */
#include <algorithm>

#include "family/family.h"

namespace {

// The member pointer picks the rank, so one sort serves both menuOrder and scanRank. Being stable,
// it leaves entries of equal rank in the order of the array.
std::vector<const RadioFamily*> sorted(int RadioFamily::*place) {
  const std::span<const RadioFamily* const> all = registeredFamilies();
  std::vector<const RadioFamily*> order(all.begin(), all.end());
  std::stable_sort(order.begin(), order.end(),
                   [place](const RadioFamily* a, const RadioFamily* b) { return a->*place < b->*place; });
  return order;
}

}  // namespace

const std::vector<const RadioFamily*>& radioFamilies() {
  // Sorted once, on the first call; callers hold a reference to this one vector.
  static const std::vector<const RadioFamily*> order = sorted(&RadioFamily::menuOrder);
  return order;
}

std::vector<const RadioFamily*> familiesInScanOrder() {
  std::vector<const RadioFamily*> order = sorted(&RadioFamily::scanRank);
  return order;
}

const RadioFamily* findFamily(const std::string& name) {
  for (const RadioFamily* family : radioFamilies())
    if (name == family->name) return family;
  return nullptr;
}

std::vector<std::string> familyNames() {
  std::vector<std::string> names;
  for (const RadioFamily* family : radioFamilies()) names.emplace_back(family->name);
  return names;
}

std::string shownLine(const std::string& key, const std::string& value) {
  // The first family in the menus' order that names the key supplies the words, so a key two
  // families share gets the earlier one's.
  for (const RadioFamily* family : radioFamilies())
    for (const NumberWords& n : family->numberWords())
      if (key == n.key) return std::string(n.words) + ": " + value + " (" + n.means + ")";
  // A key may come from a file (a journal's identity).
  return printable(key) + ": " + value;
}
