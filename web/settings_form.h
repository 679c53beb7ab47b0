// The page's settings forms, described from the families' own tables: the
// one place vantrel-web learns what a family's settings are.
#pragma once

#include "family/values.h"

// [{"name": FAMILY, "settings": [{"name", "kind", "choices", "low", "high",
// "choices-from", "help", "optional"}, ...]}, ...]
Json familyForms();

// Whether name is a family vantrelctl drives ("auto" aside).
bool familyKnown(const std::string& name);
