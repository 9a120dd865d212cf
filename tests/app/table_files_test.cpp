// Commands that rewrite the open table's files from the grid's menu (code
// page conversion, repair) and the question before a change that would
// leave an index of another program stale.
#include <QFile>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "app_test_support.h"
#include "common/codepage.h"

namespace ravolin::app::testing {
namespace {

class TableFiles : public WindowTest {
 protected:
  MainWindow& OpenPeople() {
    MakeTable(Path("people.dbf"), xbase::TableType::SXFOX,
              {{"NAME", "C", 10, 0}, {"CITY", "C", 10, 0}, {"NOTE", "M", 10, 0}},
              {{"가나", "서울", "첫째"}, {"다라", "부산", ""}, {"마바", "서울", "셋째 메모"}, {"사아", "대구", ""}});
    MainWindow& w = OpenInWindow("people.dbf");
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    return w;
  }
  QByteArray Bytes(const QString& name) const {
    QFile f(Path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  std::string Text(uint32_t recno, int field) {
    const xbase::Table& t = window_->openTable();
    std::string text = ravolin::ToUtf8(t.asString(recno, field), t.codePage());
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

// A dBASE III index over CITY beside the table: this program cannot keep it.
void WriteCityNdx(const QString& path) {
  std::string ndx(512, '\0');
  ndx.replace(24, 9, "UPPER(CITY)");
  std::ofstream(path.toStdString(), std::ios::binary) << ndx;
}

TEST_F(TableFiles, AChangeThatLeavesAnIndexStaleIsAskedForFirst) {
  MainWindow& w = OpenPeople();
  WriteCityNdx(Path("city.ndx"));
  w.openTableFile(Path("people.dbf"));  // the index is found on open
  const QByteArray before = Bytes("people.dbf");

  // No: edit mode stays off and a delete changes nothing.
  Ui(w).editModeBox->click();
  ASSERT_EQ(prompts_.questions.size(), 1);
  EXPECT_TRUE(prompts_.questions[0].contains(QStringLiteral("city.ndx — dBASE III 인덱스")))
      << prompts_.questions[0].toStdString();
  EXPECT_FALSE(Ui(w).editModeBox->isChecked());
  EXPECT_FALSE(w.editMode());
  prompts_.yesNoAnswers = {true, false};  // delete? yes; stale index? no
  w.deleteCurrentRecord();
  EXPECT_EQ(Bytes("people.dbf"), before);
  EXPECT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();

  // Yes: the table comes back with the filter and the record it was on, and
  // the delete goes through; the question is not asked again.
  Ui(w).filterEdit->setText(QStringLiteral("CITY = \"서울\""));
  w.applyFilter();
  w.openTable().go(3);
  prompts_.questions.clear();
  prompts_.yesNoAnswers = {true, true};
  w.deleteCurrentRecord();
  EXPECT_EQ(prompts_.questions.size(), 2);
  EXPECT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_TRUE(w.openTable().staleIndexOk);
  EXPECT_TRUE(w.openTable().isDeleted(3));
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{1}));
  Ui(w).editModeBox->click();
  EXPECT_TRUE(w.editMode());
  EXPECT_EQ(prompts_.questions.size(), 2);

  // Once another table was opened, this one asks again.
  MakeTable(Path("other.dbf"), xbase::TableType::SXFOX, {{"NAME", "C", 10, 0}}, {{"가"}});
  w.openTableFile(Path("other.dbf"));
  w.openTableFile(Path("people.dbf"));
  EXPECT_FALSE(w.openTable().staleIndexOk);
}

TEST_F(TableFiles, ConvertingTheCodePageKeepsTheTextAndTheFilter) {
  MainWindow& w = OpenPeople();
  Ui(w).filterEdit->setText(QStringLiteral("CITY = \"서울\""));
  w.applyFilter();
  prompts_.itemAnswers = {0};  // 유니코드 (UTF-8): the table's own 949 is not offered
  prompts_.yesNoAnswers = {true};
  w.convertCodePage();
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  ASSERT_EQ(prompts_.itemLists.size(), 1);
  EXPECT_FALSE(prompts_.itemLists[0].contains(QStringLiteral("한국어 (949)")));
  ASSERT_TRUE(w.openTable().active());
  EXPECT_EQ(w.openTable().codePage(), 65001);
  EXPECT_EQ(Text(3, 0), "마바");
  EXPECT_EQ(ravolin::ToUtf8(w.openTable().memo(3, 2), 65001), "셋째 메모");
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(Ui(w).filterEdit->text(), QStringLiteral("CITY = \"서울\""));
  EXPECT_TRUE(QFile::exists(Path("people.cpg")));
  EXPECT_TRUE(Ui(w).messageLabel->text().contains(QStringLiteral("백업")));

  // Back to 949: the same bytes as before the round trip.
  prompts_.itemAnswers = {0};  // 한국어 (949) heads the list again
  prompts_.yesNoAnswers = {true};
  w.convertCodePage();
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_EQ(w.openTable().codePage(), 949);
  EXPECT_EQ(Text(1, 0), "가나");
}

TEST_F(TableFiles, ACharacterTheTargetLacksIsShownAndNoLeavesTheTable) {
  MainWindow& w = OpenPeople();
  const QByteArray before = Bytes("people.dbf");
  prompts_.itemAnswers = {1};  // 서유럽어 (1252)
  prompts_.yesNoAnswers = {false};
  w.convertCodePage();
  ASSERT_EQ(prompts_.questions.size(), 1);
  EXPECT_TRUE(prompts_.questions[0].contains(QStringLiteral("'?'로 바뀝니다")))
      << prompts_.questions[0].toStdString();
  EXPECT_TRUE(prompts_.questions[0].contains(QStringLiteral("record 1, NAME: 가")))
      << prompts_.questions[0].toStdString();
  EXPECT_EQ(Bytes("people.dbf"), before);
  EXPECT_EQ(w.openTable().codePage(), 949);
  EXPECT_EQ(w.openTable().recordCount(), 4u);
}

TEST_F(TableFiles, ImportShowsWhatDoesNotFitThenAppendsTheRest) {
  MainWindow& w = OpenPeople();
  Ui(w).filterEdit->setText(QStringLiteral("CITY = \"서울\""));
  w.applyFilter();
  // A CSV as a Korean spreadsheet saves it: code page 949, no byte-order mark.
  {
    std::ofstream csv(Path("new.csv").toStdString(), std::ios::binary);
    csv << ravolin::FromUtf8("name,CITY,EXTRA\r\n자차,서울,x\r\n열한글자가넘는긴이름,서울,y\r\n카타,광주,z\r\n", 949);
  }
  const QByteArray before = Bytes("people.dbf");
  prompts_.fileAnswers = {Path("new.csv")};
  prompts_.yesNoAnswers = {false};
  w.importFile();
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  ASSERT_EQ(prompts_.questions.size(), 1);
  const QString question = prompts_.questions[0];
  for (const QString& part : {QStringLiteral("new.csv의 3개 행을 people.dbf에 추가합니다."),
                              QStringLiteral("파일의 글자: 한국어 (949)"), QStringLiteral("빠지는 열: EXTRA"),
                              QStringLiteral("행 1개는 빠집니다"), QStringLiteral("line 3, column name:"),
                              QStringLiteral("2개 레코드를 추가하시겠습니까?")})
    EXPECT_TRUE(question.contains(part)) << part.toStdString() << " in " << question.toStdString();
  EXPECT_EQ(Bytes("people.dbf"), before);

  prompts_.fileAnswers = {Path("new.csv")};
  prompts_.yesNoAnswers = {true};
  w.importFile();
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  ASSERT_EQ(w.openTable().recordCount(), 6u);
  EXPECT_EQ(Text(5, 0), "자차");
  EXPECT_EQ(Text(6, 1), "광주");
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{1, 3, 5}));  // the filter stays
  EXPECT_EQ(w.openTable().recNo(), 5u);
  EXPECT_TRUE(Ui(w).messageLabel->text().startsWith(QStringLiteral("2개 레코드를 추가했습니다 (5-6).")))
      << Ui(w).messageLabel->text().toStdString();
}

TEST_F(TableFiles, TheViewSavesAsCsvWithAMarkAndAsJsonLines) {
  MainWindow& w = OpenPeople();
  Ui(w).filterEdit->setText(QStringLiteral("CITY = \"서울\""));
  w.applyFilter();
  prompts_.fileAnswers = {Path("view.csv")};
  w.saveAsText(false);
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_EQ(Bytes("view.csv").toStdString(),
            "\xEF\xBB\xBFNAME,CITY,NOTE\r\n가나,서울,첫째\r\n마바,서울,셋째 메모\r\n");
  EXPECT_TRUE(Ui(w).messageLabel->text().startsWith(QStringLiteral("2개 레코드를 저장했습니다.")));

  prompts_.fileAnswers = {Path("view.jsonl")};
  w.saveAsText(true);
  EXPECT_EQ(Bytes("view.jsonl").toStdString(),
            "{\"_recno\":1,\"_deleted\":false,\"NAME\":\"가나\",\"CITY\":\"서울\",\"NOTE\":\"첫째\"}\n"
            "{\"_recno\":3,\"_deleted\":false,\"NAME\":\"마바\",\"CITY\":\"서울\",\"NOTE\":\"셋째 메모\"}\n");

  // Deleted records the grid shows go out too, marked.
  Ui(w).filterEdit->clear();
  w.applyFilter();
  w.openTable().go(2);
  w.openTable().deleteRecord();
  w.showDeletedRecords(true);
  prompts_.fileAnswers = {Path("all.csv")};
  w.saveAsText(false);
  EXPECT_EQ(Bytes("all.csv").toStdString(),
            "\xEF\xBB\xBF_deleted,NAME,CITY,NOTE\r\nF,가나,서울,첫째\r\nT,다라,부산,\r\n"
            "F,마바,서울,셋째 메모\r\nF,사아,대구,\r\n");

  // Replacing a file is asked first; no leaves it as it was.
  prompts_.fileAnswers = {Path("view.csv")};
  prompts_.yesNoAnswers = {false};
  Ui(w).filterEdit->clear();
  w.applyFilter();
  w.saveAsText(false);
  EXPECT_EQ(prompts_.questions.size(), 1);
  EXPECT_EQ(Bytes("view.csv").count('\n'), 3);  // still the filtered one
}

TEST_F(TableFiles, RepairMendsTheOpenTableOrOneThatIsNotOpen) {
  MakeTable(Path("short.dbf"), xbase::TableType::SXFOX, {{"NAME", "C", 10, 0}},
            {{"가"}, {"나"}, {"다"}, {"라"}});
  // The header counts three of the four records.
  {
    std::fstream f(Path("short.dbf").toStdString(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    f.put(3);
  }
  MainWindow& w = OpenInWindow("short.dbf");
  EXPECT_EQ(w.openTable().recordCount(), 3u);
  prompts_.yesNoAnswers = {true};
  w.repairTable();
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  ASSERT_EQ(prompts_.questions.size(), 1);
  EXPECT_TRUE(prompts_.questions[0].contains(QStringLiteral("record count"))) << prompts_.questions[0].toStdString();
  EXPECT_EQ(w.openTable().recordCount(), 4u);
  EXPECT_TRUE(Ui(w).messageLabel->text().startsWith(QStringLiteral("복구했습니다.")));

  // A sound table: nothing to mend, nothing asked.
  prompts_.questions.clear();
  w.repairTable();
  EXPECT_TRUE(prompts_.questions.isEmpty());
  EXPECT_EQ(prompts_.messages.back(), QStringLiteral("고칠 것이 없습니다."));

  // No table open: the file is chosen, mended and opened.
  {
    std::fstream f(Path("short.dbf").toStdString(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    f.put(2);
  }
  w.closeWindow();
  MainWindow& other = NewWindow();
  prompts_.fileAnswers = {Path("short.dbf")};
  prompts_.yesNoAnswers = {true};
  other.repairTable();
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  ASSERT_TRUE(other.openTable().active());
  EXPECT_EQ(other.openTable().recordCount(), 4u);
}

}  // namespace
}  // namespace ravolin::app::testing
