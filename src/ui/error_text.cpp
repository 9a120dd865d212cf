/*
 * Turns engine and other exception messages into Korean text for message boxes. Three tables pair
 * an English regular expression with a Korean template whose %n markers take the captures, and
 * Rewrite applies the first entry that matches the whole message. KoreanEngineMessage tries the
 * field checks, then the general messages, then the value reasons with and without a "field NAME:
 * " prefix. Failing all of these, it puts a headline chosen by the error kind above the original
 * text.
 */
#include "ui/error_text.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace ravolin::ui {
namespace {

struct Pattern {
  const char* english;  // a regular expression over the whole message
  const char* korean;   // %1, %2, ... take the expression's captures
};

// The reasons a field value is refused ("field NAME: <reason>"); also met
// without the field's name.
constexpr std::array kValueReasons{
    Pattern{R"('(.*)' is not a number)", "'%1'은(는) 숫자가 아닙니다."},
    Pattern{R"('(.*)' is not a date \(yyyymmdd\))", "'%1'은(는) 날짜(yyyymmdd)가 아닙니다."},
    Pattern{R"('(.*)' is not a date-time)", "'%1'은(는) 날짜와 시각이 아닙니다."},
    Pattern{R"('(.*)' is not a logical value)", "'%1'은(는) 논리값(T/F)이 아닙니다."},
    Pattern{R"((\d+) bytes do not fit in width (\d+))", "%1바이트는 폭 %2에 들어가지 않습니다."},
    Pattern{R"((.+) does not fit in width (\d+))", "%1은(는) 폭 %2에 들어가지 않습니다."},
    Pattern{R"(out of the integer range)", "정수 범위를 벗어났습니다."},
    Pattern{R"(out of the currency range)", "화폐 범위를 벗어났습니다."},
    Pattern{R"(not a finite number)", "유한한 숫자가 아닙니다."},
    Pattern{R"(not a numeric field)", "숫자 필드가 아닙니다."},
};

// Order matters because the first whole match wins. The two exclusive-open entries come before the
// general "cannot open X: reason" entry, which would also match them.
constexpr std::array kMessages{
    Pattern{R"(Table is not open|no table is open)", "테이블이 열려 있지 않습니다."},
    Pattern{R"(the index needs an open table)", "인덱스를 만들려면 테이블이 열려 있어야 합니다."},
    Pattern{R"(a memo field cannot be the key of an index: (.+))",
            "메모 필드는 인덱스의 키가 될 수 없습니다: %1"},
    Pattern{R"(cannot open (.+) exclusively: another program has it open)",
            "다른 프로그램이 사용 중이어서 파일을 단독사용으로 열 수 없습니다.\n%1"},
    Pattern{R"(cannot open (.+): another program has it open exclusively)",
            "다른 프로그램이 단독사용 중이어서 파일을 열 수 없습니다.\n%1"},
    Pattern{R"(removing every record of (.+) needs the table opened exclusively)",
            "모든 레코드를 지우려면 테이블을 단독사용으로 열어야 합니다: %1"},
    Pattern{R"((.+) has no current record(?: to \w+)?)", "현재 레코드가 없습니다: %1"},
    Pattern{R"(record (\d+) of (.+) is not in the view)", "%1번 레코드는 %2의 현재 보기에 없습니다."},
    Pattern{R"((.+) has no memo file)", "메모 파일이 없습니다: %1"},
    Pattern{R"((.+) is not a valid table: (.+))", "올바른 DBF 파일이 아닙니다: %1\n(%2)"},
    Pattern{R"((.+) is a dBASE 7 table, which is not supported)",
            "dBASE 7 테이블은 지원하지 않습니다: %1"},
    Pattern{R"((.+) is encrypted and cannot be read)", "암호화된 테이블이라 읽을 수 없습니다: %1"},
    Pattern{R"((.+) is full)", "파일이 가득 찼습니다: %1"},
    Pattern{R"(cannot open (.+?): (.+))", "파일을 열 수 없습니다: %1\n(%2)"},
    Pattern{R"(cannot read (.+?): (.+))", "파일을 읽을 수 없습니다: %1\n(%2)"},
    Pattern{R"(cannot write (.+?): (.+))", "파일에 쓸 수 없습니다: %1\n(%2)"},
    Pattern{R"(cannot create (.+?): (.+))", "파일을 만들 수 없습니다: %1\n(%2)"},
    Pattern{R"(cannot lock (.+?): (.+))", "파일을 잠글 수 없습니다: %1\n(%2)"},
    Pattern{R"(cannot rename (.+) to (.+?)(?:: (.+))?)", "파일 이름을 바꿀 수 없습니다: %1 → %2\n(%3)"},
};

// The field checks of table creation. Their first line is the table
// component's own message, which users and documents know the fault by, and
// stays as it is; the Korean detail below it says what to change.
constexpr std::array kFieldChecks{
    Pattern{R"((Invalid field name\. Field names must begin with a letter))",
            "%1\n필드 이름은 영문자로 시작해야 합니다."},
    Pattern{R"((Invalid field type))",
            "%1\n필드 형식은 C, N, F, D, L, M, B, G, P, I, Y, T 가운데 한 글자여야 합니다."},
    Pattern{R"((Invalid field length\.))", "%1\n필드 폭은 1부터 32767까지여야 합니다."},
    Pattern{R"((Invalid field name\.) (.+) is longer than (\d+) characters)",
            "%1\n필드 이름 %2은(는) %3자보다 깁니다."},
    Pattern{R"((Invalid field name\.) (.+) is longer than (\d+) characters, the most a table can store)",
            "%1\n필드 이름 %2은(는) %3자를 넘습니다. 테이블에는 %3자까지만 저장됩니다."},
    Pattern{R"((Invalid field name\.) (.+): only letters, digits and _ are allowed)",
            "%1\n필드 이름 %2: 영문자, 숫자, _만 쓸 수 있습니다."},
    Pattern{R"((Invalid field name\.) (.+) is used twice)",
            "%1\n필드 이름 %2이(가) 두 번 나옵니다."},
    Pattern{R"((Invalid field length\.) (.+): a C field holds at most (\d+) bytes)",
            "%1\n%2: C 필드는 %3바이트까지만 담을 수 있습니다."},
    Pattern{R"((Invalid field length\.) (.+): a numeric field holds at most (\d+) digits)",
            "%1\n%2: 숫자 필드는 %3자리까지만 담을 수 있습니다."},
    Pattern{R"((Invalid field length\.) (.+): (-?\d+) decimals do not fit in width (\d+))",
            "%1\n%2: 소수 자릿수 %3은(는) 폭 %4에 맞지 않습니다. 소수 자릿수는 0 이상이고 폭보다 "
            "작아야 합니다."},
    Pattern{R"((Invalid field length\.) (.+): an? (\w) field is (\d+) bytes? wide)",
            "%1\n%2: %3 필드의 폭은 %4바이트여야 합니다."},
    Pattern{R"((Invalid field length\.) The record would be longer than (\d+) bytes)",
            "%1\n필드 폭을 모두 더한 레코드 길이가 %2바이트를 넘습니다."},
    Pattern{R"(too many fields: a table holds at most (\d+))",
            "필드가 너무 많습니다. 테이블 하나에 필드는 %1개까지입니다."},
};

// The first line for an engine message no pattern knows, by its kind.
QString KindHeadline(xbase::ErrorKind kind) {
  // A kind not listed here falls past the switch to an empty headline.
  switch (kind) {
    case xbase::ErrorKind::IOError: return QStringLiteral("파일을 읽거나 쓰지 못했습니다.");
    case xbase::ErrorKind::Corruption: return QStringLiteral("파일이 손상되었습니다.");
    case xbase::ErrorKind::NotSupported: return QStringLiteral("이 프로그램이 지원하지 않는 내용입니다.");
    case xbase::ErrorKind::InvalidArgument: return QStringLiteral("잘못된 값입니다.");
    case xbase::ErrorKind::Locked: return QStringLiteral("다른 프로그램이 테이블을 사용 중입니다.");
    case xbase::ErrorKind::NotOpen: return QStringLiteral("테이블이 열려 있지 않습니다.");
    case xbase::ErrorKind::Cancelled: return QStringLiteral("작업이 취소되었습니다.");
  }
  return {};
}

// `message` rewritten by the first pattern of `patterns` that matches it
// whole; a null string when none does.
template <size_t N>
QString Rewrite(const QString& message, const std::array<Pattern, N>& patterns) {
  for (const Pattern& p : patterns) {
    // Wrapping the pattern as ^(?:...)$ means only a whole-message match counts, and dot matching
    // line breaks lets multi-line details match. Every pattern is compiled again on each call.
    const QRegularExpression re(QStringLiteral("^(?:%1)$").arg(QString::fromUtf8(p.english)),
                                QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(message);
    if (!m.hasMatch()) continue;
    QString text = QString::fromUtf8(p.korean);
    // Each %n is replaced by capture n. For "cannot rename a.dbf to b.dbf" the optional third
    // group is absent, so "(%3)" becomes "()" and the line below removes it together with its
    // break.
    for (int i = 1; i <= re.captureCount(); ++i)
      text.replace(QStringLiteral("%") + QString::number(i), m.captured(i));
    return text.remove(QStringLiteral("\n()"));  // an optional detail that was absent
  }
  return {};
}

// A message another component is known by, shown as it is.
bool KeptAsItIs(const QString& message) { return message == QLatin1String("Dataset is not active"); }

}  // namespace

QString KoreanEngineMessage(const QString& message, xbase::ErrorKind kind) {
  // Checked before any pattern, so this exact text is never rewritten or given a headline.
  if (KeptAsItIs(message)) return message;
  QString text = Rewrite(message, kFieldChecks);
  if (!text.isNull()) return text;
  text = Rewrite(message, kMessages);
  if (!text.isNull()) return text;
  // Compiled once. The field name is the first run of non-space characters; the reason after ": "
  // is rewritten alone and then prefixed with the name.
  static const QRegularExpression kField(QStringLiteral("^field (\\S+): (.+)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch field = kField.match(message);
  if (field.hasMatch()) {
    // For example, "field AGE: 'x' is not a number" becomes "AGE 필드: 'x'은(는) 숫자가 아닙니다.". When the
    // reason matches no value pattern, the whole message falls through to the tries below.
    text = Rewrite(field.captured(2), kValueReasons);
    if (!text.isNull()) return QStringLiteral("%1 필드: %2").arg(field.captured(1), text);
  }
  text = Rewrite(message, kValueReasons);
  if (!text.isNull()) return text;
  // When no pattern matches, the original English stays visible below the kind's headline.
  return KindHeadline(kind) + QLatin1Char('\n') + message;
}

QString UserErrorText(const std::exception& error) {
  // Engine messages are UTF-8 (file paths, ASCII texts).
  const QString message = QString::fromUtf8(error.what());
  // Only xbase::Error carries a kind. Any other exception's text is returned unchanged.
  if (const auto* engine = dynamic_cast<const xbase::Error*>(&error))
    return KoreanEngineMessage(message, engine->kind());
  return message;
}

}  // namespace ravolin::ui
