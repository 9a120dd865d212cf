// Reading a 1 MB RTF memo: into the document model (with formats) and into
// plain text, each as a ratio to a byte scan of the same bytes (counting the
// backslashes) measured in the same run. The document is what memo RTF looks
// like: a font and colour table, paragraphs of Korean text as \'hh escapes
// and raw bytes, ASCII text, bold and coloured runs, \uN characters, a table
// now and then.
//
//   bench_rtf [MEGABYTES]   (default 1)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "viewers/codecs/rtf_reader.h"

namespace {

std::string MakeRtf(size_t targetBytes) {
  std::string s =
      "{\\rtf1\\ansi\\ansicpg949\\deff0{\\fonttbl{\\f0\\fnil\\fcharset129 \\'b1\\'bc\\'b8\\'b2;}"
      "{\\f1\\fswiss\\fcharset0 Arial;}}{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
      "{\\*\\generator Bench 1.0;}\\viewkind4\\uc1\\pard\\lang1042\\f0\\fs20 ";
  unsigned n = 0;
  while (s.size() < targetBytes) {
    ++n;
    s += "\\'c7\\'d1\\'b1\\'db \\'b9\\'ae\\'c0\\'e5 ";  // 한글 문장
    s += "\xB0\xA1\xB3\xAA\xB4\xD9 ";                       // 가나다 (raw bytes)
    s += "plain ASCII words in the memo, number " + std::to_string(n) + ". ";
    s += "{\\b\\cf1 bold red}{\\i\\f1 italic Arial} \\u44032?\\u54620? ";
    if (n % 4 == 0) s += "\\tab tabbed\\line next line ";
    s += "\\par\r\n";
    if (n % 50 == 0)
      s += "\\trowd\\cellx1440\\cellx2880\\intbl \\'c0\\'cc\\'b8\\'a7\\cell 1234\\cell\\row\\pard ";
  }
  s += "}";
  return s;
}

template <typename F>
double BestSeconds(int rounds, F&& f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const double mb = argc > 1 ? std::atof(argv[1]) : 1.0;
  const std::string rtf = MakeRtf(static_cast<size_t>(mb * 1024 * 1024));
  const double megabytes = rtf.size() / (1024.0 * 1024.0);
  volatile size_t sink = 0;

  const double scan = BestSeconds(20, [&] { sink = sink + std::count(rtf.begin(), rtf.end(), '\\'); });
  const double doc = BestSeconds(10, [&] { sink = sink + ravolin::rtf::ReadRtf(rtf).blocks.size(); });
  const double plain = BestSeconds(10, [&] { sink = sink + ravolin::rtf::RtfToPlainText(rtf).size(); });

  std::printf("input: %.2f MB of RTF\n", megabytes);
  std::printf("%-24s %10.3f ms %10.1f MB/s   ratio %6.1f\n", "byte scan (reference)", scan * 1e3,
              megabytes / scan, 1.0);
  std::printf("%-24s %10.3f ms %10.1f MB/s   ratio %6.1f\n", "RTF -> document", doc * 1e3,
              megabytes / doc, doc / scan);
  std::printf("%-24s %10.3f ms %10.1f MB/s   ratio %6.1f\n", "RTF -> plain text", plain * 1e3,
              megabytes / plain, plain / scan);
  return 0;
}
