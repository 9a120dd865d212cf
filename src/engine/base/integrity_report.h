// What a check of a table finds: issues, each a Fault (damage some reader
// fails on, or a later write can destroy data with) or a Warning (a blemish
// the table can live with), in the order found. The integrity check
// (check/integrity_check.h) and the check of a structural index's tags
// (index/index_check.h) fill one report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xbase {

struct IntegrityIssue {
  enum class Severity { Warning, Fault };
  Severity severity = Severity::Fault;
  uint32_t recno = 0;  // 0: about the file, not one record
  std::string field;   // "" when not about one field
  std::string what;

  // "record 12, field NOTES: memo block 40 runs past the end of X.FPT";
  // the file-wide issues give `what` alone.
  std::string text() const;
};

struct IntegrityReport {
  std::vector<IntegrityIssue> issues;  // in the order found: file, records, index
  size_t omitted = 0;  // issues past the listing limit, counted only

  bool sound() const;  // no Fault (warnings allowed)
  size_t faultCount() const;
  size_t warningCount() const;
  // Every issue's text, one a line, with "warning: " before the warnings;
  // for test failure messages and logs.
  std::string summary() const;
};

}  // namespace xbase
