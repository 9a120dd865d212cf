// The view options of ravolin-cli: --filter EXPR, --order EXPR, --descending.
// A command takes them out of its arguments before checking the positional
// words, opens the table, then applies them: the filter as the table's query,
// the order as a sort index written to a temporary file that is removed when
// the AppliedView goes away. Expressions are given in UTF-8 and converted to
// the table's code page; a bad one is an error with the engine's message.
#pragma once

#include <string>

#include "cli/commands.h"

namespace cli {

struct ViewOptions {
  std::string filter;
  std::string order;
  bool descending = false;
  bool any() const { return !filter.empty() || !order.empty(); }
};

// Takes --filter, --order and --descending out of `args`.
ViewOptions TakeViewOptions(CommandArgs& args);

class AppliedView {
 public:
  AppliedView(xbase::Table& table, const ViewOptions& options);
  ~AppliedView();
  AppliedView(const AppliedView&) = delete;
  AppliedView& operator=(const AppliedView&) = delete;

 private:
  xbase::Table& table_;
  std::string indexDir_;
};

}  // namespace cli
