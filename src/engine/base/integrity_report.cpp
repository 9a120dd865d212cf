/*
 * Turns a report into counts and text: text() builds one issue's "record N, field F: " prefix,
 * summary() joins those lines, and sound() rests on faultCount().
 */
#include "engine/base/integrity_report.h"

#include <algorithm>

namespace xbase {

std::string IntegrityIssue::text() const {
  std::string out;
  if (recno > 0) out += "record " + std::to_string(recno);
  if (!field.empty()) out += (out.empty() ? "field " : ", field ") + field;
  if (!out.empty()) out += ": ";
  return out + what;
}

bool IntegrityReport::sound() const { return faultCount() == 0; }

size_t IntegrityReport::faultCount() const {
  return static_cast<size_t>(std::count_if(issues.begin(), issues.end(), [](const IntegrityIssue& i) {
    return i.severity == IntegrityIssue::Severity::Fault;
  }));
}

// Severity has only Warning and Fault, so every issue that is not a Fault counts as a warning.
size_t IntegrityReport::warningCount() const { return issues.size() - faultCount(); }

std::string IntegrityReport::summary() const {
  std::string out;
  for (const auto& i : issues) {
    if (i.severity == IntegrityIssue::Severity::Warning) out += "warning: ";
    out += i.text() + "\n";
  }
  if (omitted > 0) out += "(" + std::to_string(omitted) + " more issues not listed)\n";
  return out;
}

}  // namespace xbase
