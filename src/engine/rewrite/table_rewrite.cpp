// The rewrite into a new layout shared by alter and convert
// (table_rewrite.h).
#include "engine/rewrite/table_rewrite.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/strings.h"
#include "engine/base/byte_order.h"
#include "engine/base/error.h"
#include "engine/base/platform_file.h"
#include "engine/base/progress.h"
#include "engine/expr/expression.h"
#include "engine/index/index_maintainer.h"
#include "engine/index/ntx_index.h"
#include "engine/index/reindex.h"
#include "engine/index/stale_marks.h"
#include "engine/index/single_index.h"
#include "engine/index/tag_key_maker.h"
#include "engine/rewrite/appender.h"
#include "engine/rewrite/memo_appender.h"
#include "engine/rewrite/rewrite_switch.h"
#include "engine/table/dbf_header.h"
#include "engine/table/field_values.h"
#include "engine/table/memo_file.h"
#include "engine/table/pack_commit.h"
#include "engine/table/record_editor.h"
#include "engine/table/table.h"

namespace xbase {

namespace {

constexpr int kLongestKey = 240;  // the longest key a .cdx or .nsx tag holds

// The memo type letters. Any one of them in the new fields means the table needs a memo file.
bool IsMemoLetter(char t) { return t == 'M' || t == 'B' || t == 'G' || t == 'P'; }

// The extension decides the kind first. Otherwise versions 0x8B, 0x84 and 0xCB read as DbtIV, and
// every other version reads as DbtIII.
MemoKind KindOfMemoFile(const std::string& memoPath, uint8_t version) {
  const std::string ext = LowerExtension(memoPath);
  if (ext == ".fpt") return MemoKind::Fpt;
  if (ext == ".smt") return MemoKind::Smt;
  return version == 0x8B || version == 0x84 || version == 0xCB ? MemoKind::DbtIV : MemoKind::DbtIII;
}

// This chooses the memo kind for a table that gains a memo field without having had a memo file.
MemoKind KindForType(TableType type) {
  switch (type) {
    case TableType::SXNSX: return MemoKind::Smt;
    case TableType::SXNTX:
    case TableType::SXNSX_DBT: return MemoKind::DbtIII;
    default: return MemoKind::Fpt;
  }
}

// The version byte written when a table gains a memo file; it depends on the memo kind alone.
uint8_t VersionForNewMemo(MemoKind kind) {
  switch (kind) {
    case MemoKind::Smt: return 0xE5;
    case MemoKind::Fpt: return 0xF5;
    case MemoKind::DbtIV: return 0x8B;
    default: return 0x83;
  }
}

// The old tag as it stands over the new fields: its key type and length
// worked out again (a widened field makes a longer key). Throws Error when
// its expressions no longer evaluate.
index::TagDefinition AdaptTag(index::TagDefinition tag, const RecordLayout& layout, int codePage,
                              DateFormat dateFormat) {
  // The key expression is compiled against the new layout, so a key over a dropped field throws
  // here. The caller then drops the tag with a note.
  Expression key = Expression::compile(tag.keyExpression, layout, codePage, dateFormat);
  tag.keyType = index::KeyTypeOf(key.type());
  if (tag.keyType == index::KeyType::Character) {
    std::vector<uint8_t> blank;
    BlankRecord(layout, blank);
    // The key length is measured by evaluating the key over a blank record. A C field widened from
    // 10 to 20 gives a key of 20 bytes.
    const size_t length = key.text(RecordRef{blank, 0}).size();
    if (length == 0 || length > static_cast<size_t>(kLongestKey))
      throw Error(ErrorKind::NotSupported, "its key would be " + std::to_string(length) + " bytes long");
    tag.keyLength = static_cast<int>(length);
  } else {
    // Logical keys take 1 byte and every other non-character key takes 8.
    tag.keyLength = tag.keyType == index::KeyType::Logical ? 1 : 8;
  }
  // The key maker is built only so that a FOR condition that no longer evaluates throws; the
  // object itself is unused.
  index::TagKeyMaker check(tag, layout, codePage, dateFormat);  // the FOR condition too
  return tag;
}

// The canonical text of an old field's value (value_conversion.h).
void SourceText(const Table& t, uint32_t recno, std::span<const uint8_t> record, int field, std::string& text) {
  const RecordLayout& layout = t.layout();
  const FieldDescriptor& f = layout.fields[static_cast<size_t>(field)];
  text.clear();
  if (f.isMemo()) {
    // A null or empty memo gives empty text, so no memo item is read.
    if (FieldIsNull(record.data(), f, layout) || t.memoIsEmpty(recno, field)) return;
    try {
      text = t.memo(recno, field);
    } catch (const Error& e) {
      // The rethrown error names the record and field. No temporary file has been switched in at
      // this point.
      throw Error(e.kind(), "record " + std::to_string(recno) + ", field " + f.name + ": " + e.what() +
                                " (nothing was changed; run check)");
    }
    return;
  }
  switch (f.storage) {
    case Storage::Text: text = ravolin::TrimRightBlanks({reinterpret_cast<const char*>(record.data()) + f.offset, f.width}); break;
    case Storage::Numeric: text = TrimmedField(record.data(), f); break;
    case Storage::Date: text = FieldDate(record.data(), f, layout); break;
    case Storage::Logical: {
      const int v = FieldLogical(record.data(), f);
      // A logical value below zero is unknown and gives empty text.
      text = v < 0 ? "" : v ? "T" : "F";
      break;
    }
    default: text = t.asString(recno, field); break;
  }
}

// Each loss is counted. Up to kFirstRecords record numbers are kept, and a record is not listed
// twice in a row when the recode and the conversion both tally for it.
void Tally(FieldLoss& loss, ValueLoss kind, uint32_t recno) {
  uint32_t* count = nullptr;
  std::vector<uint32_t>* first = nullptr;
  switch (kind) {
    case ValueLoss::None: return;
    case ValueLoss::Cut: count = &loss.cut, first = &loss.firstCut; break;
    case ValueLoss::Rounded: count = &loss.rounded, first = &loss.firstRounded; break;
    case ValueLoss::NotConverted: count = &loss.notConverted, first = &loss.firstNotConverted; break;
  }
  ++*count;
  if (first->size() < FieldLoss::kFirstRecords && (first->empty() || first->back() != recno)) first->push_back(recno);
}

}  // namespace

void RunRewrite(Table& t, const std::string& path, const RewritePlan& plan, const RewriteOptions& options,
                AlterResult& result) {
  const RecordLayout& oldLayout = t.layout();
  // The .ntx files kept with the table hold the old records' keys: each
  // is built again over the new records, its key length from its key
  // expression on the new fields. Those in the table's folder switch in
  // with the table; one named from another folder is written beside itself
  // and put in place right after the switch. One whose key no longer
  // evaluates goes (kept as a backup) only with `force`.
  struct KeptNtx {
    // The index's own path. When beside is false, its rebuild is written next to it as
    // path.packing.
    std::string path;
    index::TagDefinition tag;
    bool beside = true;   // in the table's folder
    bool dropped = false;
  };
  // An index this program cannot keep (.ndx, .idx, .mdx, a descending
  // .ntx) refuses the change unless the user lets it go stale; it is then
  // marked stale, as a pack marks it.
  std::vector<KeptNtx> ntxs;
  // These indexes are marked stale only after the switch has succeeded.
  std::vector<std::string> leftStale;
  {
    std::string tableDir, name, ntxDir;
    SplitPath(path, &tableDir, &name);
    for (const index::SingleIndexFile& single : index::FindSingleIndexes(t, t.indexFiles)) {
      if (!single.whyNotKept.empty()) {
        // Without staleIndexOk, an index that cannot be kept refuses the change before any file is
        // written.
        if (!options.staleIndexOk)
          throw Error(ErrorKind::InvalidArgument,
                      FileBaseName(single.path) + " belongs to this table, but " + single.whyNotKept +
                          "; this change would leave it stale, so nothing was changed (allow stale indexes to go on)");
        leftStale.push_back(single.path);
        continue;
      }
      KeptNtx n;
      n.path = single.path;
      SplitPath(single.path, &ntxDir, &name);
      n.beside = ntxDir == tableDir;
      // The definition is read with the old layout, since the file was built over the old fields.
      n.tag = index::ReadNtxDefinition(single.path, index::MakeKeyTypeResolver(oldLayout, t.codePage()));
      ntxs.push_back(std::move(n));
    }
  }
  std::vector<uint8_t> oldHeader;
  {
    PlatformFile raw;
    raw.open(path, false, OpenLock::None);
    // At most 32 raw bytes are read, for the version, flags and language driver the engine does
    // not expose.
    oldHeader.assign(raw.data(), raw.data() + std::min<uint64_t>(32, raw.mappedSize()));
  }
  const uint8_t oldVersion = oldHeader[0];
  if (oldVersion >= 0x30 && oldVersion <= 0x32)
    throw Error(ErrorKind::NotSupported, FileBaseName(path) + " is a Visual FoxPro table; its structure cannot be changed here");
  const int codePage = plan.codePage ? plan.codePage : t.codePage();

  std::string dir, file;
  SplitPath(path, &dir, &file);
  const std::string base = StripExtension(file);

  // The new header: the old version, flags and language driver unless the
  // memo file comes or goes.
  bool newHasMemo = false;
  for (const auto& f : plan.fields) newHasMemo |= IsMemoLetter(f.type);
  const std::string oldMemo = t.memoPath();
  const MemoKind oldKind = oldMemo.empty() ? MemoKind::None : KindOfMemoFile(oldMemo, oldVersion);
  // The new kind is None without a memo field. Otherwise the old kind is kept, or, when there was
  // no memo file, the kind follows the table type.
  const MemoKind newKind = !newHasMemo ? MemoKind::None : oldKind != MemoKind::None ? oldKind : KindForType(t.tableType);
  DbfHeader h;
  // A table with no memo file gaining one takes the new kind's version. One losing every memo
  // field becomes 0x03. Any other table keeps its version.
  h.version = newHasMemo ? (oldKind != MemoKind::None ? oldVersion : VersionForNewMemo(newKind))
                         : (oldKind != MemoKind::None ? uint8_t{0x03} : oldVersion);
  uint8_t ymd[3];
  StampToday(ymd);
  h.year = ymd[0], h.month = ymd[1], h.day = ymd[2];
  h.recordCount = t.recordCount();
  h.flags = oldHeader[28];
  // A negative languageDriver keeps the old byte.
  h.languageDriver = plan.languageDriver >= 0 ? static_cast<uint8_t>(plan.languageDriver) : oldHeader[29];
  uint32_t length = 1;
  for (FieldDescriptor f : plan.fields) {
    // The first field starts at 1, after the deletion flag. Fields C10 and N5 get offsets 1 and
    // 11, giving a record length of 16.
    f.offset = length;
    f.storage = StorageFor(f.type, f.width, h.version);
    length += f.width;
    h.layout.fields.push_back(std::move(f));
  }
  h.layout.recordLength = static_cast<uint16_t>(length);
  const RecordLayout& layout = h.layout;

  // The index's tags as they stand over the new fields.
  const std::string indexPath = t.structuralIndexPath();
  std::vector<index::TagDefinition> tags;
  if (!indexPath.empty()) {
    const auto bag = index::OpenBag(indexPath, true, false, oldLayout, t.codePage());
    for (index::TagDefinition tag : bag->tags()) {
      try {
        // recodeExpression is applied to both expressions before the tag is adapted.
        if (plan.recodeExpression) {
          tag.keyExpression = plan.recodeExpression(tag.keyExpression);
          tag.forExpression = plan.recodeExpression(tag.forExpression);
        }
        tags.push_back(AdaptTag(tag, layout, codePage, t.dateFormat));
      } catch (const Error& e) {
        result.notes.push_back("index tag " + tag.name + " (" + tag.keyExpression + ") is dropped: " + e.what());
      }
    }
    // When no tag survives, the flag is cleared and the index is removed in the switch through its
    // "-" target.
    if (tags.empty()) {
      h.flags = static_cast<uint8_t>(h.flags & ~0x01);
      result.notes.push_back(FileBaseName(indexPath) + " is removed: none of its tags fits the new fields");
    }
  }
  for (KeptNtx& n : ntxs) {
    try {
      if (plan.recodeExpression) {
        n.tag.keyExpression = plan.recodeExpression(n.tag.keyExpression);
        n.tag.forExpression = plan.recodeExpression(n.tag.forExpression);
      }
      const int oldLength = n.tag.keyLength;
      // A changed key length is only noted; the .ntx is rebuilt either way.
      n.tag = index::NtxTagOverFields(n.tag, layout, codePage, t.dateFormat);
      if (n.tag.keyLength != oldLength)
        result.notes.push_back(FileBaseName(n.path) + " is built again with keys of " +
                               std::to_string(n.tag.keyLength) + " bytes (" + std::to_string(oldLength) + " before)");
    } catch (const Error& e) {
      const std::string what =
          FileBaseName(n.path) + " (" + n.tag.keyExpression + ") no longer evaluates on the new fields: " + e.what();
      // A dry run notes the failure instead of throwing, so it can report every failure. Under
      // force, the index is dropped.
      if (!options.force && !options.dryRun)
        throw Error(ErrorKind::InvalidArgument,
                    what + "; nothing was changed (force the change to remove the index, kept as a backup)");
      n.dropped = true;
      result.notes.push_back(what + (options.force ? "; it is removed (kept as a backup)"
                                                   : "; the change is refused unless forced, which removes it"));
    }
  }
  std::vector<uint8_t> header = BuildDbfHeader(h);

  const bool write = !options.dryRun;
  const std::string tableTemp = path + ".packing";
  const std::string memoFinal =
      newKind == MemoKind::None ? std::string() : !oldMemo.empty() ? oldMemo : JoinPath(dir, base + MemoExtension(newKind));
  const std::string memoTemp = memoFinal.empty() ? std::string() : memoFinal + ".packing";
  const bool indexWritten = !indexPath.empty() && !tags.empty();
  const std::string indexTemp = indexWritten ? indexPath + ".packing" : std::string();
  const std::string extraTemp =
      options.extraFileName.empty() ? std::string() : JoinPath(dir, options.extraFileName) + ".packing";
  // Every temporary file is removed. It runs on each failure before the switch and on a refusal.
  auto removeTemps = [&] {
    RemoveFile(tableTemp);
    if (!memoTemp.empty()) RemoveFile(memoTemp);
    if (!indexTemp.empty()) RemoveFile(indexTemp);
    if (!extraTemp.empty()) RemoveFile(extraTemp);
    for (const KeptNtx& n : ntxs) RemoveFile(n.path + ".packing");
  };

  // There is one loss entry per new field, and entries with no loss are erased after the copy.
  result.losses.assign(layout.fields.size(), FieldLoss{});
  for (size_t i = 0; i < layout.fields.size(); ++i) result.losses[i].field = layout.fields[i].name;
  const uint32_t count = t.recordCount();
  result.records = count;
  try {
    std::unique_ptr<Appender> out;
    std::unique_ptr<MemoAppender> memo;
    if (write) {
      out = std::make_unique<Appender>(tableTemp, options.fileFaults);
      out->append(header.data(), header.size());
      if (newKind != MemoKind::None) memo = std::make_unique<MemoAppender>(newKind, memoTemp, options.fileFaults);
    }
    std::vector<uint8_t> rec;
    std::string text, content;
    for (uint32_t r = 1; r <= count; ++r) {
      StepEvery(options.progress, r - 1, count);
      const std::span<const uint8_t> old = t.recordBytes(r);
      BlankRecord(layout, rec);
      // A new record starts blank and takes the old deletion flag.
      rec[0] = old[0];
      for (size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldDescriptor& to = layout.fields[i];
        const std::span<uint8_t> dst(rec.data() + to.offset, to.width);
        const int s = plan.source[i];
        // A negative source means a new field, which is left blank.
        if (s < 0) continue;
        const FieldDescriptor& from = oldLayout.fields[static_cast<size_t>(s)];
        const bool textual = to.storage == Storage::Text || to.type == 'M';
        // A field unchanged in every respect, and not being recoded as text, is copied byte for
        // byte without conversion.
        if (!from.isMemo() && from.type == to.type && from.width == to.width && from.decimals == to.decimals &&
            from.storage == to.storage && !(plan.recode && textual)) {
          std::memcpy(dst.data(), old.data() + from.offset, to.width);
          continue;
        }
        SourceText(t, r, old, s, text);
        if (plan.recode && textual && (from.type == 'M' || !from.isMemo()))
          Tally(result.losses[i], plan.recode(text, r, static_cast<int>(i)), r);
        content.clear();
        // WriteConverted fills the field and, for a memo field, fills content, which the memo
        // appender then stores.
        Tally(result.losses[i], WriteConverted(text, to, dst, &content, codePage), r);
        if (to.isMemo() && memo) memo->write(content, dst, to.type != 'M');
      }
      if (out) out->append(rec.data(), rec.size());
    }
    if (out) {
      const uint8_t eof = kEndOfFile;
      out->append(&eof, 1);
      out->finish();
    }
    if (memo) memo->finish();
    result.losses.erase(std::remove_if(result.losses.begin(), result.losses.end(),
                                       [](const FieldLoss& l) { return l.total() == 0; }),
                        result.losses.end());
    // A dry run stops here. It has written no file, since out and memo were never made.
    if (!write) return;
    // Any loss refuses the change unless forced. The temporary files are removed and the originals
    // stay untouched.
    if (result.lossy() && !options.force) {
      removeTemps();
      result.refused = true;
      return;
    }
    if (indexWritten || !ntxs.empty()) {
      PlatformFile written;
      written.open(tableTemp, false, OpenLock::None);
      const uint8_t* data = written.data();
      const size_t recordLength = layout.recordLength, at = header.size();
      index::RecordSource records{
          count, [&](uint32_t recno) { return std::span<const uint8_t>(data + at + (recno - 1) * recordLength, recordLength); },
          &layout, codePage, t.dateFormat};
      if (indexWritten) index::WriteIndexFromRecords(records, tags, indexTemp, LowerExtension(indexPath) == ".nsx");
      for (const KeptNtx& n : ntxs)
        if (!n.dropped) index::WriteNtxFromRecords(records, n.tag, n.path, n.path + ".packing");
    }
    if (!extraTemp.empty()) {
      Appender extra(extraTemp, options.fileFaults);
      extra.append(options.extraFileContent.data(), options.extraFileContent.size());
      extra.finish();
    }
    // The progress check is the last point where cancelling before the switch throws. The
    // temporary files are then removed.
    if (options.progress) options.progress->check();
  } catch (...) {
    removeTemps();
    throw;
  }

  // Backups, then the switch.
  std::vector<std::string> files{path};
  if (!oldMemo.empty()) files.push_back(oldMemo);
  if (!indexPath.empty()) files.push_back(indexPath);
  const std::string extraOld = options.extraFileName.empty() ? std::string() : FindFileNoCase(dir, options.extraFileName);
  if (!extraOld.empty()) files.push_back(extraOld);
  for (const KeptNtx& n : ntxs) files.push_back(n.path);
  // Every file the switch may replace or remove is backed up before the switch begins.
  const std::vector<std::string> backups = BackupNames(path, files);
  try {
    MakeBackups(files, backups);
  } catch (...) {
    removeTemps();
    throw;
  }
  std::vector<std::string> targets;
  // The switch takes these names. A "-" prefix removes that file instead of replacing it. The
  // table comes last.
  if (!memoTemp.empty()) targets.push_back(FileBaseName(memoFinal));
  if (indexWritten) targets.push_back(FileBaseName(indexPath));
  if (!extraTemp.empty()) targets.push_back(options.extraFileName);
  // Files of the old table the new one has no use for (kept as backups) go
  // with the switch: a stop never leaves them beside the new table.
  const bool memoGoes = !oldMemo.empty() && newKind == MemoKind::None;
  if (memoGoes) targets.push_back("-" + FileBaseName(oldMemo));
  if (!indexPath.empty() && !indexWritten) targets.push_back("-" + FileBaseName(indexPath));
  for (const KeptNtx& n : ntxs)
    if (n.beside) targets.push_back((n.dropped ? "-" : "") + FileBaseName(n.path));
  targets.push_back(file);
  // Windows replaces no open file: the old table's handles go before the
  // switch (from the marker on, any writable open completes it).
  if (!kRenameOverOpenFile) t.close();
  try {
    SwitchInRewrite(path, targets, options.fileFaults, options.operation);
  } catch (...) {
    // The backups are removed only when no commit marker stands. Once the marker is written, the
    // switch will be completed, so the backups are kept.
    if (ReadPackCommitState(path) == PackCommitState::None)
      for (const std::string& b : backups) RemoveFile(b);
    throw;
  }
  // An .ntx of another folder follows the switch; a stop in between leaves
  // it stale (check says so, reindex mends it) beside its rebuilt form.
  for (const KeptNtx& n : ntxs) {
    if (n.beside) continue;
    if (n.dropped) RemoveFile(n.path);
    else RenameFile(n.path + ".packing", n.path, options.fileFaults);
  }
  for (const std::string& stale : leftStale) {
    // Stale marks are written over the switched table, one per index this program cannot rebuild.
    index::MarkStale(path, stale);
    result.notes.push_back(FileBaseName(stale) + " is left stale: this program cannot rebuild it");
  }
  result.backups = backups;
  if (memoGoes) result.notes.push_back(FileBaseName(oldMemo) + " is removed: the table has no memo field any more");
  result.applied = true;
}

}  // namespace xbase
