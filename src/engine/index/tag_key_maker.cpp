// TagKeyMaker: compiles a tag's expressions and encodes keys (tag_key_maker.h).
#include "engine/index/tag_key_maker.h"

#include "engine/base/error.h"
#include "engine/index/key_encoding.h"

namespace xbase::index {

namespace {

// Wraps a compile or type failure as NotSupported, naming the tag, which expression (`what`), its
// text and the underlying reason; ListTagOrders shows this message as the reason a tag is
// unusable.
Error TagError(const TagDefinition& tag, const std::string& what, const std::string& text,
               const std::string& reason) {
  return Error(ErrorKind::NotSupported,
               "Index tag " + tag.name + ": the " + what + " \"" + text +
                   "\" cannot be evaluated (" + reason +
                   "), so the index cannot be kept up to date and the table cannot be changed.");
}

}  // namespace

// Maps each of the four value types to its key type; the final return only covers a value outside
// the enum.
KeyType KeyTypeOf(ValueType type) {
  switch (type) {
    case ValueType::Character: return KeyType::Character;
    case ValueType::Numeric: return KeyType::Numeric;
    case ValueType::Date: return KeyType::Date;
    case ValueType::Logical: return KeyType::Logical;
  }
  return KeyType::Character;
}

// The lambda copies `layout` and `codePage`, so the resolver stays usable after the caller's
// layout is gone; a key expression that fails to compile resolves to Character instead of
// throwing.
std::function<KeyType(const TagDefinition&)> MakeKeyTypeResolver(const RecordLayout& layout,
                                                                 int codePage) {
  return [layout, codePage](const TagDefinition& tag) {
    try {
      return KeyTypeOf(Expression::compile(tag.keyExpression, layout, codePage).type());
    } catch (const Error&) {
      return KeyType::Character;
    }
  };
}

TagKeyMaker::TagKeyMaker(const TagDefinition& tag, const RecordLayout& layout, int codePage,
                         DateFormat dateFormat)
    : tag_(tag), key_([&] {
        try {
          return Expression::compile(tag.keyExpression, layout, codePage, dateFormat);
        } catch (const Error& e) {
          throw TagError(tag, "key expression", tag.keyExpression, e.what());
        }
      }()) {
  if (KeyTypeOf(key_.type()) != tag_.keyType) {
    throw TagError(tag, "key expression", tag.keyExpression,
                   std::string("its value is ") + ValueTypeName(key_.type()) +
                       " but the tag holds " + KeyTypeName(tag_.keyType) + " keys");
  }
  // Only character keys and text-stored numeric keys take their length from the tag; logical keys
  // must be 1 byte and every other case 8. For example, a binary numeric tag with keyLength 8
  // passes, while a logical tag with keyLength 8 throws; the `<= 0` test catches a character tag
  // of length 0.
  int expected = tag_.keyType == KeyType::Character ? tag_.keyLength
                 : tag_.keyType == KeyType::Logical ? 1
                 : tag_.keyType == KeyType::Numeric && tag_.textKeys ? tag_.keyLength
                                                    : 8;
  if (tag_.keyLength != expected || tag_.keyLength <= 0) {
    throw TagError(tag, "key expression", tag.keyExpression,
                   "the tag's key length " + std::to_string(tag_.keyLength) +
                       " does not fit its key type");
  }
  // An empty FOR text means no condition, so for_ stays empty and included() accepts every record.
  if (!tag.forExpression.empty()) {
    try {
      for_.emplace(Expression::compile(tag.forExpression, layout, codePage, dateFormat));
    } catch (const Error& e) {
      throw TagError(tag, "FOR condition", tag.forExpression, e.what());
    }
    if (for_->type() != ValueType::Logical) {
      throw TagError(tag, "FOR condition", tag.forExpression, "it is not a logical value");
    }
  }
}

// The reader is copied into the FOR expression before being moved into the key, since moving first
// would leave that copy empty.
void TagKeyMaker::setMemoReader(Expression::MemoReader reader) {
  if (for_) for_->setMemoReader(reader);
  key_.setMemoReader(std::move(reader));
}

bool TagKeyMaker::included(const RecordRef& record) const {
  return !for_ || for_->logical(record);
}

std::string TagKeyMaker::key(const RecordRef& record) const {
  std::string out;
  key(record, out);
  return out;
}

// Character keys are encoded straight into `out`, keeping its storage, while the other types
// assign a freshly encoded string. Text-stored numbers use the tag's width and decimals; binary
// numbers ignore both.
void TagKeyMaker::key(const RecordRef& record, std::string& out) const {
  switch (tag_.keyType) {
    case KeyType::Character: EncodeCharacterKey(key_.text(record), tag_.keyLength, out); return;
    case KeyType::Numeric:
      out = tag_.textKeys ? EncodeTextNumberKey(key_.number(record), tag_.keyLength, tag_.keyDecimals)
                          : EncodeNumberKey(key_.number(record));
      return;
    case KeyType::Date:
      out = tag_.textKeys ? EncodeTextDateKey(key_.date(record)) : EncodeDateKey(key_.date(record));
      return;
    case KeyType::Logical: out = EncodeLogicalKey(key_.logical(record)); return;
  }
  out.clear();
}

}  // namespace xbase::index
