// Texts of DICOM values as both the program and its reader child read them.
// Plain C++, no library of the program's own.
#ifndef TIVORE_DICOMTEXT_H
#define TIVORE_DICOMTEXT_H

#include <string>

namespace dicomtext {

// The text without the blanks and NULs that pad it on either side.
inline std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  return s.substr(b, e - b);
}

// A whole non-negative count (IS or US as text: padding around, an optional
// plus sign); false for anything else or a value above 2^40.
inline bool parseCount(const std::string& text, long long* out) {
  const std::string t = trimmed(text);
  size_t i = 0;
  if (i < t.size() && t[i] == '+') ++i;
  if (i >= t.size()) return false;
  long long v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
    if (v > (1ll << 40)) return false;
  }
  *out = v;
  return true;
}

}  // namespace dicomtext

#endif
