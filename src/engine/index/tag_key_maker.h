// TagKeyMaker: a tag's key expression and FOR condition compiled against one
// table with the engine's expression evaluator, turning a record into the
// tag's encoded key (key_encoding.h) and telling whether the record belongs
// in the tag at all.
//
// Building one throws Error(NotSupported) whose message names the tag and the
// expression when the expression does not compile (an unknown field, a user
// function the evaluator lacks) or its type does not match the tag.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/expr/expression.h"
#include "engine/table/field.h"
#include "engine/index/tag_definition.h"

namespace xbase::index {

class TagKeyMaker {
 public:
  // `layout`, `codePage` and `dateFormat` are the table's.
  TagKeyMaker(const TagDefinition& tag, const RecordLayout& layout, int codePage,
              DateFormat dateFormat = DateFormat::Ansi);

  const TagDefinition& tag() const { return tag_; }

  // Memo fields in a key read through `reader` (empty text without one).
  void setMemoReader(Expression::MemoReader reader);

  // True when the record satisfies the FOR condition (always without one).
  bool included(const RecordRef& record) const;
  // The encoded key, tag().keyLength bytes.
  std::string key(const RecordRef& record) const;
  // The same into `out`, reusing its storage.
  void key(const RecordRef& record, std::string& out) const;

 private:
  TagDefinition tag_;
  Expression key_;
  std::optional<Expression> for_;
};

// The key type an expression's result gives, for tags whose file does not
// store one (.cdx).
KeyType KeyTypeOf(ValueType type);

// The key type of a tag's key expression compiled against `layout`
// (character when it does not compile), for OpenCdx.
std::function<KeyType(const TagDefinition&)> MakeKeyTypeResolver(const RecordLayout& layout,
                                                                 int codePage);

}  // namespace xbase::index
