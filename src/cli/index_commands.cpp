// reindex TABLE: rebuilds every tag of the table's structural index (.cdx or
// .nsx) from its definition, opening the table exclusively; and the tag
// lines of `info`.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/index_info.h"
#include "cli/text_output.h"
#include "engine/index/reindex.h"
#include "engine/index/index_maintainer.h"
#include "engine/index/structural_index.h"

namespace cli {

std::string DescribeTags(const xbase::Table& table) {
  const std::string path = table.structuralIndexPath();
  if (path.empty()) return "";
  std::unique_ptr<xbase::index::StructuralIndex> bag;
  try {
    bag = xbase::index::OpenBag(path, true, true, table.layout(), table.codePage());
  } catch (const std::exception& e) {
    return "  (the tags cannot be read: " + std::string(e.what()) + ")\n";
  }
  Utf8Converter utf8(table.codePage());
  std::string out;
  for (const auto& tag : bag->tags()) {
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
  return out;
}

namespace {

int RunReindex(CommandArgs& args) {
  args.expectPositional(1, "reindex TABLE");
  const std::string& path = args.words[0];
  xbase::Table table;
  xbase::SetTableFile(table, path);
  table.exclusive = true;
  table.readOnly = false;
  table.codePageOverride = args.codePage;
  table.open();
  xbase::index::RebuildStructuralIndex(table);
  std::printf("ok\n");
  return 0;
}

const CommandRegistrar kReindex{"reindex", "reindex TABLE", RunReindex};

}  // namespace

}  // namespace cli
