// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace test_support::ocr {

// Characters of `expected` found in order in `got` (a longest common
// subsequence of UTF-8 characters), over the longer length; spaces and line
// breaks are ignored, so word spacing does not count.
inline double char_accuracy(const std::string& expected, const std::string& got) {
  auto chars = [](const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
      std::size_t n = 1;
      while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
      if (s[i] != ' ' && s[i] != '\n') out.push_back(s.substr(i, n));
      i += n;
    }
    return out;
  };
  const auto a = chars(expected);
  const auto b = chars(got);
  std::vector<std::vector<std::size_t>> lcs(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      lcs[i][j] = a[i - 1] == b[j - 1] ? lcs[i - 1][j - 1] + 1 : std::max(lcs[i - 1][j], lcs[i][j - 1]);
    }
  }
  return double(lcs[a.size()][b.size()]) / double(std::max<std::size_t>(1, std::max(a.size(), b.size())));
}

}  // namespace test_support::ocr
