// The list of a sorted combo box: where an entry goes and how a stored name
// is found in it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Orders without regard to ASCII case; equal texts keep the order added.
int SortedInsertIndex(const std::vector<std::u16string>& items, std::u16string_view text);

// The first entry that begins with `prefix` (without regard to ASCII case),
// searching from the entry after `start` to the end and then from the first
// entry; -1 when none does. An empty prefix finds nothing.
int FindStringPrefix(const std::vector<std::u16string>& items, int start, std::u16string_view prefix);
