// The expression tree: one node per operator, field, literal or function
// call, typed while compiling (parser.cpp), evaluated by virtual calls
// (a node answers only for its own type). Functions are in functions.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/expression.h"
#include "engine/expr/values.h"

namespace xbase::expr_detail {

struct EvalContext {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t recno = 0;
  const Expression::MemoReader* memo = nullptr;
  int32_t today = 0;
  const ravolin::CharSteps* lead = nullptr;
};

// A node knows its depth (1 for a leaf) so that the parser can refuse a tree
// deeper than kMaxTreeDepth: evaluation, folding and destruction recurse once
// per level of the tree. Chains of one operator (a + b + c ..., a .AND. b
// .AND. c ...) are one node with a list of terms, so a long chain is wide,
// not deep.
struct Node {
  ValueType type = ValueType::Logical;
  size_t pos = 0;
  bool constant = false;  // no field, record or clock in the subtree
  uint32_t depth = 1;
  virtual ~Node() = default;
  // Counts `child` as a subtree of this node.
  void above(const Node& child) {
    if (child.depth + 1 > depth) depth = child.depth + 1;
  }
  virtual bool logical(EvalContext&) { return false; }
  virtual double number(EvalContext&) { return 0; }
  virtual int32_t date(EvalContext&) { return 0; }
  virtual std::string_view text(EvalContext&) { return {}; }
};
using NodePtr = std::unique_ptr<Node>;

// ---- Literals -----------------------------------------------------------------

struct TextLiteral : Node {
  std::string value;
  explicit TextLiteral(std::string v) : value(std::move(v)) {
    type = ValueType::Character;
    constant = true;
  }
  std::string_view text(EvalContext&) override { return value; }
};

struct NumberLiteral : Node {
  double value;
  explicit NumberLiteral(double v) : value(v) {
    type = ValueType::Numeric;
    constant = true;
  }
  double number(EvalContext&) override { return value; }
};

struct DateLiteral : Node {
  int32_t value;
  explicit DateLiteral(int32_t v) : value(v) {
    type = ValueType::Date;
    constant = true;
  }
  int32_t date(EvalContext&) override { return value; }
};

struct LogicalLiteral : Node {
  bool value;
  explicit LogicalLiteral(bool v) : value(v) {
    type = ValueType::Logical;
    constant = true;
  }
  bool logical(EvalContext&) override { return value; }
};

// ---- Fields ---------------------------------------------------------------------
// A field whose bytes lie outside the record given (a short image) reads as
// blank: evaluation never reads past the record.

struct FieldNode : Node {
  uint32_t offset;
  uint32_t width;
  FieldNode(const FieldDescriptor& f) : offset(f.offset), width(f.width) {}
  const uint8_t* bytes(EvalContext& c) const {
    return (size_t(offset) + width <= c.size) ? c.data + offset : nullptr;
  }
};

struct TextField : FieldNode {
  using FieldNode::FieldNode;
  std::string_view text(EvalContext& c) override {
    const uint8_t* b = bytes(c);
    return b ? std::string_view(reinterpret_cast<const char*>(b), width) : std::string_view();
  }
};

struct NumericField : FieldNode {
  int decimals;
  NumericField(const FieldDescriptor& f) : FieldNode(f), decimals(f.decimals) {}
  double number(EvalContext& c) override {
    const uint8_t* b = bytes(c);
    return b ? ParseLeadingNumber(std::string_view(reinterpret_cast<const char*>(b), width)) : 0.0;
  }
};

struct BinaryNumberField : FieldNode {
  Storage storage;
  BinaryNumberField(const FieldDescriptor& f) : FieldNode(f), storage(f.storage) {}
  double number(EvalContext& c) override;
};

struct DateField : FieldNode {
  using FieldNode::FieldNode;
  int32_t date(EvalContext& c) override {
    const uint8_t* b = bytes(c);
    return b ? DateFromDigits(std::string_view(reinterpret_cast<const char*>(b), width)) : 0;
  }
};

struct DateTimeField : FieldNode {
  using FieldNode::FieldNode;
  int32_t date(EvalContext& c) override {
    const uint8_t* b = bytes(c);
    if (!b || width < 4) return 0;
    int32_t v;
    std::memcpy(&v, b, 4);
    return v > 0 ? v : 0;
  }
};

struct LogicalField : FieldNode {
  using FieldNode::FieldNode;
  bool logical(EvalContext& c) override {
    const uint8_t* b = bytes(c);
    if (!b || width < 1) return false;
    uint8_t v = b[0];
    return v == 'T' || v == 't' || v == 'Y' || v == 'y';
  }
};

struct MemoField : Node {
  int index;
  std::string buf;
  explicit MemoField(int i) : index(i) { type = ValueType::Character; }
  std::string_view text(EvalContext& c) override {
    buf.clear();
    if (c.memo && *c.memo) (*c.memo)(c.recno, index, buf);
    return buf;
  }
};

// ---- Logical operators ------------------------------------------------------------

struct NotNode : Node {
  NodePtr a;
  explicit NotNode(NodePtr x) : a(std::move(x)) {
    constant = a->constant;
    above(*a);
  }
  bool logical(EvalContext& c) override { return !a->logical(c); }
};

// a .AND. b .AND. c ... or a .OR. b .OR. c ...: the terms left to right,
// stopping at the first that decides.
struct LogicalChain : Node {
  bool isAnd;
  std::vector<NodePtr> terms;
  LogicalChain(bool all, NodePtr first) : isAnd(all) {
    constant = true;
    add(std::move(first));
  }
  void add(NodePtr term) {
    constant = constant && term->constant;
    above(*term);
    terms.push_back(std::move(term));
  }
  bool logical(EvalContext& c) override {
    for (const NodePtr& t : terms)
      if (t->logical(c) != isAnd) return !isAnd;
    return isAnd;
  }
};

// ---- Relations -----------------------------------------------------------------------

enum class Rel { Eq, ExactEq, Ne, Lt, Le, Gt, Ge };

inline bool Holds(Rel r, int cmp) {
  switch (r) {
    case Rel::Eq: case Rel::ExactEq: return cmp == 0;
    case Rel::Ne: return cmp != 0;
    case Rel::Lt: return cmp < 0;
    case Rel::Le: return cmp <= 0;
    case Rel::Gt: return cmp > 0;
    case Rel::Ge: return cmp >= 0;
  }
  return false;
}

template <typename T>
inline int Cmp3(T a, T b) { return a < b ? -1 : (a > b ? 1 : 0); }

struct CompareNode : Node {
  NodePtr a, b;
  Rel rel;
  CompareNode(NodePtr x, NodePtr y, Rel r) : a(std::move(x)), b(std::move(y)), rel(r) {
    constant = a->constant && b->constant;
    above(*a);
    above(*b);
  }
  bool logical(EvalContext& c) override;
};

// a $ b: a occurs in b (at a character boundary); "" $ b is false.
struct ContainsNode : Node {
  NodePtr a, b;
  ContainsNode(NodePtr x, NodePtr y) : a(std::move(x)), b(std::move(y)) {
    constant = a->constant && b->constant;
    above(*a);
    above(*b);
  }
  bool logical(EvalContext& c) override {
    std::string_view x = a->text(c);
    if (x.empty()) return false;
    return FindAligned(b->text(c), x, c.lead) != std::string_view::npos;
  }
};

struct LikeNode : Node {
  enum class Shape { General, Contains, Prefix, Suffix, Exact, Any };
  NodePtr a, b;
  Shape shape = Shape::General;
  std::string literal;  // the pattern without its % ends, for the fixed shapes
  LikeNode(NodePtr x, NodePtr y) : a(std::move(x)), b(std::move(y)) {
    constant = a->constant && b->constant;
    above(*a);
    above(*b);
  }
  // A constant pattern is looked at once: "%x%", "x%", "%x" and "x" without
  // other wildcards become plain byte searches.
  void classify(std::string_view p);
  bool logical(EvalContext& c) override;
};

// ---- Arithmetic and concatenation -------------------------------------------------

// a op b op c ... of one precedence level (+ and -, or * / and %), worked
// left to right exactly as nested binary operators would be, in one loop.
// The type may change along the chain (date - date is a number, number +
// date a date); `steps[i].type` is the type of the value after step i. A
// concatenation builds its text once, in one buffer: linear in its length.
struct ArithChain : Node {
  struct Step {
    char op;
    ValueType type;
    NodePtr term;
  };
  NodePtr first;
  std::vector<Step> steps;
  std::string buf;

  explicit ArithChain(NodePtr head) : first(std::move(head)) {
    type = first->type;
    constant = first->constant;
    above(*first);
  }
  void add(char op, ValueType result, NodePtr term) {
    constant = constant && term->constant;
    above(*term);
    type = result;
    steps.push_back({op, result, std::move(term)});
  }
  double number(EvalContext& c) override;
  int32_t date(EvalContext& c) override;
  std::string_view text(EvalContext& c) override;

 private:
  // The numeric or date value of the whole chain (by `type`).
  void run(EvalContext& c, double* number, int32_t* date);
};

struct NegateNode : Node {
  NodePtr a;
  explicit NegateNode(NodePtr x) : a(std::move(x)) {
    type = ValueType::Numeric;
    constant = a->constant;
    above(*a);
  }
  double number(EvalContext& c) override { return -a->number(c); }
};


}  // namespace xbase::expr_detail
