// Unique tags kept on every write, in each index format: a key is held once,
// under the lowest record that has it, exactly as a rebuild makes the tag.
// Appends and posts move keys in and out and hand a key on to the next
// record with it; after every step the tag equals its rebuild and the
// integrity check finds it sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/check/integrity_check.h"
#include "engine/index/index_check.h"
#include "engine/index/index_maintainer.h"
#include "engine/index/ntx_index.h"
#include "engine/index/reindex.h"
#include "engine/table/table.h"
#include "engine_test_util.h"
#include "index_test_util.h"

using namespace testutil;
namespace idx = xbase::index;

namespace {

struct Kind {
  const char* name;
  xbase::TableType type;
  const char* extension;
};

void PrintTo(const Kind& k, std::ostream* out) { *out << k.name; }

class UniqueTag : public ::testing::TestWithParam<Kind> {};

TEST_P(UniqueTag, HoldsEachKeyUnderItsLowestRecord) {
  const Kind& kind = GetParam();
  TempDir dir;
  const std::string dbf = dir.file("u.dbf");
  xbase::TableCreator c;
  c.createNew(dbf, kind.type, 4);
  c.createField("NAME", "C", 6, 0);
  c.createExec();
  idx::TagDefinition tag{"NAME", "NAME", "", false, true, idx::KeyType::Character, 6};
  const std::string bag = dir.file(std::string("u") + kind.extension);
  if (kind.type == xbase::TableType::SXFOX) {
    idx::WriteCdx(bag, {tag}, {{}});
  } else if (kind.type == xbase::TableType::SXNSX) {
    idx::WriteNsx(bag, {tag}, {{}});
  } else {
    tag.textKeys = true;
    idx::WriteNtx(bag, "", tag, {});
  }
  xbase::Table t;
  OpenTable(t, dbf, kind.type);
  // Each step: append a name (recno 0) or set record `recno`'s name.
  struct Step {
    uint32_t recno;
    const char* name;
  };
  const Step steps[] = {{0, "a"}, {0, "b"}, {0, "a"}, {0, "c"}, {0, "a"},
                        {1, "z"},   // a passes to record 3
                        {5, "b"},   // b stays with record 2
                        {2, "q"},   // b passes to record 5
                        {3, "z"},   // z stays with 1; a passes to nobody
                        {1, "a"},   // z passes to 3; a comes back under 1
                        {4, "a"}};  // a stays with 1; c is gone
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.recno) + " " + s.name);
    AppendOrEdit(t, s.recno);
    t.setField(0, s.name);
    t.post();
    auto index = idx::OpenBag(bag, true, false, t.layout(), t.codePage());
    std::vector<std::pair<std::string, uint32_t>> got, want;
    index->forEachEntry(0, [&](std::string_view k, uint32_t r) { got.emplace_back(std::string(k), r); });
    const auto rebuilt = idx::BuildTagEntries(t, index->tags());
    for (const idx::KeyEntry& e : rebuilt.front()) want.emplace_back(e.key, e.recno);
    EXPECT_EQ(got, want);
    xbase::IntegrityReport report;
    idx::CheckTags(t, *index, report);
    EXPECT_TRUE(report.sound()) << report.summary();
  }
  t.close();
  // A second record under a held key is a fault the check names.
  {
    auto index = idx::OpenBag(bag, false, false, t.layout(), t.codePage());
    idx::UpdateScope scope(*index);
    index->insert(0, std::string("a     "), 4);
    scope.commit();
  }
  EXPECT_NE(xbase::CheckTable(dbf).summary().find("more than once"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UniqueTag,
                         ::testing::Values(Kind{"cdx", xbase::TableType::SXFOX, ".cdx"},
                                           Kind{"nsx", xbase::TableType::SXNSX, ".nsx"},
                                           Kind{"ntx", xbase::TableType::SXNTX, ".ntx"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
