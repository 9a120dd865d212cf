// The commands that change a table: apply (an edit script), append, update,
// delete, recall, zap and pack. Only these open a table for writing; every
// other command opens it read-only.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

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

// The lines of a script file one at a time (CR LF or LF; a CR before the
// LF dropped), from the first again after rewind(): a script of a million
// lines is never held whole, let alone as parsed operations.
class ScriptLines {
 public:
  explicit ScriptLines(const std::string& path) : in_(ravolin::PathFromUtf8(path), std::ios::binary) {
    if (!in_) throw CliError("cannot read the script " + path);
  }
  bool next(std::string& line) {
    if (!std::getline(in_, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  void rewind() {
    in_.clear();
    in_.seekg(0);
  }

 private:
  std::ifstream in_;
};

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

int RunApply(CommandArgs& args) {
  args.expectPositional(2, "apply TABLE SCRIPT.jsonl");
  ScriptLines script(args.words[1]);

  // A zap anywhere asks for the table to itself from the start, so a first
  // pass looks for one. Only a line holding "zap" (or an escape that could
  // spell it) can be one; the others are not parsed twice.
  bool needsExclusive = false;
  std::string line;
  while (!needsExclusive && script.next(line)) {
    if (line.find("zap") == std::string::npos && line.find("\\u") == std::string::npos) continue;
    try {
      needsExclusive = !IsBlank(line) && ParseEditLine(line).kind == EditOp::Kind::Zap;
    } catch (const CliError&) {
      // Reported when its turn comes.
    }
  }
  script.rewind();

  xbase::Table t;
  OpenForWriting(t, args, needsExclusive);
  // The operations are made durable together, every kSyncEvery of them and
  // at the end (also when a line stops the run): a stopped run still leaves
  // whole operations, and one sync per operation would cost far more than
  // the writes themselves. A bad line stops the run when its turn comes,
  // after the lines before it were applied.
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
  for (size_t number = 1; script.next(line); ++number) {
    if (IsBlank(line)) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    EditOp op;
    try {
      op = ParseEditLine(line);
    } catch (const CliError& e) {
      stop(where + e.what());
    }
    try {
      editor.run(op);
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
