// The expression parser: recursive descent over the tokens of lexer.h,
// building the typed tree of nodes.h. Types are checked here, so
// evaluation never meets a type it cannot handle; a subtree that reads no
// record is replaced by its value.
//
// Precedence, loosest first: .OR.; .AND.; .NOT.; relations (= == <> # != <
// <= > >= $ LIKE); + -; * / %; unary + -; literals, fields, calls, ( ).
#include <memory>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "engine/expr/expression.h"
#include "engine/expr/functions.h"
#include "engine/expr/lexer.h"
#include "engine/expr/nodes.h"

namespace xbase {
namespace expr_detail {
namespace {

// Parentheses, calls and prefix operators nest the parser's own calls at
// most this deep...
constexpr int kMaxDepth = 200;
// ... and the tree may be at most this deep (relations chain left to right:
// a = b = c is two levels), so evaluating it never runs out of stack.
constexpr uint32_t kMaxTreeDepth = 1000;

// Parses one expression in a single pass: the whole text is lexed up front, then each parse method
// reads tokens through the cursor k_ and returns a typed node. Only the calls guarded by
// DepthGuard count toward depth_. Each rejected input goes to Fail with the byte position of the
// offending token.
class Parser {
 public:
  // memoField and readsMemo point at flags owned by the caller; parseField is the only place that
  // writes them.
  Parser(std::string_view text, const RecordLayout& layout, const ravolin::CharSteps* lead,
         DateFormat dateFormat, bool* memoField, bool* readsMemo)
      : tokens_(Lex(text, lead)),
        layout_(layout),
        lead_(lead),
        dateFormat_(dateFormat),
        memoField_(memoField),
        readsMemo_(readsMemo) {}

  // A stray ) gets its own message before the general one, because parseOr stops at an unmatched )
  // just as it stops at the end.
  NodePtr parseAll() {
    NodePtr n = parseOr();
    if (peek().kind != Tok::End) {
      if (peek().kind == Tok::RParen) Fail(peek().pos, "a ) without its (");
      Fail(peek().pos, "text left over after the expression");
    }
    return n;
  }

 private:
  const Token& peek() const { return tokens_[k_]; }
  // Once the cursor is on the final token, take returns it without advancing, so further takes
  // keep seeing that token instead of running off the vector.
  const Token& take() { return tokens_[k_ < tokens_.size() - 1 ? k_++ : k_]; }

  // The message names the operator and both types, for example which type LIKE wanted and which
  // one it was given.
  static void Expect(const Node& n, ValueType t, size_t pos, const char* what) {
    if (n.type != t)
      Fail(pos, std::string(what) + " needs a " + ValueTypeName(t) + " value, not " +
                    ValueTypeName(n.type));
  }

  // A finished node: placed at `pos`, refused when the tree grew too deep,
  // replaced by its value when it reads no record.
  NodePtr Finish(NodePtr n, size_t pos) const {
    n->pos = pos;
    if (n->depth > kMaxTreeDepth) Fail(pos, "the expression is nested too deeply");
    // The depth check comes first, so a tree that is refused is never evaluated by Fold.
    return Fold(std::move(n));
  }

  // Replaces a subtree that reads no record by its value.
  NodePtr Fold(NodePtr n) const {
    // Literals already are values, so they are returned as they are rather than rebuilt as copies
    // of themselves.
    if (!n->constant || dynamic_cast<TextLiteral*>(n.get()) ||
        dynamic_cast<NumberLiteral*>(n.get()) || dynamic_cast<DateLiteral*>(n.get()) ||
        dynamic_cast<LogicalLiteral*>(n.get()))
      return n;
    // A constant subtree reads no record, so the context only needs the lead-byte table for text
    // functions that step through characters.
    EvalContext c;
    c.lead = lead_;
    NodePtr out;
    // One literal is built per result type. For example, in 2 * 3 + 1 the * chain folds to 6 when
    // it is finished, and then the + chain folds to 7.
    switch (n->type) {
      case ValueType::Character: out = std::make_unique<TextLiteral>(std::string(n->text(c))); break;
      case ValueType::Numeric: out = std::make_unique<NumberLiteral>(n->number(c)); break;
      case ValueType::Date: out = std::make_unique<DateLiteral>(n->date(c)); break;
      case ValueType::Logical: out = std::make_unique<LogicalLiteral>(n->logical(c)); break;
    }
    // The literal keeps the folded node's position, so later errors still point at the same place
    // in the text.
    out->pos = n->pos;
    return out;
  }

  // Counts the nesting on construction and uncounts it on every exit from the scope. A parenthesis
  // costs two steps (its own guard and the one in parseOr), so with the top-level parseOr at 1, 99
  // nested parentheses fit and the 100th reaches 201 and is refused.
  struct DepthGuard {
    int& d;
    DepthGuard(int& depth, size_t pos) : d(depth) {
      if (++d > kMaxDepth) Fail(pos, "the expression is nested too deeply");
    }
    ~DepthGuard() { --d; }
  };

  NodePtr parseOr() {
    DepthGuard g(depth_, peek().pos);
    return parseLogicalChain(Tok::Or, ".OR.", [this] { return parseAnd(); });
  }

  NodePtr parseAnd() {
    return parseLogicalChain(Tok::And, ".AND.", [this] { return parseNot(); });
  }

  // term op term op ...: one LogicalChain node however many terms there are.
  template <typename Term>
  NodePtr parseLogicalChain(Tok op, const char* what, Term term) {
    // A lone term comes back unchecked, so an operand that is not logical is only refused once an
    // operator joins it. For a .AND. b .AND. c this builds one chain of three terms, placed at the
    // first .AND..
    NodePtr left = term();
    if (peek().kind != op) return left;
    const size_t first = peek().pos;
    std::unique_ptr<LogicalChain> chain;
    while (peek().kind == op) {
      size_t pos = take().pos;
      NodePtr right = term();
      if (!chain) {
        // The left term is checked once, when the chain is created, and the error is placed at the
        // first operator.
        Expect(*left, ValueType::Logical, pos, what);
        chain = std::make_unique<LogicalChain>(op == Tok::And, std::move(left));
      }
      Expect(*right, ValueType::Logical, pos, what);
      chain->add(std::move(right));
    }
    return Finish(std::move(chain), first);
  }

  // Each .NOT. takes a guard, so a long run like .NOT. .NOT. ... x is bounded by kMaxDepth.
  NodePtr parseNot() {
    if (peek().kind == Tok::Not) {
      DepthGuard g(depth_, peek().pos);
      size_t pos = take().pos;
      NodePtr a = parseNot();
      Expect(*a, ValueType::Logical, pos, ".NOT.");
      return Finish(std::make_unique<NotNode>(std::move(a)), pos);
    }
    return parseRelation();
  }

  // LIKE is an identifier matched case-insensitively, not a keyword. For LIKE and $, rel keeps its
  // previous value and the flags decide the node instead.
  bool relationAhead(Rel* rel, bool* like, bool* contains) {
    *like = *contains = false;
    switch (peek().kind) {
      case Tok::Eq: *rel = Rel::Eq; return true;
      case Tok::EqEq: *rel = Rel::ExactEq; return true;
      case Tok::Ne: *rel = Rel::Ne; return true;
      case Tok::Lt: *rel = Rel::Lt; return true;
      case Tok::Le: *rel = Rel::Le; return true;
      case Tok::Gt: *rel = Rel::Gt; return true;
      case Tok::Ge: *rel = Rel::Ge; return true;
      case Tok::Dollar: *contains = true; return true;
      case Tok::Ident:
        if (EqualsNoCase(peek().text, "LIKE")) {
          *like = true;
          return true;
        }
        return false;
      default: return false;
    }
  }

  // The loop is left-associative: a = b = c becomes (a = b) = c. So 1 = 1 = .T. parses, while 1 =
  // 1 = 1 fails, because the inner comparison is logical and 1 is numeric.
  NodePtr parseRelation() {
    NodePtr left = parseAdditive();
    Rel rel = Rel::Eq;
    bool like, contains;
    while (relationAhead(&rel, &like, &contains)) {
      size_t pos = take().pos;
      NodePtr right = parseAdditive();
      NodePtr n;
      if (like || contains) {
        const char* what = like ? "LIKE" : "$";
        Expect(*left, ValueType::Character, pos, what);
        Expect(*right, ValueType::Character, pos, what);
        if (like) {
          auto l = std::make_unique<LikeNode>(std::move(left), std::move(right));
          // The pattern is classified once here when it is a TextLiteral; a constant pattern such
          // as "A" + "%" has already been folded to one by Finish. A pattern computed per record
          // is not classified here.
          if (auto* lit = dynamic_cast<TextLiteral*>(l->b.get())) l->classify(lit->value);
          n = std::move(l);
        } else {
          n = std::make_unique<ContainsNode>(std::move(left), std::move(right));
        }
      } else {
        // Ordinary relations need both sides to have the same type; nothing is converted.
        if (left->type != right->type)
          Fail(pos, std::string("type mismatch: ") + ValueTypeName(left->type) +
                        " compared with " + ValueTypeName(right->type));
        n = std::make_unique<CompareNode>(std::move(left), std::move(right), rel);
      }
      n->type = ValueType::Logical;
      left = Finish(std::move(n), pos);
    }
    return left;
  }

  // a + b - c ...: one ArithChain node however many terms there are.
  NodePtr parseAdditive() {
    NodePtr left = parseMultiplicative();
    if (peek().kind != Tok::Plus && peek().kind != Tok::Minus) return left;
    const size_t first = peek().pos;
    auto chain = std::make_unique<ArithChain>(std::move(left));
    while (peek().kind == Tok::Plus || peek().kind == Tok::Minus) {
      char op = peek().kind == Tok::Plus ? '+' : '-';
      size_t pos = take().pos;
      NodePtr right = parseMultiplicative();
      // result is assigned on every branch that does not Fail, and then recorded by add as the
      // chain's new type.
      ValueType a = chain->type, b = right->type, result;
      if (a == ValueType::Character && b == ValueType::Character) result = ValueType::Character;
      else if (a == ValueType::Numeric && b == ValueType::Numeric) result = ValueType::Numeric;
      else if (a == ValueType::Date && b == ValueType::Numeric) result = ValueType::Date;
      else if (a == ValueType::Numeric && b == ValueType::Date && op == '+') result = ValueType::Date;
      else if (a == ValueType::Date && b == ValueType::Date && op == '-') result = ValueType::Numeric;
      else
        Fail(pos, std::string("type mismatch: ") + ValueTypeName(a) + " " + op + " " +
                      ValueTypeName(b));
      chain->add(op, result, std::move(right));
    }
    return Finish(std::move(chain), first);
  }

  // a * b / c ...: one ArithChain node of numbers.
  NodePtr parseMultiplicative() {
    // Every operand of *, / and % must be numeric. The chain's own type, which starts as the left
    // operand's type, is checked at each operator.
    NodePtr left = parseUnary();
    auto ahead = [this] {
      return peek().kind == Tok::Star || peek().kind == Tok::Slash || peek().kind == Tok::Percent;
    };
    if (!ahead()) return left;
    const size_t first = peek().pos;
    auto chain = std::make_unique<ArithChain>(std::move(left));
    while (ahead()) {
      char op = peek().kind == Tok::Star ? '*' : (peek().kind == Tok::Slash ? '/' : '%');
      size_t pos = take().pos;
      NodePtr right = parseUnary();
      const char* what = op == '*' ? "*" : (op == '/' ? "/" : "%");
      Expect(*chain, ValueType::Numeric, pos, what);
      Expect(*right, ValueType::Numeric, pos, what);
      chain->add(op, ValueType::Numeric, std::move(right));
    }
    return Finish(std::move(chain), first);
  }

  // Unary + is type-checked and then dropped, creating no node. Each sign takes a guard, so a run
  // like - - - x is bounded.
  NodePtr parseUnary() {
    if (peek().kind == Tok::Minus || peek().kind == Tok::Plus) {
      DepthGuard g(depth_, peek().pos);
      bool negate = peek().kind == Tok::Minus;
      size_t pos = take().pos;
      NodePtr a = parseUnary();
      Expect(*a, ValueType::Numeric, pos, negate ? "unary -" : "unary +");
      if (!negate) return a;
      return Finish(std::make_unique<NegateNode>(std::move(a)), pos);
    }
    return parsePrimary();
  }

  // The token is taken before the switch. Literals get their position here and skip Finish, since
  // they are already values.
  NodePtr parsePrimary() {
    const Token& t = take();
    NodePtr n;
    switch (t.kind) {
      case Tok::Number: n = std::make_unique<NumberLiteral>(t.number); break;
      case Tok::String: n = std::make_unique<TextLiteral>(std::string(t.text)); break;
      case Tok::DateLit: n = std::make_unique<DateLiteral>(t.date); break;
      case Tok::True: n = std::make_unique<LogicalLiteral>(true); break;
      case Tok::False: n = std::make_unique<LogicalLiteral>(false); break;
      case Tok::Not: {
        // Steps back so parseNot sees the .NOT. again. This lets a = .NOT. b parse as a = (.NOT.
        // b).
        --k_;
        return parseNot();
      }
      // No node is made for parentheses: the inner node is returned with its own position.
      case Tok::LParen: {
        DepthGuard g(depth_, t.pos);
        n = parseOr();
        if (peek().kind != Tok::RParen) Fail(peek().pos, "a ) is missing");
        take();
        return n;
      }
      case Tok::Ident:
        // An identifier followed by ( is a call; otherwise it must be a field of the layout.
        if (peek().kind == Tok::LParen) return parseCall(t);
        return parseField(t);
      // The end of the text, or a token such as ), a comma or an operator, cannot start a value.
      case Tok::End: Fail(t.pos, "the expression ends too early");
      default: Fail(t.pos, "a value is expected here");
    }
    n->pos = t.pos;
    return n;
  }

  NodePtr parseField(const Token& t) {
    // find gives a negative index when the layout has no field of that name.
    int index = layout_.find(t.text);
    if (index < 0) Fail(t.pos, "unknown name \"" + std::string(t.text) + "\"");
    const FieldDescriptor& f = layout_.fields[size_t(index)];
    NodePtr n;
    switch (f.storage) {
      case Storage::Numeric: n = std::make_unique<NumericField>(f); n->type = ValueType::Numeric; break;
      case Storage::Integer:
      case Storage::Currency:
      case Storage::Double:
        n = std::make_unique<BinaryNumberField>(f);
        n->type = ValueType::Numeric;
        break;
      case Storage::Date: n = std::make_unique<DateField>(f); n->type = ValueType::Date; break;
      case Storage::DateTime: n = std::make_unique<DateTimeField>(f); n->type = ValueType::Date; break;
      case Storage::Logical: n = std::make_unique<LogicalField>(f); n->type = ValueType::Logical; break;
      case Storage::MemoPointer: n = std::make_unique<MemoField>(index); break;
      case Storage::Text:
      case Storage::VarText: n = std::make_unique<TextField>(f); n->type = ValueType::Character; break;
    }
    n->pos = t.pos;
    // readsMemo is set whenever any memo field appears. memoField is set only when the token list
    // is just the name and the final token, meaning the whole expression is a bare memo field
    // name.
    if (f.storage == Storage::MemoPointer) {
      *readsMemo_ = true;
      if (tokens_.size() == 2) *memoField_ = true;
    }
    return n;
  }

  // An unknown function is refused before its ( is consumed. f() gives no arguments, while a
  // trailing comma, as in f(a,), fails in parsePrimary on the ).
  NodePtr parseCall(const Token& name) {
    const FunctionInfo* info = FindFunction(name.text);
    if (!info) Fail(name.pos, "unknown function \"" + std::string(name.text) + "\"");
    take();  // (
    auto call = std::make_unique<FunctionNode>();
    call->fn = info->fn;
    call->pos = name.pos;
    call->dateFormat = dateFormat_;
    std::vector<size_t> argPos;
    if (peek().kind != Tok::RParen) {
      while (true) {
        // Each argument's start position is kept so that TypeCall can point at the argument it
        // refuses.
        argPos.push_back(peek().pos);
        call->args.push_back(parseOr());
        if (peek().kind == Tok::Comma) {
          take();
          continue;
        }
        break;
      }
    }
    if (peek().kind != Tok::RParen) Fail(peek().pos, "a ) is missing");
    take();
    // TypeCall gets the call, the function's info and the argument positions before the call is
    // finished and possibly folded.
    TypeCall(*call, *info, name.pos, argPos);
    return Finish(std::move(call), name.pos);
  }

  std::vector<Token> tokens_;
  size_t k_ = 0;
  int depth_ = 0;
  const RecordLayout& layout_;
  const ravolin::CharSteps* lead_;
  DateFormat dateFormat_;
  bool* memoField_;
  bool* readsMemo_;
};


}  // namespace
}  // namespace expr_detail

Expression Expression::compile(std::string_view text, const RecordLayout& layout, int codePage,
                               DateFormat dateFormat) {
  // The length check comes before any copying or lexing, and the error is placed at the limit
  // itself.
  if (text.size() > kMaxExpressionLength)
    expr_detail::Fail(kMaxExpressionLength, "the expression is longer than " +
                                                std::to_string(kMaxExpressionLength) + " bytes");
  Expression e;
  e.text_ = std::string(text);
  e.codePage_ = codePage;
  // The lead-byte table and the stored copy of the text are set up before parsing, because the
  // parser lexes e.text_ and Fold evaluates with &e.leadByte_.
  e.leadByte_ = ravolin::CharSteps(codePage);
  e.dateFormat_ = dateFormat;
  e.today_ = Today();
  expr_detail::Parser parser(e.text_, layout, &e.leadByte_, dateFormat, &e.memoField_,
                             &e.readsMemo_);
  e.root_ = parser.parseAll();
  // The expression's type is that of its root; callers such as CompileQuery check it against what
  // they need.
  e.type_ = e.root_->type;
  return e;
}

}  // namespace xbase
