// ConvertTable: the rewrite with every text recoded (table_convert.h).
#include "engine/rewrite/table_convert.h"

#include <memory>

#include "common/codepage.h"
#include "common/codepage_decoder.h"
#include "engine/base/error.h"
#include "engine/base/platform_file.h"
#include "engine/rewrite/table_rewrite.h"
#include "engine/table/dbf_header.h"
#include "engine/table/table.h"

namespace xbase {

namespace {

// Text from one code page to another; each character the target lacks
// becomes '?' and is handed to `missing` (its UTF-8 form).
class Recoder {
 public:
  Recoder(int from, int to)
      : decoder_(ravolin::CodePageDecoder::shared(from)), encoder_(ravolin::CodePageEncoder::shared(to)) {}

  // Converts the whole text in one pass when possible. Only when that fails, or the decoded text
  // holds U+FFFD, does it go character by character. Example: a character the target lacks becomes
  // '?' and its UTF-8 form goes to `missing`.
  template <class Missing>
  void recode(std::string& text, Missing&& missing) {
    const std::string_view utf8 = decoder_.convert(text, decoded_);
    size_t bad = 0;
    // U+FFFD stands for bytes that are no character of the old code page:
    // carried on, they would lose those bytes without a word.
    if (utf8.find("\xEF\xBF\xBD") == std::string_view::npos && encoder_.convertExact(utf8, out_, &bad)) {
      text = out_;
      return;
    }
    std::string result, piece;
    for (size_t i = 0; i < utf8.size();) {
      int32_t cp = 0;
      const size_t n = ravolin::ReadUtf8(reinterpret_cast<const unsigned char*>(utf8.data()) + i, utf8.size() - i, &cp);
      const std::string_view ch = utf8.substr(i, n);
      // U+FFFD always becomes '?' and is reported, even when the target could encode it.
      if (cp != 0xFFFD && encoder_.convertExact(ch, piece, &bad)) {
        result += piece;
      } else {
        result += '?';
        missing(std::string(ch));
      }
      i += n;
    }
    text = result;
  }

 private:
  const ravolin::CodePageDecoder& decoder_;
  const ravolin::CodePageEncoder& encoder_;
  // Scratch buffers kept between calls, so one Recoder carries state from call to call.
  std::string decoded_, out_;
};

// UTF-8 is written by name, any other page by number, e.g. 1252 gives "1252".
std::string CpgName(int codePage) {
  return codePage == ravolin::kUtf8CodePage ? "UTF-8" : std::to_string(codePage);
}

}  // namespace

ConvertResult ConvertTable(const std::string& path, int toCodePage, const ConvertOptions& options) {
  // The target page is checked before the table is opened.
  if (!ravolin::IsKnownCodePage(toCodePage))
    throw Error(ErrorKind::InvalidArgument, "code page " + std::to_string(toCodePage) + " is not one this system converts");
  Table t;
  SetTableFile(t, path);
  // A dry run only reads: it shares the table with a program that has it open.
  t.exclusive = !options.dryRun;
  t.readOnly = options.dryRun;
  t.fileFaults = options.fileFaults;
  t.indexFiles = options.indexFiles;
  if (options.fromCodePage) t.codePageOverride = options.fromCodePage;
  t.open();
  ConvertResult result;
  result.fromCodePage = t.codePage();
  result.toCodePage = toCodePage;
  // Every unconvertible character is counted, but only the first kMaxListed are listed. Field
  // names are recorded with record number 0.
  auto note = [&](uint32_t recno, const std::string& field, const std::string& ch) {
    if (result.unconvertible.size() < ConvertResult::kMaxListed) result.unconvertible.push_back({recno, field, ch});
    ++result.unconvertibleCount;
  };

  RewritePlan plan;
  Recoder names(result.fromCodePage, toCodePage);
  for (int i = 0; i < t.fieldCount(); ++i) {
    FieldDescriptor f = t.field(i);
    const std::string old = f.name;
    // The report uses the name before recoding, read in the old code page.
    names.recode(f.name, [&](const std::string& ch) { note(0, old, ch); });
    // A name too long in the target throws even with `force`: no cut of a name is attempted.
    if (f.name.size() > static_cast<size_t>(kFieldNameLimit))
      throw Error(ErrorKind::InvalidArgument, "the field name " + ravolin::ToUtf8(old, result.fromCodePage) + " takes " +
                                                  std::to_string(f.name.size()) + " bytes in code page " +
                                                  std::to_string(toCodePage) + ", more than a table stores");
    plan.fields.push_back(f);
    // Fields keep their order and shape; each new field reads its old field by the same index.
    plan.source.push_back(i);
  }
  const uint8_t ldid = ravolin::LanguageDriverForCodePage(toCodePage);
  plan.languageDriver = ldid;
  plan.codePage = toCodePage;
  auto values = std::make_shared<Recoder>(result.fromCodePage, toCodePage);
  // The lambda refers to `plan`, `result` and `note` by reference, so it is only valid during
  // RunRewrite in this call. The Recoder is held by shared_ptr so copies of the lambda share it.
  plan.recode = [&, values](std::string& text, uint32_t recno, int field) {
    bool lost = false;
    values->recode(text, [&](const std::string& ch) {
      note(recno, plan.fields[static_cast<size_t>(field)].name, ch);
      lost = true;
    });
    // Any character turned into '?' marks the whole value as NotConverted, which RunRewrite counts
    // as a loss.
    return lost ? ValueLoss::NotConverted : ValueLoss::None;
  };
  auto expressions = std::make_shared<Recoder>(result.fromCodePage, toCodePage);
  plan.recodeExpression = [expressions](const std::string& e) {
    std::string s = e;
    // Characters missing from an expression become '?' without any report.
    expressions->recode(s, [](const std::string&) {});
    return s;
  };

  RewriteOptions rewrite;
  // A field name the target cannot hold refuses the change: the values are
  // still read, to report them all.
  const bool namesLost = result.unconvertibleCount > 0 && !options.force;
  rewrite.dryRun = options.dryRun || namesLost;
  rewrite.force = options.force;
  rewrite.fileFaults = options.fileFaults;
  rewrite.progress = options.progress;
  rewrite.staleIndexOk = options.staleIndexOk;
  rewrite.operation = "convert";
  std::string dir, file;
  SplitPath(path, &dir, &file);
  const std::string cpg = FindFileNoCase(dir, StripExtension(file) + ".cpg");
  // A language-driver byte of 0 means the target has none, so a .cpg must name it. An existing
  // .cpg is rewritten under its own name and case.
  if (ldid == 0 || !cpg.empty()) {
    rewrite.extraFileName = cpg.empty() ? StripExtension(file) + ".cpg" : FileBaseName(cpg);
    rewrite.extraFileContent = CpgName(toCodePage);
  }
  RunRewrite(t, path, plan, rewrite, result.rewrite);
  // Refused is set only when the caller did not ask for a dry run; a requested dry run would
  // change nothing anyway.
  if (namesLost && !options.dryRun) result.rewrite.refused = true;
  // The .cpg note is added only when the new files are actually in place.
  if (result.rewrite.applied && !rewrite.extraFileName.empty())
    result.rewrite.notes.push_back(rewrite.extraFileName + " names code page " + CpgName(toCodePage));
  t.close();
  return result;
}

}  // namespace xbase
