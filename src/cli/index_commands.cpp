// reindex TABLE: rebuilds every tag of the table's structural index (.cdx or
// .nsx) and every .ntx kept with it from their definitions, opening the
// table exclusively; and the index lines of `info`.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/index_info.h"
#include "cli/text_output.h"
#include "engine/index/reindex.h"
#include "engine/index/index_maintainer.h"
#include "engine/index/ntx_index.h"
#include "engine/index/single_index.h"
#include "engine/index/tag_key_maker.h"
#include "engine/index/structural_index.h"

namespace cli {

namespace {

// Pads a name shorter than 10 with spaces so that the key columns line up ("CUST" gets 6); a
// longer name is not cut. The expressions are in the table's code page and go through `utf8` for
// output.
void DescribeTag(std::string& out, const xbase::index::TagDefinition& tag, Utf8Converter& utf8) {
  out += "  " + tag.name;
  if (tag.name.size() < 10) out.append(10 - tag.name.size(), ' ');
  out += " key \"";
  utf8.append(out, tag.keyExpression);
  out += "\" ";
  out += xbase::index::KeyTypeName(tag.keyType);
  out += " " + std::to_string(tag.keyLength);
  if (!tag.forExpression.empty()) {
    out += " for \"";
    utf8.append(out, tag.forExpression);
    out += "\"";
  }
  if (tag.descending) out += " descending";
  if (tag.unique) out += " unique";
  out += "\n";
}

}  // namespace

// Each single-index file gets its header line. A file that lists tags gets one line per tag; an
// .ntx gets a full tag line read from its header; any other file gets only its key expression, if
// it has one.
std::string DescribeSingleIndexes(const xbase::Table& table, const std::vector<std::string>& named) {
  Utf8Converter utf8(table.codePage());
  std::string out;
  for (const auto& single : xbase::index::FindSingleIndexes(table, named)) {
    out += "Index file: " + single.path;
    // The reason text is appended through `utf8`, so it goes out as UTF-8 like the key
    // expressions.
    if (!single.whyNotKept.empty()) {
      out += " (not kept up to date: ";
      utf8.append(out, single.whyNotKept);
      out += ")";
    }
    out += "\n";
    for (const auto& [name, expression] : single.tags) {
      out += "  " + name;
      if (name.size() < 10) out.append(10 - name.size(), ' ');
      out += " key \"";
      utf8.append(out, expression);
      out += "\"\n";
    }
    // A file whose tags were listed is done; only files without tags go on to the key or .ntx line
    // below.
    if (!single.tags.empty()) continue;
    if (xbase::LowerExtension(single.path) != ".ntx") {
      if (!single.keyExpression.empty()) {
        out += "  key \"";
        utf8.append(out, single.keyExpression);
        out += "\"\n";
      }
      continue;
    }
    // A failure to read an .ntx definition is swallowed, leaving only the "Index file" line for
    // that file.
    try {
      DescribeTag(out, xbase::index::ReadNtxDefinition(
                           single.path, xbase::index::MakeKeyTypeResolver(table.layout(), table.codePage())),
                  utf8);
    } catch (const std::exception&) {
    }
  }
  return out;
}

std::string DescribeTags(const xbase::Table& table) {
  const std::string path = table.structuralIndexPath();
  // A table without a structural index gives "", so `info` prints no tag lines.
  if (path.empty()) return "";
  std::unique_ptr<xbase::index::StructuralIndex> bag;
  try {
    // A bag that cannot be opened becomes one line of output instead of an error, so the rest of
    // `info` still prints.
    bag = xbase::index::OpenBag(path, true, true, table.layout(), table.codePage());
  } catch (const std::exception& e) {
    return "  (the tags cannot be read: " + std::string(e.what()) + ")\n";
  }
  Utf8Converter utf8(table.codePage());
  std::string out;
  for (const auto& tag : bag->tags()) DescribeTag(out, tag, utf8);
  return out;
}

namespace {

int RunReindex(CommandArgs& args) {
  args.expectPositional(1, "reindex TABLE");
  const std::string& path = args.words[0];
  xbase::Table table;
  xbase::SetTableFile(table, path);
  // The table is set up by hand so that `exclusive` is set before `open()`; the code page, index
  // files and stale-index choice of the command line still apply.
  table.exclusive = true;
  table.readOnly = false;
  table.codePageOverride = args.codePage;
  table.indexFiles = args.indexFiles;
  table.staleIndexOk = args.staleIndexOk;
  table.open();
  xbase::index::RebuildStructuralIndex(table);
  std::printf("ok\n");
  return 0;
}

const CommandRegistrar kReindex{"reindex", "reindex TABLE", RunReindex};

}  // namespace

}  // namespace cli
