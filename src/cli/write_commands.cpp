// The commands that change a table: apply (an edit script), append, update,
// delete, recall, zap and pack. Only these open a table for writing; every
// other command opens it read-only.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "cli/commands.h"
#include "cli/edit_script.h"
#include "common/utf8_path.h"
#include "engine/rewrite/table_pack.h"

namespace cli {

namespace {

uint32_t ParseRecno(const std::string& text) {
  uint32_t n = 0;
  size_t used = 0;
  try {
    unsigned long v = std::stoul(text, &used);
    if (used == text.size() && v >= 1 && v <= 0xFFFFFFFFul) n = static_cast<uint32_t>(v);
  } catch (const std::exception&) {
  }
  if (n == 0 || text.empty() || text[0] == '-' || text[0] == '+')
    throw CliError("'" + text + "' is not a record number");
  return n;
}

int RunApply(CommandArgs& args) {
  args.expectPositional(2, "apply TABLE SCRIPT.jsonl");
  std::ifstream in(ravolin::PathFromUtf8(args.words[1]), std::ios::binary);
  if (!in) throw CliError("cannot read the script " + args.words[1]);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string script = all.str();

  // Every line is read before the first write: a zap anywhere asks for the
  // table to itself from the start. A bad line still stops the run only
  // when its turn comes, after the lines before it were applied.
  std::vector<std::variant<EditOp, std::string>> lines;
  bool needsExclusive = false;
  for (size_t at = 0; at < script.size();) {
    size_t end = script.find('\n', at);
    if (end == std::string::npos) end = script.size();
    std::string_view line(script.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    if (line.find_first_not_of(" \t") == std::string_view::npos) {
      lines.emplace_back(std::string());  // blank: skipped, but counted
      continue;
    }
    try {
      EditOp op = ParseEditLine(line);
      needsExclusive |= op.kind == EditOp::Kind::Zap;
      lines.emplace_back(std::move(op));
    } catch (const CliError& e) {
      lines.emplace_back(std::string(e.what()));
    }
  }

  xbase::Table t;
  OpenForWriting(t, args, needsExclusive);
  // The operations are made durable together, every kSyncEvery of them and
  // at the end (also when a line stops the run): a stopped run still leaves
  // whole operations, and one sync per operation would cost far more than
  // the writes themselves.
  constexpr size_t kSyncEvery = 1000;
  t.syncEachOperation = false;
  TableEditor editor(t);
  size_t applied = 0;
  auto stop = [&](const std::string& message) {
    try {
      t.syncFiles();
    } catch (const std::exception&) {
      // The run stops with the line's own error; the writes are in the files.
    }
    throw CliError(message + " (" + std::to_string(applied) + " operations before it were applied)");
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string where = "line " + std::to_string(i + 1) + ": ";
    if (const auto* error = std::get_if<std::string>(&lines[i])) {
      if (error->empty()) continue;
      stop(where + *error);
    }
    try {
      editor.run(std::get<EditOp>(lines[i]));
    } catch (const std::exception& e) {
      stop(where + e.what());
    }
    if (++applied % kSyncEvery == 0) t.syncFiles();
  }
  t.syncFiles();
  std::printf("applied %zu operations\n", applied);
  return 0;
}

// append TABLE FIELD=VALUE... / update TABLE RECNO FIELD=VALUE...
int RunAppendOrUpdate(CommandArgs& args, bool update) {
  const char* usage = update ? "update TABLE RECNO FIELD=VALUE..." : "append TABLE FIELD=VALUE...";
  const size_t fixed = update ? 2 : 1;
  if (args.words.size() < fixed + (update ? 1 : 0)) throw CliError(std::string("usage: ") + usage);
  for (size_t i = fixed; i < args.words.size(); ++i)
    if (args.words[i].rfind("--", 0) == 0) throw CliError("unknown option " + args.words[i] + "; usage: " + usage);
  xbase::Table t;
  OpenForWriting(t, args, false);
  TableEditor editor(t);
  EditOp op;
  op.kind = update ? EditOp::Kind::Update : EditOp::Kind::Append;
  if (update) op.recno = ParseRecno(args.words[1]);
  for (size_t i = fixed; i < args.words.size(); ++i)
    op.values.push_back(editor.commandLineValue(args.words[i]));
  editor.run(op);
  if (!update) std::printf("%u\n", t.recNo());
  return 0;
}

int RunAppend(CommandArgs& args) { return RunAppendOrUpdate(args, false); }
int RunUpdate(CommandArgs& args) { return RunAppendOrUpdate(args, true); }

int RunMark(CommandArgs& args, EditOp::Kind kind) {
  args.expectPositional(2, kind == EditOp::Kind::Delete ? "delete TABLE RECNO" : "recall TABLE RECNO");
  xbase::Table t;
  OpenForWriting(t, args, false);
  TableEditor editor(t);
  EditOp op;
  op.kind = kind;
  op.recno = ParseRecno(args.words[1]);
  editor.run(op);
  return 0;
}

int RunDelete(CommandArgs& args) { return RunMark(args, EditOp::Kind::Delete); }
int RunRecall(CommandArgs& args) { return RunMark(args, EditOp::Kind::Recall); }

int RunZap(CommandArgs& args) {
  args.expectPositional(1, "zap TABLE");
  xbase::Table t;
  OpenForWriting(t, args, true);
  TableEditor editor(t);
  EditOp op;
  op.kind = EditOp::Kind::Zap;
  editor.run(op);
  return 0;
}

int RunPack(CommandArgs& args) {
  args.expectPositional(1, "pack TABLE");
  // The engine rebuilds the structural index over the packed records.
  xbase::PackOptions options;
  options.indexFiles = args.indexFiles;
  options.staleIndexOk = args.staleIndexOk;
  const xbase::PackResult r = xbase::PackTable(args.words[0], options);
  std::printf("kept %u records, removed %u; memo file %llu -> %llu bytes\n", r.recordsKept, r.recordsRemoved,
              static_cast<unsigned long long>(r.memoBytesBefore), static_cast<unsigned long long>(r.memoBytesAfter));
  for (const auto& note : r.notes) std::fprintf(stderr, "note: %s\n", note.c_str());
  return 0;
}

const CommandRegistrar kApply{"apply", "apply TABLE SCRIPT.jsonl", RunApply};
const CommandRegistrar kAppend{"append", "append TABLE FIELD=VALUE...", RunAppend};
const CommandRegistrar kUpdate{"update", "update TABLE RECNO FIELD=VALUE...", RunUpdate};
const CommandRegistrar kDelete{"delete", "delete TABLE RECNO", RunDelete};
const CommandRegistrar kRecall{"recall", "recall TABLE RECNO", RunRecall};
const CommandRegistrar kZap{"zap", "zap TABLE", RunZap};
const CommandRegistrar kPack{"pack", "pack TABLE", RunPack};

}  // namespace

}  // namespace cli
