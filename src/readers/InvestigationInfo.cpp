#include "readers/InvestigationInfo.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace {

std::string_view WithoutExtension(std::string_view aName) {
  const size_t dot = aName.rfind('.');
  const size_t slash = aName.find_last_of("/\\");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return aName;
  }
  return aName.substr(0, dot);
}

// The name as a 32-bit integer; names that are not one (or are -1) do not count as numbers.
std::optional<int32_t> NameNumber(std::string_view aName) {
  std::string_view text = WithoutExtension(aName);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == -1) {
    return std::nullopt;
  }
  return value;
}

int CompareText(std::string_view A, std::string_view B) {
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    const auto a = static_cast<unsigned char>(A[i]);
    const auto b = static_cast<unsigned char>(B[i]);
    const int la = (a >= 'A' && a <= 'Z') ? a + ('a' - 'A') : a;
    const int lb = (b >= 'A' && b <= 'Z') ? b + ('a' - 'A') : b;
    if (la != lb) return la < lb ? -1 : 1;
  }
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

}  // namespace

int TInvStringList::CompareNames(const std::string& A, const std::string& B) {
  const auto a = NameNumber(A);
  const auto b = NameNumber(B);
  if (a && b) return (*a > *b) - (*a < *b);
  return CompareText(A, B);
}

void TInvStringList::Sort() {
  // The mixed number/text order is not transitive for every set of names (2 < 10 < 1a < 2); a
  // merge sort stays within the list whatever the comparison answers, and keeps equal names in
  // the order they were found.
  std::stable_sort(fItems.begin(), fItems.end(), [](const std::string& A, const std::string& B) {
    return CompareNames(A, B) < 0;
  });
}
