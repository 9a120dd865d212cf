// xbase::Table's writes: edit, append, the set* calls, post, delete, recall
// and zap. The bytes go to the file through TableFile, in the order that
// table_file.h documents; memo contents go first, to fresh blocks.
#include <algorithm>
#include <vector>

#include "engine/table/memo_file.h"
#include "engine/base/platform_file.h"
#include "engine/table/open_structural_index.h"
#include "engine/table/table.h"
#include "engine/table/table_impl.h"

namespace xbase {

#define NOTIFY() \
  do {           \
    if (afterScroll) afterScroll(); \
  } while (0)

void Table::edit() {
  if (!active()) ThrowNotOpen();
  d_->file.requireWritable();
  if (d_->editor.active()) {
    // An edit belongs to its record: editing another one first needs a post
    // or a cancel, or the pending change would land on the wrong record.
    if (d_->editShown()) return;
    throw Error(ErrorKind::InvalidArgument, tableName + " has a change of record " +
                                                std::to_string(d_->editRecno) +
                                                " pending; post or cancel it before editing another record");
  }
  if (d_->cursorRecno == 0) throw Error(ErrorKind::InvalidArgument, tableName + " has no current record to edit");
  d_->editor.startEdit(recordBytes(d_->cursorRecno));
  d_->editRecno = d_->cursorRecno;
}

void Table::append() {
  if (!active()) ThrowNotOpen();
  d_->file.requireWritable();
  d_->editor.startAppend(d_->file.layout());
  d_->editRecno = 0;
}

bool Table::editing() const { return active() && d_->editor.active(); }

void Table::setField(int fieldIndex, std::string_view bytes) {
  if (!editing()) throw Error(ErrorKind::InvalidArgument, "setField needs edit() or append() first");
  field(fieldIndex);
  d_->editor.setField(d_->file.layout(), fieldIndex, bytes);
}

void Table::setNumber(int fieldIndex, double value) {
  if (!editing()) throw Error(ErrorKind::InvalidArgument, "setNumber needs edit() or append() first");
  field(fieldIndex);
  d_->editor.setNumber(d_->file.layout(), fieldIndex, value);
}

void Table::setMemo(int fieldIndex, std::string_view bytes) {
  if (!editing()) throw Error(ErrorKind::InvalidArgument, "setMemo needs edit() or append() first");
  const FieldDescriptor& fd = field(fieldIndex);
  if (!fd.isMemo()) throw Error(ErrorKind::InvalidArgument, "field " + fd.name + " is not a memo field");
  d_->editor.setMemo(fieldIndex, bytes);
}

void Table::syncFiles() {
  if (!active()) return;
  d_->file.sync();
  if (d_->listener) d_->listener->sync();
  if (d_->intent.isOpen()) d_->intent.sync();
}

void Table::post() {
  if (!editing()) return;
  Impl& d = *d_;
  const RecordLayout& layout = d.file.layout();
  const bool appending = d.editor.change() == RecordEditor::Change::Append;
  d.file.requireWritable();
  if (!appending && d.editRecno == 0)
    throw Error(ErrorKind::InvalidArgument, tableName + " has no current record to post");
  if (d.listener) d.listener->checkWritable();

  // Memo contents first, each to fresh blocks at the end of the memo file:
  // the record never points at bytes not yet written, and the blocks its
  // old pointer named (which another record may share) are never touched.
  for (const auto& [index, content] : d.editor.pendingMemos()) {
    const FieldDescriptor& fd = layout.fields[static_cast<size_t>(index)];
    std::vector<uint8_t> pointer(fd.width, 0);
    if (d.file.memo()) {
      d.file.memo()->write(content, pointer, fd.type != 'M', !exclusive);
    } else if (!content.empty()) {
      throw Error(ErrorKind::NotSupported, tableName + " has no memo file");
    } else {
      std::fill(pointer.begin(), pointer.end(), fd.width == 4 ? 0 : ' ');
    }
    d.editor.setMemoPointer(layout, index, pointer);
  }

  // An edit goes to the record it was started on, wherever the cursor is now.
  uint32_t recno = d.editRecno;
  if (appending) {
    d.grow(Impl::kWhole, Impl::kWhole);  // a partial view is whole before it grows at its end
    const uint32_t before = d.records();
    WriteOperation op(*this, d, d.listener);
    const std::vector<uint8_t>& record = d.editor.buffer();
    recno = d.file.append(record, op.append(record));
    if (!d.order) d.view.appended(recno, before);
  } else {
    std::vector<uint8_t> before, after;
    if (d.order) d.order->recordChanging(*this, recno);
    WriteOperation op(*this, d, d.listener);
    d.file.update(
        recno, d.editor.mask(),
        [&](std::span<const uint8_t> current, std::vector<uint8_t>& out) { d.editor.merge(current, out); }, before,
        after, op.update(before, after));
  }
  d.editor.clear();
  d.editRecno = 0;

  uint32_t placedRow = TableView::kNoRow;
  if (d.order) {
    d.order->recordWritten(*this, recno, appending);
    size_t at = 0;
    const bool whole = d.view.built() && !d.view.partial();
    const std::vector<uint32_t>* list = whole ? d.order->placeOf(recno, at) : nullptr;
    if (list) {
      // The order moved (or added) one record: in the view it goes after the
      // nearest record before it in the order that the view shows. The view
      // is the order less the records it hides, so a record's row is near
      // its place in the order; a long run of hidden records before the
      // new place is left to the rebuild below.
      const size_t hidden = list->size() + 1 - std::min(list->size() + 1, d.view.rows().size());
      uint32_t after = TableView::kNoRow;
      int looks = 0;
      while (at > 0 && after == TableView::kNoRow && ++looks <= 64) {
        --at;
        after = d.view.findNear((*list)[at], at, hidden, d.records());
      }
      if (after != TableView::kNoRow || at == 0) {
        const uint32_t from = d.cursorRecno == recno && !appending ? d.cursorRow : TableView::kNoRow;
        placedRow = d.view.placeAfter(recno, after, from, d.records());
      } else {
        list = nullptr;
      }
    }
    if (!list && d.view.built()) {
      // The order may have moved the record; the view keeps its members.
      std::vector<bool> keep(d.records() + 1, false);
      if (d.view.identity())
        std::fill(keep.begin() + 1, keep.end(), true);
      else
        for (uint32_t r : d.view.rows()) keep[r] = true;
      keep[recno] = true;
      // A record the order took in because of this write (not the user's
      // edit) shows when the view's rules would show it: a live record the
      // filter in force lets through.
      for (uint32_t r : d.order->othersEntered()) {
        if (r < 1 || r > d.records()) continue;
        const std::span<const uint8_t> rec = recordBytes(r);
        keep[r] = rec[0] != kDeleted && (!d.filter || d.filter(r, rec));
      }
      std::vector<uint32_t> rows;
      rows.reserve(d.view.rows().size() + 1);
      for (uint32_t r : d.order->recnos(*this))
        if (r >= 1 && r <= d.records() && keep[r]) rows.push_back(r);
      d.view.assign(std::move(rows));
    }
  }
  if (!appending && d.cursorRecno != recno && d.cursorRecno != 0) {
    // The cursor moved off the edited record before the post: it stays on its
    // own record, whose row an order may have shifted.
    const int64_t row = rowOf(d.cursorRecno);
    if (row >= 0) d.cursorRow = static_cast<uint32_t>(row);
    return;
  }
  int64_t row = placedRow != TableView::kNoRow ? int64_t{placedRow} : rowOf(recno);
  if (row >= 0) {
    d.cursorRecno = recno;
    d.cursorRow = static_cast<uint32_t>(row);
    d.eof = d.bof = false;
  }
  if (appending) NOTIFY();
}

void Table::cancel() {
  if (!active()) return;
  d_->editor.clear();
  d_->editRecno = 0;
}

void Table::deleteRecord() {
  if (!active()) ThrowNotOpen();
  d_->file.requireWritable();
  if (editing()) cancel();
  Impl& d = *d_;
  const uint32_t recno = d.cursorRecno;
  if (recno == 0) throw Error(ErrorKind::InvalidArgument, tableName + " has no current record to delete");
  d.ensureView(*this, hideDeleted);
  if (d.listener) d.listener->checkWritable();
  if (d.order) d.order->recordChanging(*this, recno);
  {
    WriteOperation op(*this, d, d.listener);
    d.file.writeDeletionFlag(recno, kDeleted);
  }
  if (d.order) d.order->recordWritten(*this, recno, false);
  if (!hideDeleted) return;
  d.view.remove(recno, d.records());
  d.grow(d.cursorRow + 1, 0);  // a partial view may know no row after it yet
  const uint32_t n = d.view.count(d.records());
  if (n == 0) {
    d.cursorRecno = 0;
    d.cursorRow = 0;
    d.eof = d.bof = true;
  } else {
    if (d.cursorRow >= n) d.cursorRow = n - 1;
    d.cursorRecno = d.view.recnoAt(d.cursorRow);
    d.eof = d.bof = false;
  }
  NOTIFY();
}

void Table::recallRecord() {
  if (!active()) ThrowNotOpen();
  d_->file.requireWritable();
  if (d_->cursorRecno == 0) throw Error(ErrorKind::InvalidArgument, tableName + " has no current record");
  if (d_->listener) d_->listener->checkWritable();
  if (d_->order) d_->order->recordChanging(*this, d_->cursorRecno);
  {
    WriteOperation op(*this, *d_, d_->listener);
    d_->file.writeDeletionFlag(d_->cursorRecno, kLive);
  }
  if (d_->order) d_->order->recordWritten(*this, d_->cursorRecno, false);
}

void Table::zap() {
  if (!active()) ThrowNotOpen();
  if (!exclusive)
    throw Error(ErrorKind::Locked, "removing every record of " + tableName + " needs the table opened exclusively");
  d_->file.requireWritable();
  cancel();
  Impl& d = *d_;
  // The structural index keeps its file and every tag definition and loses
  // its keys; when the caller took the listener away, one is opened for the
  // zap alone, so the index never names records that are gone.
  std::shared_ptr<RecordWriteListener> keeper = d.listener;
  if (!keeper) keeper = OpenStructuralIndex(*this, d.file.indexPath());
  if (keeper) keeper->checkWritable();
  {
    WriteOperation op(*this, d, keeper);
    d.file.zap(op.zap());
  }
  if (!keeper) d.file.clearIndexFlag();
  if (d.order) d.order->recordWritten(*this, 0, false);
  d.view.invalidate();
  d.cursorRecno = 0;
  d.cursorRow = 0;
  d.eof = d.bof = true;
  NOTIFY();
}

}  // namespace xbase
