// memo TABLE RECNO FIELD [--text]: a memo's content in UTF-8 on standard
// output. With --text, RTF content (it starts with "{\rtf1\", any case) is
// rendered to plain text by the RTF reader (one line per paragraph, table
// cells separated by tabs), and other content is given as it is. Scripts
// that index or search memo text use it. --text on a binary field (B, G, P)
// is refused.
#include <charconv>
#include <string>

#include "cli/commands.h"
#include "cli/text_output.h"
#include "viewers/codecs/rtf_reader.h"

namespace cli {

namespace {

constexpr char kUsage[] = "memo TABLE RECNO FIELD [--text]";

int RunMemo(CommandArgs& args) {
  const bool asText = args.takeFlag("text");
  args.expectPositional(3, kUsage);
  xbase::Table t;
  OpenForReading(t, args.words[0], args.codePage);
  const std::string& recText = args.words[1];
  uint32_t recno = 0;
  auto r = std::from_chars(recText.data(), recText.data() + recText.size(), recno);
  if (r.ec != std::errc() || r.ptr != recText.data() + recText.size() || recno < 1 ||
      recno > t.recordCount())
    throw CliError("record " + recText + " is not in " + t.tableName + " (1-" +
                   std::to_string(t.recordCount()) + ")");
  const int index = t.fieldIndex(args.words[2]);
  if (index < 0) throw CliError(t.tableName + " has no field " + args.words[2]);
  if (!t.field(index).isMemo())
    throw CliError("field " + args.words[2] + " is not a memo field");
  // Binary content (pictures, OLE objects) has no text to give: refuse rather
  // than print its bytes as if they were characters.
  if (asText && t.field(index).type != 'M')
    throw CliError("field " + args.words[2] + " holds binary data, not text; use: blob " +
                   args.words[0] + " " + recText + " " + args.words[2]);

  const std::string bytes = t.memo(recno, index);
  Output output;
  if (asText && ravolin::rtf::LooksLikeRtf(bytes)) {
    output.buffer() = ravolin::rtf::RtfToPlainText(bytes, t.codePage());
  } else {
    Utf8Converter utf8(t.codePage());
    utf8.append(output.buffer(), bytes);
  }
  output.flush();
  return 0;
}

const CommandRegistrar kMemo{"memo", kUsage, RunMemo};

}  // namespace

}  // namespace cli
