// count and find, and the view options shared with dump.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/text_output.h"
#include "cli/view_options.h"
#include "common/codepage.h"
#include "common/utf8_path.h"
#include "engine/base/platform_file.h"
#include "engine/base/record_ranges.h"
#include "engine/table/find.h"
#include "engine/table/view_rows.h"
#include "engine/expr/query.h"
#include "engine/index/tag_order.h"
#include "engine/sort/sort_index.h"

namespace cli {

std::optional<std::string> TagOfOrder(const std::string& order) {
  if (order.size() < 4) return std::nullopt;
  std::string head = order.substr(0, 4);
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (head != "TAG:") return std::nullopt;
  return order.substr(4);
}

ViewOptions TakeViewOptions(CommandArgs& args) {
  ViewOptions o;
  o.filter = args.takeOption("filter");
  o.order = args.takeOption("order");
  o.descending = args.takeFlag("descending");
  if (o.descending && o.order.empty()) throw CliError("--descending needs --order EXPR");
  if (o.descending && TagOfOrder(o.order))
    throw CliError("--descending goes with --order EXPR; a tag is walked in its own direction");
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
      // Worked out on every core first: without an order the view's rows
      // (the deletion flags read in the same pass), with one each record's
      // answer, which the views the order builds take.
      const std::string expression = ravolin::FromUtf8(options.filter, cp);
      if (options.order.empty()) {
        xbase::WorkedView rows;
        rows.last = table.recordCount();
        rows.rows = xbase::QueryRows(table, expression, table.hideDeleted, nullptr);
        xbase::Query(table, expression, std::move(rows));
      } else {
        auto known = std::make_shared<std::vector<uint8_t>>(xbase::AnswerQuery(table, expression, nullptr));
        xbase::Query(table, expression, known);
      }
    } catch (const xbase::Error& e) {
      Rethrow(e, cp);
    }
  }
  if (const std::optional<std::string> tag = TagOfOrder(options.order)) {
    // The structural index's own tag: its entries in its direction, only
    // the records its FOR condition and uniqueness keep.
    try {
      table.setOrder(xbase::index::TagOrder::Walk(table, ravolin::FromUtf8(*tag, cp)));
    } catch (const xbase::Error& e) {
      Rethrow(e, cp);
    }
  } else if (!options.order.empty()) {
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
  if (text.empty()) return 0;
  // Rows row+1.. of the view, counted from 1 here, split among threads;
  // the view's record numbers of each window are taken on this thread.
  xbase::RecordPass pass;
  pass.first = uint32_t(row + 2);
  pass.last = t.count();
  xbase::ViewWindow window(t, pass);
  std::vector<xbase::OwnLine<std::vector<uint32_t>>> found(pass.slots());
  xbase::RunRecordPass(
      pass,
      [&](unsigned slot, uint32_t first, uint32_t last) {
        std::vector<uint32_t>& mine = found[slot].value;
        mine.clear();
        for (uint32_t i = first; i <= last; ++i) {
          const uint32_t recno = window.recno(i);
          if (xbase::ImageHolds(t.recordBytes(recno), text)) mine.push_back(recno);
        }
      },
      [&](unsigned slot) {
        for (uint32_t recno : found[slot].value) {
          output.buffer() += std::to_string(recno);
          output.buffer() += '\n';
        }
        output.maybeFlush();
        return true;
      });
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
