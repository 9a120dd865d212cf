// The code pages the window offers (to read a table in, to convert it to),
// with their Korean names, in the order they are listed.
#pragma once

#include <QString>

namespace ravolin::app {

struct CodePageName {
  int codePage;
  const char* name;  // UTF-8
};

inline constexpr CodePageName kCodePages[] = {
    {949, "한국어 (949)"},           {65001, "유니코드 (UTF-8)"},
    {1252, "서유럽어 (1252)"},       {1250, "중앙 유럽어 (1250)"},
    {1251, "키릴 자모 (1251)"},      {932, "일본어 (932)"},
    {936, "중국어 간체 (936)"},      {950, "중국어 번체 (950)"},
    {874, "태국어 (874)"},           {437, "미국 DOS (437)"},
    {850, "서유럽어 DOS (850)"},     {866, "키릴 자모 DOS (866)"},
};

// The Korean name of `codePage`, or its number when it is not listed.
inline QString CodePageText(int codePage) {
  for (const CodePageName& c : kCodePages)
    if (c.codePage == codePage) return QString::fromUtf8(c.name);
  return QString::number(codePage);
}

}  // namespace ravolin::app
