#include "engine/sort_index.h"

#include <algorithm>
#include <cstring>

#include "engine/collation.h"
#include "engine/platform_file.h"

namespace xbase {

namespace {

// A double as an unsigned integer that sorts in numeric order.
uint64_t OrderedBits(double v) {
  if (v == 0) v = 0;  // -0 and 0 are one key
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return (bits >> 63) ? ~bits : (bits | (uint64_t(1) << 63));
}

void PutLe16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

std::string TrimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

void SetMemoReader(Expression& e, const Table& table) {
  const Table* t = &table;
  e.setMemoReader([t](uint32_t recno, int field, std::string& out) { out = t->memo(recno, field); });
}

}  // namespace

SortIndex::SortIndex(const Table& table, std::string file, Expression key, bool descending,
                     std::optional<Expression> condition)
    : file_(std::move(file)),
      key_(std::move(key)),
      condition_(std::move(condition)),
      descending_(descending),
      codePage_(table.codePage()),
      collation_(Collation::forCodePage(table.codePage())) {
  SetMemoReader(key_, table);
  if (condition_) SetMemoReader(*condition_, table);
  const uint32_t records = table.recordCount();
  keys_.assign(size_t(records) + 1, KeyRef{});
  member_.assign(size_t(records) + 1, 0);
  if (key_.type() == ValueType::Character) arena_.reserve(size_t(records) * 16);
  std::vector<Entry> entries;
  entries.reserve(records);
  for (uint32_t r = 1; r <= records; ++r) {
    makeKey(table, r);
    if (included(table, r)) {
      member_[r] = 1;
      entries.push_back({keys_[r].prefix, r, keys_[r].offset, keys_[r].length});
    }
  }
  keyed_ = records;
  // The keys stay for the life of the order: give back what the guess over-reserved.
  if (arena_.capacity() > arena_.size() + arena_.size() / 4) arena_.shrink_to_fit();
  if (key_.type() == ValueType::Character) SortCharacterEntries(entries);
  else SortEntries(entries, 0, entries.size());
  order_.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) order_[i] = entries[i].recno;
  writeFile();
}

SortIndex::~SortIndex() {
  try {
    flush();
  } catch (const Error&) {
    // The file is a copy of the order kept in memory; a file that cannot be
    // written now keeps the order it had, and the next Index builds anew.
  }
}

void SortIndex::flush() {
  if (!dirty_) return;
  writeFile();
  dirty_ = false;
}

// Sorts [begin, end) by prefix (reversed when descending), equal prefixes by
// record number.
void SortIndex::SortEntries(std::vector<Entry>& e, size_t begin, size_t end) const {
  const bool desc = descending_;
  std::sort(e.begin() + std::ptrdiff_t(begin), e.begin() + std::ptrdiff_t(end),
            [desc](const Entry& a, const Entry& b) {
              if (a.prefix != b.prefix) return desc ? a.prefix > b.prefix : a.prefix < b.prefix;
              return a.recno < b.recno;
            });
}

// Character keys are sorted eight key bytes at a time: sort by the current
// eight bytes, then load the next eight for each run of equal ones and sort
// the run again. Each entry's key is read once per level, sequentially,
// instead of once per comparison. A run whose eight bytes end in a zero pair
// (no character has weight 0) holds equal keys, ordered by record number.
void SortIndex::SortCharacterEntries(std::vector<Entry>& e) const {
  const bool desc = descending_;
  auto byPrefix = [desc](const Entry& a, const Entry& b) {
    return desc ? a.prefix > b.prefix : a.prefix < b.prefix;
  };
  std::sort(e.begin(), e.end(), byPrefix);
  struct Range {
    size_t begin, end;
    uint32_t depth;
  };
  std::vector<Range> stack{{0, e.size(), 0}};
  while (!stack.empty()) {
    Range r = stack.back();
    stack.pop_back();
    for (size_t i = r.begin; i < r.end;) {
      size_t j = i + 1;
      while (j < r.end && e[j].prefix == e[i].prefix) ++j;
      if (j - i > 1) {
        if ((e[i].prefix & 0xFFFF) == 0) {
          std::sort(e.begin() + std::ptrdiff_t(i), e.begin() + std::ptrdiff_t(j),
                    [](const Entry& a, const Entry& b) { return a.recno < b.recno; });
        } else {
          const uint32_t depth = r.depth + 8;
          const uint8_t* arena = arena_.data();
          for (size_t k = i; k < j; ++k) {
            Entry& x = e[k];
            uint64_t p = 0;
            if (depth + 8 <= x.length) {
              std::memcpy(&p, arena + x.offset + depth, 8);
              p = __builtin_bswap64(p);
            } else {
              for (uint32_t b = 0; b < 8; ++b)
                p = (p << 8) | (depth + b < x.length ? arena[x.offset + depth + b] : 0);
            }
            x.prefix = p;
          }
          std::sort(e.begin() + std::ptrdiff_t(i), e.begin() + std::ptrdiff_t(j), byPrefix);
          stack.push_back({i, j, depth});
        }
      }
      i = j;
    }
  }
}

void SortIndex::makeKey(const Table& table, uint32_t recno) {
  RecordRef ref{table.recordBytes(recno), recno};
  KeyRef& k = keys_[recno];
  k = KeyRef{};
  switch (key_.type()) {
    case ValueType::Character: {
      std::string_view text = key_.text(ref);
      keyLength_ = uint16_t(std::min<size_t>(std::max<size_t>(keyLength_, text.size()), 0xFFFF));
      size_t at = arena_.size();
      if (at + 2 * text.size() > 0xFFFFFFFFu)
        throw Error(ErrorKind::NotSupported, "the keys of " + file_ + " exceed 4 GB");
      arena_.resize(at + 2 * text.size());
      size_t len = collation_.makeKey(text, arena_.data() + at);
      arena_.resize(at + len);
      k.offset = uint32_t(at);
      k.length = uint32_t(len);
      uint64_t prefix = 0;
      for (size_t i = 0; i < 8; ++i) prefix = (prefix << 8) | (i < len ? arena_[at + i] : 0);
      k.prefix = prefix;
      break;
    }
    case ValueType::Numeric: k.prefix = OrderedBits(key_.number(ref)); keyLength_ = 8; break;
    case ValueType::Date: k.prefix = uint64_t(uint32_t(key_.date(ref))); keyLength_ = 8; break;
    case ValueType::Logical: k.prefix = key_.logical(ref) ? 1 : 0; keyLength_ = 1; break;
  }
}

bool SortIndex::included(const Table& table, uint32_t recno) {
  if (!condition_) return true;
  return condition_->logical(RecordRef{table.recordBytes(recno), recno});
}

bool SortIndex::before(uint32_t a, uint32_t b) const {
  const KeyRef& x = keys_[a];
  const KeyRef& y = keys_[b];
  int c = 0;
  if (x.prefix != y.prefix) {
    c = x.prefix < y.prefix ? -1 : 1;
  } else if (x.length > 8 && y.length > 8) {
    uint32_t n = std::min(x.length, y.length) - 8;
    c = std::memcmp(arena_.data() + x.offset + 8, arena_.data() + y.offset + 8, n);
    if (c == 0) c = x.length < y.length ? -1 : (x.length > y.length ? 1 : 0);
  }
  if (c != 0) return descending_ ? c > 0 : c < 0;
  return a < b;
}

void SortIndex::insert(uint32_t recno) {
  auto at = std::lower_bound(order_.begin(), order_.end(), recno,
                             [&](uint32_t a, uint32_t r) { return before(a, r); });
  order_.insert(at, recno);
  member_[recno] = 1;
}

void SortIndex::extendTo(const Table& table, uint32_t records) {
  if (records <= keyed_) return;
  keys_.resize(size_t(records) + 1);
  member_.resize(size_t(records) + 1, 0);
  // New records are keyed, sorted among themselves and merged in.
  size_t old = order_.size();
  for (uint32_t r = keyed_ + 1; r <= records; ++r) {
    makeKey(table, r);
    if (included(table, r)) {
      order_.push_back(r);
      member_[r] = 1;
    }
  }
  keyed_ = records;
  auto cmp = [&](uint32_t a, uint32_t b) { return before(a, b); };
  std::sort(order_.begin() + std::ptrdiff_t(old), order_.end(), cmp);
  std::inplace_merge(order_.begin(), order_.begin() + std::ptrdiff_t(old), order_.end(), cmp);
}

std::vector<uint32_t> SortIndex::recnos(const Table& table) {
  if (table.recordCount() > keyed_) {  // records appended by another program
    extendTo(table, table.recordCount());
    dirty_ = true;
  }
  return order_;
}

void SortIndex::recordWritten(const Table& table, uint32_t recno, bool /*appended*/) {
  if (recno == 0) {  // zap: no records left
    keys_.assign(1, KeyRef{});
    member_.assign(1, 0);
    arena_.clear();
    order_.clear();
    keyed_ = 0;
  } else if (recno <= keyed_) {
    if (member_[recno]) {
      // The old key still finds the record's place.
      auto at = std::lower_bound(order_.begin(), order_.end(), recno,
                                 [&](uint32_t a, uint32_t r) { return before(a, r); });
      if (at == order_.end() || *at != recno) at = std::find(order_.begin(), order_.end(), recno);
      if (at != order_.end()) order_.erase(at);
      member_[recno] = 0;
    }
    makeKey(table, recno);
    if (included(table, recno)) insert(recno);
  }
  extendTo(table, table.recordCount());
  dirty_ = true;
}

void SortIndex::writeFile() const {
  const std::string& expression = key_.text();
  const std::string condition = condition_ ? condition_->text() : std::string();
  const size_t k = std::min<size_t>(expression.size(), 0xFFFF);
  const size_t c = std::min<size_t>(condition.size(), 0xFFFF);
  std::vector<uint8_t> out(20 + k + c + 4 * order_.size());
  std::memcpy(out.data(), kSortIndexMagic, 4);
  PutLe16(out, 4, 1);
  PutLe16(out, 6, descending_ ? 1 : 0);
  const char types[] = {'C', 'N', 'D', 'L'};
  out[8] = uint8_t(types[int(key_.type())]);
  out[9] = 0;
  PutLe16(out, 10, keyLength_);
  PutLe32(out, 12, uint32_t(order_.size()));
  PutLe16(out, 16, uint16_t(k));
  PutLe16(out, 18, uint16_t(c));
  std::memcpy(out.data() + 20, expression.data(), k);
  if (c) std::memcpy(out.data() + 20 + k, condition.data(), c);
  size_t at = 20 + k + c;
  for (uint32_t r : order_) {
    PutLe32(out, at, r);
    at += 4;
  }
  // A new file beside the old one, renamed over it when complete: a stop
  // leaves the old order or the new one, never a torn file.
  const std::string part = file_ + ".new";
  try {
    PlatformFile f;
    f.create(part);
    f.write(0, out.data(), out.size());
    f.close();
    RenameFile(part, file_);
  } catch (...) {
    RemoveFile(part);
    throw;
  }
}

void Index(Table& table, const std::string& file, const std::string& keyExpression, int option,
           bool descending, const std::string& condition) {
  (void)option;  // 0, the standard index, is the only kind there is
  if (!table.active()) throw Error(ErrorKind::NotOpen, "the index needs an open table");
  if (file.empty()) throw Error(ErrorKind::InvalidArgument, "the index needs a file name");
  const std::string key = TrimBlanks(keyExpression);
  if (key.empty()) throw Error(ErrorKind::InvalidArgument, "the index needs a key expression");
  Expression keyExpr = Expression::compile(key, table.layout(), table.codePage());
  if (keyExpr.isMemoField())
    throw Error(ErrorKind::InvalidArgument, "a memo field cannot be the key of an index: " + key);
  std::optional<Expression> cond;
  const std::string condText = TrimBlanks(condition);
  if (!condText.empty()) {
    cond = Expression::compile(condText, table.layout(), table.codePage());
    if (cond->type() != ValueType::Logical)
      throw Error(ErrorKind::InvalidArgument,
                  std::string("the index condition gives a ") + ValueTypeName(cond->type()) +
                      " value, not a logical one");
  }
  // The order in force brings its file up to date first: it may be the
  // file the new index is about to write.
  if (table.order()) table.order()->flush();
  auto index = std::make_shared<SortIndex>(table, file, std::move(keyExpr), descending,
                                           std::move(cond));
  table.setOrder(std::move(index));
}

}  // namespace xbase
