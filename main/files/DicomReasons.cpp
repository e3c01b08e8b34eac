// The reader's reasons in the user's language (see DicomReasons.h).
#include <QCoreApplication>
#include <QString>

#include "files/DicomReasons.h"

namespace {

// Whether text is tmpl with each %n standing for some text; the texts in
// args (placeholder n at index n - 1). Tries the shortest texts first.
bool match(const char* tmpl, const char* text, std::vector<std::string>* args) {
  for (;;) {
    if (tmpl[0] == '%' && tmpl[1] >= '1' && tmpl[1] <= '9') {
      const size_t k = static_cast<size_t>(tmpl[1] - '1');
      for (const char* end = text;; ++end) {
        std::vector<std::string> tried = *args;
        if (tried.size() <= k) tried.resize(k + 1);
        tried[k].assign(text, end);
        if (match(tmpl + 2, end, &tried)) {
          *args = tried;
          return true;
        }
        if (!*end) return false;
      }
    }
    if (!*tmpl) return !*text;
    if (*tmpl != *text) return false;
    ++tmpl;
    ++text;
  }
}

// The translation of a code's template with its arguments put in, in one
// pass (an argument that holds "%1" stays as it is).
QString translated(uint16_t code, const std::vector<std::string>& args) {
  const char* tmpl = dicomreason::englishTemplate(code);
  if (!tmpl) tmpl = dicomreason::englishTemplate(dicomreason::kCannotRead);
  const QString t = QCoreApplication::translate("DicomReasons", tmpl);
  QString out;
  for (int i = 0; i < t.size(); ++i) {
    if (t.at(i) == QLatin1Char('%') && i + 1 < t.size() && t.at(i + 1) >= QLatin1Char('1') &&
        t.at(i + 1) <= QLatin1Char('9')) {
      const size_t k = static_cast<size_t>(t.at(i + 1).unicode() - '1');
      if (k < args.size()) out += QString::fromLocal8Bit(args[k].c_str());
      ++i;
    } else {
      out += t.at(i);
    }
  }
  return out;
}

}  // namespace

bool parseDicomReason(const std::string& english, uint16_t* code, std::vector<std::string>* args) {
  for (uint16_t c = 1; c < dicomreason::kCodeCount; ++c) {
    // Numbers kept free within a block of codes have no text.
    const char* tmpl = dicomreason::englishTemplate(c);
    std::vector<std::string> found;
    if (tmpl && match(tmpl, english.c_str(), &found)) {
      *code = c;
      if (args) *args = found;
      return true;
    }
  }
  return false;
}

QString dicomReasonText(uint16_t code, const std::vector<std::string>& args) {
  return translated(code, args);
}

QString dicomReasonText(const std::string& text) {
  uint16_t code = 0;
  std::vector<std::string> args;
  if (parseDicomReason(text, &code, &args)) return translated(code, args);
  // "<file>: <reason>": the first ": " after which a reason follows.
  for (size_t at = text.find(": "); at != std::string::npos; at = text.find(": ", at + 1)) {
    if (parseDicomReason(text.substr(at + 2), &code, &args))
      return QString::fromLocal8Bit(text.substr(0, at + 2).c_str()) + translated(code, args);
  }
  return QString::fromLocal8Bit(text.c_str());
}
