// count and find, and the view options shared with dump.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "cli/text_output.h"
#include "cli/view_options.h"
#include "common/codepage.h"
#include "common/utf8_path.h"
#include "engine/base/platform_file.h"
#include "engine/table/find.h"
#include "engine/expr/query.h"
#include "engine/sort/sort_index.h"

namespace cli {

ViewOptions TakeViewOptions(CommandArgs& args) {
  ViewOptions o;
  o.filter = args.takeOption("filter");
  o.order = args.takeOption("order");
  o.descending = args.takeFlag("descending");
  if (o.descending && o.order.empty()) throw CliError("--descending needs --order EXPR");
  return o;
}

namespace {

// Engine messages quote expression text in the table's code page.
[[noreturn]] void Rethrow(const xbase::Error& e, int codePage) {
  throw CliError(ravolin::ToUtf8(e.what(), codePage));
}

}  // namespace

AppliedView::AppliedView(xbase::Table& table, const ViewOptions& options) : table_(table) {
  const int cp = table.codePage();
  if (!options.filter.empty()) {
    try {
      xbase::Query(table, ravolin::FromUtf8(options.filter, cp));
    } catch (const xbase::Error& e) {
      Rethrow(e, cp);
    }
  }
  if (!options.order.empty()) {
    try {
      indexDir_ = xbase::MakeTempDirectory("ravolin-cli");
    } catch (const xbase::Error&) {
      throw CliError("cannot make a temporary directory for the sort index");
    }
    try {
      xbase::Index(table, indexDir_ + "/order.idx", ravolin::FromUtf8(options.order, cp), 0,
                   options.descending, "");
    } catch (const xbase::Error& e) {
      std::error_code ec;
      std::filesystem::remove_all(ravolin::PathFromUtf8(indexDir_), ec);
      indexDir_.clear();
      Rethrow(e, cp);
    }
  }
}

AppliedView::~AppliedView() {
  if (indexDir_.empty()) return;
  if (table_.active()) table_.closeIndexes();
  std::error_code ec;
  std::filesystem::remove_all(ravolin::PathFromUtf8(indexDir_), ec);
}

namespace {

int RunCount(CommandArgs& args) {
  ViewOptions view = TakeViewOptions(args);
  const bool all = args.takeFlag("all");
  args.expectPositional(1, "count TABLE [--filter EXPR] [--order EXPR [--descending]] [--all]");
  xbase::Table t;
  t.hideDeleted = !all;
  OpenForReading(t, args.words[0], args.codePage);
  AppliedView applied(t, view);
  std::printf("%u\n", t.count());
  return 0;
}

// The record numbers, in view order, whose stored image holds TEXT; with
// --from RECNO the walk starts after that record, as the window's find
// starts after the current one.
int RunFind(CommandArgs& args) {
  ViewOptions view = TakeViewOptions(args);
  const std::string from = args.takeOption("from");
  args.expectPositional(2, "find TABLE TEXT [--from RECNO] [--filter EXPR] [--order EXPR [--descending]]");
  xbase::Table t;
  OpenForReading(t, args.words[0], args.codePage);
  AppliedView applied(t, view);
  int64_t row = -1;
  if (!from.empty()) {
    uint32_t recno = 0;
    auto r = std::from_chars(from.data(), from.data() + from.size(), recno);
    if (r.ec != std::errc() || r.ptr != from.data() + from.size())
      throw CliError("--from needs a record number, not " + from);
    row = t.rowOf(recno);
    if (row < 0) throw CliError("record " + from + " is not in the view of " + t.tableName);
  }
  const std::string text = ravolin::FromUtf8(args.words[1], t.codePage());
  Output output;
  while ((row = xbase::FindNextRow(t, row, text)) >= 0) {
    output.buffer() += std::to_string(t.recnoAt(uint32_t(row)));
    output.buffer() += '\n';
    output.maybeFlush();
  }
  output.flush();
  return 0;
}

const CommandRegistrar kCount{
    "count", "count TABLE [--filter EXPR] [--order EXPR [--descending]] [--all]", RunCount};
const CommandRegistrar kFind{
    "find", "find TABLE TEXT [--from RECNO] [--filter EXPR] [--order EXPR [--descending]]",
    RunFind};

}  // namespace

}  // namespace cli
