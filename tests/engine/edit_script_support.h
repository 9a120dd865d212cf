// The independent runtime's edit scripts (JSON lines) applied through a
// table's own calls, for the index upkeep tests.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/table/table.h"
#include "engine_test_util.h"

namespace testutil {

struct Edit {
  std::string op;
  uint32_t recno = 0;
  std::vector<std::pair<std::string, std::string>> values;  // field, code-page bytes
};

// The edit script as the engine takes it: Python turns each JSON line into
// "op recno FIELD=hex ..." with text in code page 949, numbers in the
// field's decimals, dates as yyyymmdd and logicals as T/F.
inline std::vector<Edit> LoadEdits(const TempDir& dir, const std::string& jsonl) {
  const std::string script = R"(
import json, sys
dec = {'CUSTNO': 0, 'PRICE': 2}
for line in open(')" + jsonl + R"(', encoding='utf-8'):
    o = json.loads(line)
    out = [o['op'], str(o.get('recno', 0))]
    for k, v in o.get('values', {}).items():
        if v is None: b = b''
        elif isinstance(v, bool): b = b'T' if v else b'F'
        elif isinstance(v, (int, float)): b = ('%.*f' % (dec.get(k, 0), v)).encode()
        elif k == 'JOINED': b = v.replace('-', '').encode()
        else: b = v.encode('cp949')
        out.append(k + '=' + b.hex())
    print(' '.join(out))
)";
  int status = 0;
  std::istringstream lines(RunPython(dir, script, &status));
  EXPECT_EQ(status, 0);
  std::vector<Edit> edits;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    Edit e;
    words >> e.op >> e.recno;
    std::string pair;
    while (words >> pair) {
      size_t eq = pair.find('=');
      std::string bytes;
      for (size_t i = eq + 1; i + 1 < pair.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(pair.substr(i, 2), nullptr, 16)));
      }
      e.values.emplace_back(pair.substr(0, eq), bytes);
    }
    edits.push_back(std::move(e));
  }
  return edits;
}

inline void Apply(xbase::Table& table, const std::vector<Edit>& edits) {
  for (const Edit& e : edits) {
    if (e.op == "append") {
      table.append();
    } else {
      table.go(e.recno);
      if (e.op == "delete") {
        table.deleteRecord();
        continue;
      }
      if (e.op == "recall") {
        table.recallRecord();
        continue;
      }
      table.edit();
    }
    for (const auto& [name, bytes] : e.values) {
      int field = table.fieldIndex(name);
      if (table.field(field).isMemo()) {
        table.setMemo(field, bytes);
      } else {
        table.setField(field, bytes);
      }
    }
    table.post();
  }
}

}  // namespace testutil
