// The functions of the expression language: the table of names and
// argument counts, the type rules of a call, and the call node.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/base/date_format.h"
#include "engine/expr/nodes.h"

namespace xbase::expr_detail {

enum class Fn {
  Trim, LTrim, AllTrim, Upper, Lower, Substr, Left, Right, Len, At, Rat, Space,
  Replicate, Str, Val, StrZero, Dtos, Dtoc, Ctod, Date, Year, Month, Day, Iif, Empty,
  Deleted, Recno, Abs, Int, Round, Min, Max,
};

struct FunctionInfo {
  const char* name;
  Fn fn;
  int minArgs, maxArgs;
};

// The function called `name` (ASCII case ignored), or nullptr.
const FunctionInfo* FindFunction(std::string_view name);

struct FunctionNode : Node {
  Fn fn;
  std::vector<NodePtr> args;
  std::string buf;
  int defaultWidth = 10;    // STR/STRZERO without a width: 10, or the field's
  int defaultDecimals = 0;  // ... and without decimals: 0, or the field's
  DateFormat dateFormat = DateFormat::Ansi;  // how CTOD reads and DTOC writes

  std::string_view text(EvalContext& c) override;
  double number(EvalContext& c) override;
  int32_t date(EvalContext& c) override;
  bool logical(EvalContext& c) override;

 private:
  // Argument i as an integer: truncated, held to +-10^9; `fallback` when absent.
  int IntArg(EvalContext& c, size_t i, int fallback);
  std::string_view FormatStr(EvalContext& c, bool zeros);
  std::string_view CaseMapped(EvalContext& c, bool upper);
};

// Checks the argument count and types of `call` (its args parsed, `argPos`
// their positions, `namePos` the name's) and sets its result type and
// whether it is constant. Throws (Fail) on a wrong count or type.
void TypeCall(FunctionNode& call, const FunctionInfo& info, size_t namePos,
              const std::vector<size_t>& argPos);

}  // namespace xbase::expr_detail
