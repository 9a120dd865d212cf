/*
 * Presents the open xbase table to the grid: rows are view positions mapped to record numbers
 * through recnoAt, columns are fields. The row count grows lazily, as reload reads kRowsAhead rows
 * and canFetchMore, fetchMore and viewGrew add more as the grid asks. A record being inserted
 * shows as one extra last row (newRow_) whose cells come from the table's edit buffer rather than
 * a record number; showNewRecord, dropNewRecord and newRecordPosted add, remove and settle it.
 * Edits reach setData, which checks the text against the field's storage in validateAndWrite and
 * posts it, reporting refusals through onError and reorderings through onViewReordered.
 */
#include "app/table_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QDate>
#include <QMetaObject>
#include <QRegularExpression>
#include <algorithm>
#include <exception>
#include <span>

#include "common/char_boundary.h"
#include "common/codepage.h"
#include "ui/error_text.h"

namespace ravolin::app {
namespace {

// The preview is cut on a character boundary, so it may hold a little less than this.
constexpr int kMemoPreviewBytes = 200;  // bytes of a memo the grid shows at most
// When the cache reaches this many entries it is cleared wholesale, not trimmed.
constexpr int kMemoCacheLimit = 4096;
// Rows a partial view is read on to when the model is re-read or the grid
// reaches its last row: a few screens, read on the window's thread.
constexpr uint32_t kRowsAhead = 256;

bool IsNumeric(xbase::Storage s) {
  using xbase::Storage;
  return s == Storage::Numeric || s == Storage::Integer || s == Storage::Currency ||
         s == Storage::Double;
}

// Unlike QString::trimmed, only trailing spaces go; leading spaces and other whitespace stay.
QString RightTrimmed(const QString& s) {
  int n = s.size();
  while (n > 0 && s.at(n - 1) == QLatin1Char(' ')) --n;
  return s.left(n);
}

}  // namespace

// Takes a 4-digit year, then either month and day with one separator ("." "-" or "/", the same
// both times through the backreference) or 4 packed digits, and returns YYYYMMDD. Example:
// "2011-1-5" gives "20110105" and "20111117" stays so; "2011.11-17" and "20111305" fail (mixed
// separators, invalid month). Blank text returns "" with ok true, so a date can be emptied.
std::string DateDigitsFromText(const QString& text, bool* ok) {
  *ok = true;
  const QString t = text.trimmed();
  if (t.isEmpty()) return {};
  static const QRegularExpression kForm(
      QStringLiteral("^(\\d{4})(?:([.\\-/])(\\d{1,2})\\2(\\d{1,2})|(\\d{2})(\\d{2}))$"));
  const auto m = kForm.match(t);
  if (m.hasMatch()) {
    const int y = m.captured(1).toInt();
    const int mo = (m.captured(3).isEmpty() ? m.captured(5) : m.captured(3)).toInt();
    const int d = (m.captured(4).isEmpty() ? m.captured(6) : m.captured(4)).toInt();
    if (QDate(y, mo, d).isValid())
      return QStringLiteral("%1%2%3")
          .arg(y, 4, 10, QLatin1Char('0'))
          .arg(mo, 2, 10, QLatin1Char('0'))
          .arg(d, 2, 10, QLatin1Char('0'))
          .toStdString();
  }
  *ok = false;
  return {};
}

TableModel::TableModel(xbase::Table& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

void TableModel::reload() {
  beginResetModel();
  memoCache_.clear();
  // A record being inserted keeps its row while the table still holds it.
  const bool keepNew = newRow_ >= 0 && table_.active() && table_.editing();
  newRow_ = -1;
  if (table_.active()) {
    // Capped at INT32_MAX - 1 so that adding the new-record row still fits in an int.
    rows_ = static_cast<int>(std::min<uint32_t>(table_.knownCount(kRowsAhead), INT32_MAX - 1));
    columns_ = table_.fieldCount();
    codePage_ = table_.codePage();
    // The kept new row goes after the known rows, as the last row.
    if (keepNew) newRow_ = rows_++;
  } else {
    rows_ = 0;
    columns_ = 0;
  }
  // The codec is rebuilt only when the code page changed.
  if (codec_.codePage() != codePage_) codec_ = ravolin::ui::TextCodec(codePage_);
  // A current row past the new count is dropped, so the indicator never points beyond the rows.
  if (currentRow_ >= rows_) currentRow_ = -1;
  endResetModel();
}

void TableModel::showNewRecord() {
  // Does nothing when the row is already shown or the table is not inserting.
  if (newRow_ >= 0 || !table_.active() || !table_.editing()) return;
  const std::span<const uint8_t> image = table_.getRecord();
  // Snapshot of the fresh buffer, which newRecordTouched compares against to tell whether anything
  // was typed.
  blankRecord_.assign(image.begin(), image.end());
  beginInsertRows({}, rows_, rows_);
  newRow_ = rows_++;
  endInsertRows();
}

void TableModel::dropNewRecord() {
  if (newRow_ < 0) return;
  beginRemoveRows({}, newRow_, newRow_);
  if (currentRow_ == newRow_) currentRow_ = -1;
  --rows_;
  newRow_ = -1;
  endRemoveRows();
}

void TableModel::newRecordPosted() {
  if (newRow_ < 0) return;
  const int row = newRow_;
  const uint32_t recno = table_.recNo();
  // Fast path: the table now counts exactly rows_ records and the posted record sits on the new
  // row, so only that row and its header are repainted. Example: rows_ 10 with the new row at 9;
  // after posting, count 10 and rowOf(recno) 9 keep the row. Otherwise the model is re-read.
  if (table_.count() == uint32_t(rows_) && recno != 0 && table_.rowOf(recno) == row) {
    newRow_ = -1;
    emit dataChanged(index(row, 0), index(row, std::max(0, columns_ - 1)));
    emit headerDataChanged(Qt::Vertical, row, row);
    return;
  }
  newRow_ = -1;
  reload();
}

bool TableModel::newRecordTouched() const {
  if (newRow_ < 0 || !table_.active() || !table_.editing()) return false;
  const std::span<const uint8_t> image = table_.getRecord();
  // The fixed record image is compared byte for byte; memo contents are then checked one field at
  // a time.
  if (!std::equal(image.begin(), image.end(), blankRecord_.begin(), blankRecord_.end()))
    return true;
  for (int f = 0; f < columns_; ++f)
    if (table_.field(f).isMemo() && !table_.memo(f).empty()) return true;
  return false;
}

void TableModel::viewGrew() {
  if (!table_.active()) return;
  // Capped at INT32_MAX - 2, leaving room for the new-record row.
  const int known = static_cast<int>(std::min<uint32_t>(table_.knownCount(), INT32_MAX - 2));
  const int shown = newRow_ >= 0 ? rows_ - 1 : rows_;
  if (known <= shown) return;
  // New rows are inserted before the new-record row, which moves to the end. Example: shown 256,
  // known 512, new row at 256: rows_ goes from 257 to 513 and newRow_ to 512.
  beginInsertRows({}, shown, known - 1);
  rows_ += known - shown;
  if (newRow_ >= 0) newRow_ = known;
  endInsertRows();
}

bool TableModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && table_.active() && !table_.viewComplete();
}

void TableModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid() || !table_.active()) return;
  const int shown = newRow_ >= 0 ? rows_ - 1 : rows_;
  // Asks the table to read on to kRowsAhead rows past those shown; viewGrew then adds whatever has
  // become known.
  table_.knownCount(uint32_t(shown) + kRowsAhead);
  viewGrew();
}

int TableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QString TableModel::decode(std::string_view bytes) const { return codec_.decode(bytes); }

std::string TableModel::encode(const QString& text) const { return codec_.encode(text); }

QString TableModel::fieldName(int column) const {
  if (!table_.active() || column < 0 || column >= columns_) return {};
  return decode(table_.field(column).name);
}

QString TableModel::memoFirstLine(uint32_t recno, int field) const {
  // Record number in the high bits and field in the low 16 bits; record 5, field 3 gives 0x50003.
  const quint64 key = (quint64(recno) << 16) | quint64(field);
  auto it = memoCache_.constFind(key);
  if (it != memoCache_.constEnd()) return *it;
  std::string text = table_.memo(recno, field);
  // Only the first line, up to CR or LF, is kept, and then at most kMemoPreviewBytes without
  // splitting a multibyte character.
  size_t end = text.find_first_of("\r\n");
  if (end == std::string::npos) end = text.size();
  QString line = decode(
      ravolin::CutAtCharBoundary(std::string_view(text).substr(0, end), size_t(kMemoPreviewBytes), codePage_));
  if (memoCache_.size() >= kMemoCacheLimit) memoCache_.clear();
  memoCache_.insert(key, line);
  return line;
}

QString TableModel::newRecordText(int field) const {
  // Values come from the edit buffer, so outside editing the row shows blanks.
  if (!table_.editing()) return {};
  const xbase::FieldDescriptor& fd = table_.field(field);
  if (fd.isMemo()) {
    const std::string text = table_.memo(field);
    if (text.empty()) return {};
    // Memo fields other than type 'M' show a placeholder rather than their bytes.
    if (fd.type != 'M') return QStringLiteral("(BLOB)");
    return decode(std::string_view(text).substr(0, text.find_first_of("\r\n")));
  }
  return RightTrimmed(decode(table_.asString(field)));
}

QString TableModel::displayText(uint32_t recno, int field) const {
  const xbase::FieldDescriptor& fd = table_.field(field);
  if (fd.isMemo()) {
    // Type 'M' memos go through the cache; other memo types only report whether they hold
    // anything.
    if (fd.type == 'M') return memoFirstLine(recno, field);
    return table_.memoIsEmpty(recno, field) ? QString() : QStringLiteral("(BLOB)");
  }
  const std::string s = table_.asString(recno, field);
  return RightTrimmed(decode(s));
}

QString TableModel::copyText(int row, int column) const {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_ || !table_.active()) return {};
  // For a type 'M' memo the copy is the whole text up to kCopiedMemoChars, not the first-line
  // preview the cell shows.
  if (row == newRow_) return newRecordText(column);
  const uint32_t recno = table_.recnoAt(uint32_t(row));
  const xbase::FieldDescriptor& fd = table_.field(column);
  if (fd.isMemo() && fd.type == 'M') {
    try {
      return decode(table_.memo(recno, column)).left(kCopiedMemoChars);
    } catch (const std::exception&) {
      return QStringLiteral("(?)");
    }
  }
  return data(index(row, column), Qt::DisplayRole).toString();
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_ ||
      !table_.active())
    return {};
  const int field = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      try {
        if (index.row() == newRow_) return newRecordText(field);
        return displayText(table_.recnoAt(uint32_t(index.row())), field);
      } catch (const std::exception&) {
        // A damaged memo block must not take the grid down; the cell says so.
        return QStringLiteral("(?)");
      }
    case Qt::ForegroundRole:
    case Qt::FontRole: {
      // Deleted records, when shown, are greyed and struck through.
      if (table_.hideDeleted || index.row() == newRow_ ||
          !table_.isDeleted(table_.recnoAt(uint32_t(index.row()))))
        return {};
      if (role == Qt::ForegroundRole) return QColor(150, 150, 150);
      QFont font;
      font.setStrikeOut(true);
      return font;
    }
    case Qt::TextAlignmentRole:
      // Numeric storage types are right-aligned, everything else left-aligned, both vertically
      // centred.
      if (IsNumeric(table_.field(field).storage))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal) {
    if (role == Qt::DisplayRole) return fieldName(section);
    return {};
  }
  // The indicator column: a triangle on the current record, an I-beam while
  // it is being edited.
  if (role == Qt::DisplayRole && section == currentRow_)
    return table_.active() && table_.editing() ? QStringLiteral("I") : QStringLiteral("▶");
  if (role == Qt::DisplayRole) return QString();
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
  return {};
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  // Cells are editable only while editing_ is on; memo fields never are.
  if (editing_ && table_.active() && index.column() < columns_ &&
      !table_.field(index.column()).isMemo())
    f |= Qt::ItemIsEditable;
  return f;
}

void TableModel::setCurrentRow(int row) {
  if (row == currentRow_) return;
  const int old = currentRow_;
  currentRow_ = row;
  // Only the two affected header sections are repainted, not the whole header.
  if (old >= 0 && old < rows_) emit headerDataChanged(Qt::Vertical, old, old);
  if (row >= 0 && row < rows_) emit headerDataChanged(Qt::Vertical, row, row);
}

// Checks `text` for field `field` and writes it to the record of `row`.
// Returns the refusal message, or "" when the value was posted.
QString TableModel::validateAndWrite(int row, int field, const QString& text) {
  const xbase::FieldDescriptor& fd = table_.field(field);
  const QString name = QString::fromLatin1(fd.name);
  using xbase::Storage;
  std::string bytes;
  bool number = false;
  double value = 0;
  switch (fd.storage) {
    case Storage::Text:
    case Storage::VarText:
      bytes = encode(text);
      // The limit is in encoded bytes: with width 10, text that encodes to 12 bytes is refused
      // even if it is fewer characters.
      if (bytes.size() > fd.width)
        return QStringLiteral("%1 필드에는 %2바이트까지만 입력할 수 있습니다. (입력한 내용: %3바이트)")
            .arg(name)
            .arg(fd.width)
            .arg(bytes.size());
      break;
    case Storage::Numeric:
    case Storage::Integer:
    case Storage::Currency:
    case Storage::Double: {
      const QString t = text.trimmed();
      // Blank text leaves number false and bytes empty, so setField writes an empty value.
      if (!t.isEmpty()) {
        bool ok = false;
        value = t.toDouble(&ok);
        if (!ok) return QStringLiteral("%1 필드에는 숫자만 입력할 수 있습니다.").arg(name);
        number = true;
      }
      break;
    }
    case Storage::Date: {
      bool ok = false;
      bytes = DateDigitsFromText(text, &ok);
      if (!ok)
        return QStringLiteral("%1 필드에 입력한 날짜가 올바르지 않습니다. (예: 2011.11.17)")
            .arg(name);
      break;
    }
    case Storage::Logical: {
      const QString t = text.trimmed().toUpper();
      // Example: "t" gives 'T', blank gives ' ', and "yes" gives '?', which is refused.
      const char letter = t.size() == 1 ? char(t.at(0).toLatin1()) : (t.isEmpty() ? ' ' : '?');
      if (letter == ' ' || letter == 'T' || letter == 'Y' || letter == 'F' || letter == 'N') {
        bytes.assign(1, letter);
      } else {
        return QStringLiteral("%1 필드에는 T 또는 F만 입력할 수 있습니다.").arg(name);
      }
      break;
    }
    default:
      return QStringLiteral("%1 필드는 표에서 고칠 수 없습니다.").arg(name);
  }

  // Writes only the insert buffer; the record is stored when the insert is posted.
  if (row == newRow_) {
    // The record being inserted: its buffer only, written when posted.
    try {
      if (number)
        table_.setNumber(field, value);
      else
        table_.setField(field, bytes);
    } catch (const std::exception& e) {
      return ravolin::ui::UserErrorText(e);
    }
    return {};
  }
  const uint32_t recno = table_.recnoAt(uint32_t(row));
  try {
    // Moving to another record posts any pending edit there first.
    if (table_.recNo() != recno) {
      if (table_.editing()) table_.post();
      table_.go(recno);
    }
    if (!table_.editing()) table_.edit();
    if (number)
      table_.setNumber(field, value);
    else
      table_.setField(field, bytes);
    table_.post();
  } catch (const std::exception& e) {
    // A failing cancel is swallowed so that the write's error is the one reported.
    try {
      if (table_.editing()) table_.cancel();
    } catch (const std::exception&) {
    }
    return ravolin::ui::UserErrorText(e);
  }
  return {};
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
    return false;
  // Leave the record as it is when the text did not change.
  if (data(index, Qt::EditRole).toString() == value.toString()) return false;
  const QString refusal = validateAndWrite(index.row(), index.column(), value.toString());
  if (!refusal.isEmpty()) {
    if (onError) onError(refusal);
    return false;
  }
  // Any written value may change what the memo previews show, so the cache is emptied.
  memoCache_.clear();
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columns_ - 1));
  if (index.row() == newRow_) return true;
  // An edit under a sort order may move the record to another row.
  const uint32_t recno = table_.recNo();
  // Queued, so the reordering runs after setData has returned and the view has finished its edit.
  if (recno != 0 && table_.rowOf(recno) != index.row() && onViewReordered)
    QMetaObject::invokeMethod(this, [this] { onViewReordered(); }, Qt::QueuedConnection);
  return true;
}

}  // namespace ravolin::app
