/*
 * One JSON line of an edit script is turned into an EditOp here, and EditOps are applied to an
 * open table through TableEditor. ParseEditLine accepts the five named operations, each with a
 * fixed set of members, or a dump jsonl line (with _recno and no "op") read as an append.
 * TableEditor turns each JSON value into its field's stored form, encoding text into the table's
 * code page and refusing characters that code page lacks. run brackets each operation with append
 * or edit and post, and cancels on any failure; check tries values on a scratch appended record
 * and then cancels; commandLineValue turns FIELD=VALUE words into the JsonValue form that setValue
 * takes.
 */
#include "cli/edit_script.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "cli/commands.h"
#include "common/codepage.h"
#include "common/codepage_decoder.h"
#include "engine/table/field.h"
#include "engine/table/field_values.h"

namespace cli {

namespace {

// The value must be a JSON number whose whole text parses as an unsigned 32-bit integer other than
// 0. "3" gives 3; "3.0" stops at the '.', "-1" has a sign an unsigned parse refuses, and
// "4294967296" overflows, so all three fail.
uint32_t RecordNumber(const JsonValue* v) {
  if (!v) throw CliError("\"recno\" is missing");
  uint32_t n = 0;
  const std::string& t = v->text;
  auto r = std::from_chars(t.data(), t.data() + t.size(), n);
  if (v->kind != JsonValue::Kind::Number || r.ec != std::errc() || r.ptr != t.data() + t.size() || n == 0)
    throw CliError("\"recno\" must be a record number (1 or more)");
  return n;
}

// Each member must be one of `allowed`; missing members are left for the caller to check.
void OnlyMembers(const JsonValue& line, std::initializer_list<std::string_view> allowed) {
  for (const auto& m : line.members) {
    bool ok = false;
    for (auto a : allowed) ok |= m.key == a;
    if (!ok) throw CliError("unexpected member \"" + m.key + "\"");
  }
}

}  // namespace

EditOp ParseEditLine(std::string_view line) {
  JsonValue v;
  try {
    v = ParseJson(line);
  } catch (const JsonError& e) {
    throw CliError(std::string("not JSON: ") + e.what());
  }
  if (v.kind != JsonValue::Kind::Object) throw CliError("an operation is a JSON object, not " + std::string(v.kindName()));
  EditOp op;
  const JsonValue* kind = v.find("op");
  if (!kind) {
    // A line of dump --format jsonl: its fields are the values of an append.
    if (!v.find("_recno")) throw CliError("\"op\" is missing");
    for (auto& m : v.members) {
      // _recno is dropped, so the append gets a new record number.
      if (m.key == "_recno") continue;
      if (m.key == "_deleted") {
        if (m.value.kind != JsonValue::Kind::Bool) throw CliError("\"_deleted\" must be true or false");
        // A dumped deleted record is marked to be deleted again right after its append is posted
        // (see run).
        op.deleted = m.value.boolean;
        continue;
      }
      op.values.emplace_back(m.key, m.value);
    }
    return op;
  }
  if (kind->kind != JsonValue::Kind::String) throw CliError("\"op\" must be a string");
  const std::string& name = kind->text;
  // The lookup is deferred so each operation checks "values" only after its other members pass;
  // the pairs keep their order in the object.
  auto values = [&]() {
    const JsonValue* vals = v.find("values");
    if (!vals) throw CliError("\"values\" is missing");
    if (vals->kind != JsonValue::Kind::Object) throw CliError("\"values\" must be an object");
    for (const auto& m : vals->members) op.values.emplace_back(m.key, m.value);
  };
  if (name == "append") {
    OnlyMembers(v, {"op", "values"});
    op.kind = EditOp::Kind::Append;
    values();
  } else if (name == "update") {
    OnlyMembers(v, {"op", "recno", "values"});
    op.kind = EditOp::Kind::Update;
    op.recno = RecordNumber(v.find("recno"));
    values();
  } else if (name == "delete" || name == "recall") {
    OnlyMembers(v, {"op", "recno"});
    op.kind = name == "delete" ? EditOp::Kind::Delete : EditOp::Kind::Recall;
    op.recno = RecordNumber(v.find("recno"));
  } else if (name == "zap") {
    OnlyMembers(v, {"op"});
    op.kind = EditOp::Kind::Zap;
  } else {
    throw CliError("unknown operation \"" + name + "\" (append, update, delete, recall or zap)");
  }
  return op;
}

// ---------------------------------------------------------------- TableEditor

TableEditor::TableEditor(xbase::Table& table) : table_(table) {
  // Unknown code pages are refused here, so encoder_ is always set for toCodePage.
  if (!ravolin::IsKnownCodePage(table.codePage()))
    throw CliError("code page " + std::to_string(table.codePage()) + " is not known to this system");
  encoder_ = &ravolin::CodePageEncoder::shared(table.codePage());
}

// On failure, `bad` is the byte offset of the first character with no place in the code page. It
// is widened over the UTF-8 continuation bytes (10xxxxxx) so the message quotes the whole
// character: for "é" (C3 A9), n becomes 2.
std::string TableEditor::toCodePage(const std::string& fieldName, const std::string& utf8) {
  std::string out;
  size_t bad = 0;
  if (encoder_->convertExact(utf8, out, &bad)) return out;
  // The character at `bad` has no place in the code page.
  size_t n = 1;
  while (bad + n < utf8.size() && (static_cast<unsigned char>(utf8[bad + n]) & 0xC0) == 0x80) ++n;
  throw CliError("field " + fieldName + ": '" + utf8.substr(bad, n) + "' has no character in code page " +
                 std::to_string(table_.codePage()));
}

void TableEditor::requireRecord(uint32_t recno) const {
  // Deleted records lie within recordCount and stay in range.
  if (recno < 1 || recno > table_.recordCount())
    throw CliError("record " + std::to_string(recno) + " is not in " + table_.tableName + " (1-" +
                   std::to_string(table_.recordCount()) + ")");
}

void TableEditor::setValue(int index, const JsonValue& v) {
  using K = JsonValue::Kind;
  using xbase::Storage;
  const xbase::FieldDescriptor& f = table_.field(index);
  auto refuse = [&](const std::string& expects) -> void {
    throw CliError("field " + f.name + " takes " + expects + ", not " + v.kindName());
  };
  // Null blanks the field: memos are emptied, the binary number types are set to 0, and everything
  // else becomes empty text.
  if (v.kind == K::Null) {
    if (f.isMemo()) table_.setMemo(index, "");
    else if (f.storage == Storage::Integer || f.storage == Storage::Currency || f.storage == Storage::Double)
      table_.setNumber(index, 0);
    else
      table_.setField(index, "");
    return;
  }
  switch (f.storage) {
    case Storage::Text:
    case Storage::VarText:
      // refuse always throws, so the set below runs only for the right kind.
      if (v.kind != K::String) refuse("text");
      table_.setField(index, toCodePage(f.name, v.text));
      return;
    case Storage::Numeric:
    case Storage::Integer:
    case Storage::Currency:
    case Storage::Double:
      if (v.kind != K::Number) refuse("a number");
      // The JSON number's text is passed through as written.
      table_.setField(index, v.text);
      return;
    case Storage::Logical:
      if (v.kind != K::Bool) refuse("true or false");
      table_.setField(index, v.boolean ? "T" : "F");
      return;
    case Storage::Date: {
      if (v.kind != K::String) refuse("a date \"YYYY-MM-DD\"");
      const std::string& t = v.text;
      if (t.empty()) {
        table_.setField(index, "");
        return;
      }
      // The shape must be exactly four digits, '-', two digits, '-', two digits, so stoi only ever
      // sees digits. The calendar check is then left to IsValidDate, and the value is stored as
      // YYYYMMDD with the dashes removed.
      bool ok = t.size() == 10 && t[4] == '-' && t[7] == '-';
      for (size_t i = 0; ok && i < t.size(); ++i) ok = i == 4 || i == 7 || (t[i] >= '0' && t[i] <= '9');
      if (!ok || !xbase::IsValidDate(std::stoi(t.substr(0, 4)), std::stoi(t.substr(5, 2)), std::stoi(t.substr(8, 2))))
        throw CliError("field " + f.name + ": '" + t + "' is not a date (YYYY-MM-DD)");
      table_.setField(index, t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2));
      return;
    }
    case Storage::DateTime:
      if (v.kind != K::String) refuse("a date and time \"YYYY-MM-DDTHH:MM:SS\"");
      table_.setField(index, v.text);
      return;
    case Storage::MemoPointer:
      // An object carrying "sha256" is how a blob is described by its size and digest; it holds no
      // content to write back.
      if (v.kind == K::Object && v.find("sha256"))
        throw CliError("field " + f.name + ": a blob given by its size and digest cannot be written back");
      if (v.kind != K::String) refuse("text");
      // Only type 'M' is encoded into the code page; other memo types store the UTF-8 bytes as
      // given.
      table_.setMemo(index, f.type == 'M' ? toCodePage(f.name, v.text) : v.text);
      return;
  }
}

// The first unknown field throws with earlier values already in the record buffer; run's catch
// cancels them.
void TableEditor::setValues(const EditOp& op) {
  for (const auto& [name, value] : op.values) {
    const int index = table_.fieldIndex(name);
    if (index < 0) throw CliError(table_.tableName + " has no field " + name);
    setValue(index, value);
  }
}

void TableEditor::run(const EditOp& op) {
  const int cp = table_.codePage();
  try {
    switch (op.kind) {
      case EditOp::Kind::Append:
        table_.append();
        setValues(op);
        table_.post();
        // deleteRecord works on the current record, which after post is the record just appended.
        if (op.deleted) table_.deleteRecord();
        return;
      case EditOp::Kind::Update:
        requireRecord(op.recno);
        table_.go(op.recno);
        table_.edit();
        setValues(op);
        table_.post();
        return;
      case EditOp::Kind::Delete:
      case EditOp::Kind::Recall:
        requireRecord(op.recno);
        table_.go(op.recno);
        if (op.kind == EditOp::Kind::Delete) table_.deleteRecord();
        else table_.recallRecord();
        return;
      case EditOp::Kind::Zap:
        table_.zap();
        return;
    }
  } catch (const xbase::Error& e) {
    // Whatever step failed, the pending append or edit is dropped before the error leaves.
    table_.cancel();
    // Engine messages quote the stored bytes, in the table's code page.
    throw CliError(ravolin::ToUtf8(e.what(), cp));
  } catch (...) {
    table_.cancel();
    throw;
  }
}

// Every value is tried on one scratch appended record. Each failure is reported through `bad` by
// its position in op.values and the next value is still tried, and the cancel at the end posts
// nothing.
void TableEditor::check(const EditOp& op, const std::function<void(size_t, const std::string&)>& bad) {
  table_.append();
  for (size_t i = 0; i < op.values.size(); ++i) {
    const auto& [name, value] = op.values[i];
    try {
      const int index = table_.fieldIndex(name);
      if (index < 0) throw CliError(table_.tableName + " has no field " + name);
      setValue(index, value);
    } catch (const CliError& e) {
      bad(i, e.what());
    } catch (const xbase::Error& e) {
      bad(i, ravolin::ToUtf8(e.what(), table_.codePage()));
    }
  }
  table_.cancel();
}

std::pair<std::string, JsonValue> TableEditor::commandLineValue(std::string_view word) const {
  // The split is at the first '=', so a value may itself contain '='; a word with no name before
  // the '=' is refused.
  const size_t eq = word.find('=');
  if (eq == std::string_view::npos || eq == 0)
    throw CliError("'" + std::string(word) + "' is not FIELD=VALUE");
  std::string name(word.substr(0, eq));
  std::string text(word.substr(eq + 1));
  const int index = table_.fieldIndex(name);
  if (index < 0) throw CliError(table_.tableName + " has no field " + name);
  JsonValue v;
  if (text.empty()) return {name, v};  // null: blank
  using xbase::Storage;
  switch (table_.field(index).storage) {
    case Storage::Logical: {
      std::string u;
      // Only ASCII letters are uppercased. "yes" becomes "YES", which is not among the accepted
      // spellings, so it is refused.
      for (char c : text) u.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
      v.kind = JsonValue::Kind::Bool;
      if (u == "T" || u == "Y" || u == "TRUE" || u == ".T.") v.boolean = true;
      else if (u == "F" || u == "N" || u == "FALSE" || u == ".F.") v.boolean = false;
      else throw CliError("field " + name + " takes T or F, not '" + text + "'");
      break;
    }
    case Storage::Numeric:
    case Storage::Integer:
    case Storage::Currency:
    case Storage::Double:
      // The text is not checked here; setValue passes it on as the field's value.
      v.kind = JsonValue::Kind::Number;
      v.text = text;
      break;
    case Storage::Date:
      v.kind = JsonValue::Kind::String;
      // yyyymmdd is taken too.
      v.text = text.size() == 8 && text.find('-') == std::string::npos
                   ? text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2)
                   : text;
      break;
    // Every other storage, memos included, takes the text as a string.
    default:
      v.kind = JsonValue::Kind::String;
      v.text = text;
  }
  return {name, v};
}

}  // namespace cli
