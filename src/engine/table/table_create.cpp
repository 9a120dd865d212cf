// Creation of a new table (TableCreator) and the table type a file opens
// with.
//
// createExec writes the new table and its memo file beside the target under
// temporary names ("<name>.new"), and only when both are complete renames
// them over the target, in the order that leaves a sound pair at every
// stop:
//  - when a memo file of the new memo's name exists (the old table's), the
//    table first: the new, empty table points at no memo block, so the old
//    memo file beside it is merely unused until it is replaced;
//  - otherwise the memo file first: nothing reads it until the new table is
//    there.
// Index and memo files of the old table that the new one does not replace
// are removed last.
#include <string>

#include "common/codepage.h"
#include "engine/table/dbf_header.h"
#include "engine/base/error.h"
#include "engine/table/memo_file.h"
#include "engine/base/platform_file.h"
#include "engine/table/table.h"
#include "engine/table/table_file.h"

namespace xbase {

TableType TableTypeForFile(const std::string& path) {
  std::string dir, file;
  SplitPath(path, &dir, &file);
  const std::string base = StripExtension(file);
  if (!FindFileNoCase(dir, base + ".smt").empty()) return TableType::SXNSX;
  if (!FindFileNoCase(dir, base + ".fpt").empty()) return TableType::SXFOX;
  if (!FindFileNoCase(dir, base + ".dbt").empty()) return TableType::SXNTX;
  if (!FindFileNoCase(dir, base + ".nsx").empty()) return TableType::SXNSX;
  return TableType::SXFOX;
}

void SetTableFile(Table& t, const std::string& path) {
  const size_t slash = path.find_last_of('/');
  t.databaseName = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
  t.tableName = slash == std::string::npos ? path : path.substr(slash + 1);
  t.tableType = TableTypeForFile(path);
}

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void TableCreator::createNew(const std::string& path, TableType type, int fieldCountHint) {
  if (path.empty()) throw Error(ErrorKind::InvalidArgument, "no file name for the new table");
  path_ = path;
  type_ = type;
  fields_.clear();
  if (fieldCountHint > 0) fields_.reserve(static_cast<size_t>(fieldCountHint));
}

void TableCreator::createField(std::string_view name, std::string_view type, int width, int decimals) {
  if (name.empty() || !IsAsciiLetter(name[0]))
    throw Error(ErrorKind::InvalidArgument, "Invalid field name. Field names must begin with a letter");
  if (type.empty()) throw Error(ErrorKind::InvalidArgument, "Invalid field type");
  if (width < 1 || width > 32767) throw Error(ErrorKind::InvalidArgument, "Invalid field length.");
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  if (upper.size() > static_cast<size_t>(kCreateNameLimit))
    throw Error(ErrorKind::InvalidArgument,
                "Invalid field name. " + upper.substr(0, 20) + "... is longer than 63 characters");
  if (upper.size() > static_cast<size_t>(kFieldNameLimit))
    throw Error(ErrorKind::InvalidArgument,
                "Invalid field name. " + upper + " is longer than 10 characters, the most a table can store");
  for (char c : upper)
    if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_')
      throw Error(ErrorKind::InvalidArgument,
                  "Invalid field name. " + upper + ": only letters, digits and _ are allowed");
  for (const auto& f : fields_)
    if (f.name == upper) throw Error(ErrorKind::InvalidArgument, "Invalid field name. " + upper + " is used twice");
  if (type.size() != 1) throw Error(ErrorKind::InvalidArgument, "Invalid field type");
  char t = type[0];
  if (t >= 'a' && t <= 'z') t = static_cast<char>(t - 32);

  FieldDescriptor fd;
  fd.name = upper;
  fd.type = t;
  fd.decimals = 0;
  switch (t) {
    case 'C':
      if (width > kCharWidthLimit)
        throw Error(ErrorKind::InvalidArgument,
                    "Invalid field length. " + upper + ": a C field holds at most 254 bytes");
      fd.width = static_cast<uint16_t>(width);
      break;
    case 'N':
    case 'F':
      if (width > kNumericWidthLimit)
        throw Error(ErrorKind::InvalidArgument,
                    "Invalid field length. " + upper + ": a numeric field holds at most 20 digits");
      if (decimals < 0 || (decimals > 0 && decimals >= width))
        throw Error(ErrorKind::InvalidArgument,
                    "Invalid field length. " + upper + ": " + std::to_string(decimals) +
                        " decimals do not fit in width " + std::to_string(width));
      fd.width = static_cast<uint16_t>(width);
      fd.decimals = static_cast<uint8_t>(decimals);
      break;
    case 'D': fd.width = 8; break;
    case 'L': fd.width = 1; break;
    case 'M': case 'B': case 'G': case 'P': fd.width = 10; break;
    case 'I': fd.width = 4; break;
    case 'Y': fd.width = 8; fd.decimals = 4; break;
    case 'T': fd.width = 8; break;
    default:
      throw Error(ErrorKind::InvalidArgument, "Invalid field type");
  }
  // A fixed-width type asked for with another width is a mistake in the
  // structure text (a D field 10 wide, a memo 4 wide from another kind of
  // table); refusing it says so instead of quietly writing something else.
  if (t != 'C' && t != 'N' && t != 'F' && width != fd.width)
    throw Error(ErrorKind::InvalidArgument,
                "Invalid field length. " + upper + ": a " + std::string(1, t) + " field is " +
                    std::to_string(fd.width) + (fd.width == 1 ? " byte" : " bytes") + " wide");
  uint32_t length = 1;
  for (const auto& f : fields_) length += f.width;
  if (length + fd.width > 65535)
    throw Error(ErrorKind::InvalidArgument, "Invalid field length. The record would be longer than 65535 bytes");
  if (fields_.size() >= static_cast<size_t>(kCreateFieldLimit))
    throw Error(ErrorKind::InvalidArgument,
                "too many fields: a table holds at most " + std::to_string(kCreateFieldLimit));
  fd.offset = length;
  fields_.push_back(std::move(fd));
}

void TableCreator::createExec() {
  if (path_.empty()) throw Error(ErrorKind::InvalidArgument, "createNew was not called");
  if (fields_.empty()) throw Error(ErrorKind::InvalidArgument, "a table needs at least one field");
  bool hasMemo = false;
  for (auto& f : fields_) hasMemo |= f.type == 'M' || f.type == 'B' || f.type == 'G' || f.type == 'P';

  DbfHeader h;
  MemoKind memoKind = MemoKind::None;
  switch (type_) {
    case TableType::SXNSX:
      h.version = hasMemo ? 0xE5 : 0x03;
      memoKind = hasMemo ? MemoKind::Smt : MemoKind::None;
      break;
    case TableType::SXNTX:
    case TableType::SXNSX_DBT:
      h.version = hasMemo ? 0x83 : 0x03;
      memoKind = hasMemo ? MemoKind::DbtIII : MemoKind::None;
      break;
    case TableType::SXFOX:
    case TableType::SXNONE:
      h.version = hasMemo ? 0xF5 : 0x03;
      memoKind = hasMemo ? MemoKind::Fpt : MemoKind::None;
      break;
  }
  uint8_t ymd[3];
  StampToday(ymd);
  h.year = ymd[0];
  h.month = ymd[1];
  h.day = ymd[2];
  h.languageDriver = ravolin::LanguageDriverForCodePage(949);
  h.layout.fields = fields_;
  uint32_t length = 1;
  for (auto& f : h.layout.fields) {
    f.offset = length;
    f.storage = StorageFor(f.type, f.width, h.version);
    length += f.width;
  }
  h.layout.recordLength = static_cast<uint16_t>(length);
  std::vector<uint8_t> bytes = BuildDbfHeader(h);
  bytes.push_back(kEndOfFile);

  std::string dir, file;
  SplitPath(path_, &dir, &file);
  const std::string base = StripExtension(file);
  std::string memoPath;
  if (memoKind != MemoKind::None) {
    // The old memo file of that kind keeps its name's spelling.
    memoPath = FindFileNoCase(dir, base + MemoExtension(memoKind));
    if (memoPath.empty()) memoPath = JoinPath(dir, base + MemoExtension(memoKind));
  }
  // A table of the same name that another program has open is not replaced.
  PlatformFile probe;
  if (FileExists(path_)) probe.open(path_, false, OpenLock::Exclusive);

  const std::string tablePart = path_ + ".new";
  const std::string memoPart = memoPath.empty() ? std::string() : memoPath + ".new";
  try {
    PlatformFile out;
    out.create(tablePart);
    out.setFaults(fileFaults);
    out.write(0, bytes.data(), bytes.size());
    out.sync();
    out.close();
    if (!memoPart.empty()) MemoFile::CreateEmpty(memoKind, memoPart, fileFaults);
    if (!kRenameOverOpenFile) probe.close();  // Windows: the renames need the old table closed
    if (!memoPart.empty() && !FileExists(memoPath)) {
      RenameFile(memoPart, memoPath, fileFaults);
      RenameFile(tablePart, path_, fileFaults);
    } else {
      RenameFile(tablePart, path_, fileFaults);
      if (!memoPart.empty()) RenameFile(memoPart, memoPath, fileFaults);
    }
  } catch (...) {
    RemoveFile(tablePart);
    if (!memoPart.empty()) RemoveFile(memoPart);
    throw;
  }
  probe.close();
  // Index and memo files of an earlier table of this name describe records
  // that are gone; left in place they would open with the new table (an old
  // .smt beside a new .fpt table would even be taken for its memo file).
  for (const char* ext : {".cdx", ".nsx", ".fpt", ".smt", ".dbt"}) {
    std::string stale = FindFileNoCase(dir, base + ext);
    if (!stale.empty() && stale != memoPath) RemoveFile(stale);
  }
  fields_.clear();
}

}  // namespace xbase
