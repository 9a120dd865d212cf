// structure TABLE: the table's fields as a structure text (one line per
// field: name and comma filled to 14 bytes, type, width, decimals; CR LF after
// every line), names exactly as the table holds them, in UTF-8.
//
// create NEWTABLE --from TEXTFILE [--force]: a new, empty table with the
// fields a structure text describes, read by the same rules as the structure
// window's "DBF 생성" (lines normalised, non-field lines skipped, the engine's
// field checks, an .smt memo when a line holds ",M,"). TEXTFILE may be UTF-8
// (what `structure` writes) or the table code page (what the window saves).
// An existing NEWTABLE is replaced only with --force, and only once the new
// table is complete.
//
// create NEWTABLE --like FILE.csv|FILE.jsonl|FILE.xlsx|FILE.xls [--dry-run]: the same
// with a structure guessed from the file's columns (structure_guess.h);
// --dry-run prints that structure text instead, so that it can be edited
// and given to --from, or followed by `import`.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/commands.h"
#include "cli/import_source.h"
#include "cli/structure_file.h"
#include "cli/structure_guess.h"
#include "cli/text_output.h"
#include "common/codepage.h"
#include "common/utf8_path.h"
#include "structure/structure_text.h"
#include "structure/table_from_text.h"

namespace cli {

namespace {

namespace st = ravolin::structure;

constexpr char kStructureUsage[] = "structure TABLE";
constexpr char kCreateUsage[] =
    "create NEWTABLE --from TEXTFILE [--force] | create NEWTABLE --like FILE.csv|FILE.jsonl|FILE.xlsx|FILE.xls [--sheet NAME] "
    "[--encoding CP] [--dry-run] [--force]";

int RunStructure(CommandArgs& args) {
  args.expectPositional(1, kStructureUsage);
  xbase::Table t;
  OpenForReading(t, args.words[0], args.codePage);
  const std::string text = st::ListBorrowed(st::FieldsOf(t));
  Output output;
  Utf8Converter utf8(t.codePage());
  utf8.append(output.buffer(), text);
  output.flush();
  return 0;
}

int RunCreate(CommandArgs& args) {
  const std::string from = args.takeOption("from");
  const std::string like = args.takeOption("like");
  const std::string sheet = args.takeOption("sheet");
  const std::string encoding = args.takeOption("encoding");
  const bool force = args.takeFlag("force");
  const bool dryRun = args.takeFlag("dry-run");
  args.expectPositional(1, kCreateUsage);
  if (from.empty() == like.empty()) throw CliError("usage: " + std::string(kCreateUsage));
  const std::string& path = args.words[0];
  if (!st::PathNamesTable(path)) throw CliError(path + " is not a .dbf file name; nothing created");

  const int codePage = args.codePage != 0 ? args.codePage : ravolin::kDefaultCodePage;
  st::CreationPlan plan;
  if (!like.empty()) {
    int sourceCodePage = 0;
    if (!encoding.empty() && (sourceCodePage = ravolin::CodePageFromName(encoding)) == 0)
      throw CliError("--encoding " + encoding + ": not a code page this program knows");
    plan.fields = GuessStructure(*OpenSource(like, sourceCodePage, sheet), codePage);
    if (plan.fields.empty()) throw CliError(like + " has no columns; nothing created");
    for (const auto& f : plan.fields) plan.needsMemo |= f.type == "M";
    if (dryRun) {
      std::vector<st::ListedField> listed;
      for (const auto& f : plan.fields)
        listed.push_back({f.name, f.type, static_cast<uint16_t>(f.width), static_cast<uint16_t>(f.decimals)});
      const std::string text = st::ListBorrowed(listed);
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
  } else {
    plan = st::PlanFromText(ReadStructureFile(from, codePage), codePage);
  }
  if (plan.fields.empty()) throw CliError(from + " describes no field; nothing created");

  std::error_code ec;
  if (std::filesystem::exists(ravolin::PathFromUtf8(path), ec) && !force)
    throw CliError(path + " exists; give --force to replace it");
  st::CreateTable(path, plan);
  return 0;
}

const CommandRegistrar kStructure{"structure", kStructureUsage, RunStructure};
const CommandRegistrar kCreate{"create", kCreateUsage, RunCreate};

}  // namespace

// Whether `bytes` is well-formed UTF-8 (plain ASCII included). Korean text
// in code page 949 almost never is: most of its lead bytes (B0-C8) cannot
// start a UTF-8 sequence.
static bool IsUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    size_t len = 1;
    if (b >= 0x80) {
      if (b >= 0xC2 && b <= 0xDF) len = 2;
      else if (b >= 0xE0 && b <= 0xEF) len = 3;
      else if (b >= 0xF0 && b <= 0xF4) len = 4;
      else return false;
      if (len > bytes.size() - i) return false;
      for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

std::string ReadStructureFile(const std::string& from, int codePage) {
  std::ifstream in(ravolin::PathFromUtf8(from), std::ios::binary);
  if (!in) throw CliError("cannot read " + from);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw CliError("cannot read " + from);
  return IsUtf8(text) ? ravolin::FromUtf8(text, codePage) : text;
}

}  // namespace cli
