// The view options of ravolin-cli: --filter EXPR, --order EXPR, --descending.
// A command takes them out of its arguments before checking the positional
// words, opens the table, then applies them: the filter as the table's query,
// the order as a sort index written to a temporary file that is removed when
// the AppliedView goes away, or, for --order TAG:NAME, the walk of that tag
// of the table's structural index (as the window's 인덱스 순서 shows it). Expressions are given in UTF-8 and converted to
// the table's code page; a bad one is an error with the engine's message.
#pragma once

#include <optional>
#include <string>

#include "cli/commands.h"

namespace cli {

struct ViewOptions {
  std::string filter;
  std::string order;
  bool descending = false;
  bool any() const { return !filter.empty() || !order.empty(); }
};

// The tag name of an --order TAG:NAME (TAG: in any case); nothing for an
// expression.
std::optional<std::string> TagOfOrder(const std::string& order);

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
