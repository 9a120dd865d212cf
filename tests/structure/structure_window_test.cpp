// The structure window driven through its real handlers with scripted
// dialogs (Qt's offscreen platform): listing, borrowing, text files, table
// creation, and the modal showing from the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "ui/prompts.h"
#include "engine/table/table.h"
#include "structure/structure_text.h"
#include "structure/structure_window.h"
#include "structure/table_from_text.h"
#include "structure_test_support.h"

namespace fs = std::filesystem;
using ravolin::ui::ScriptedPrompts;

namespace {

using structure_test::TempDir;

// Converts the fixture paths into the QString form that ScriptedPrompts hands back as a file
// dialog's answer.
QString QPath(const std::string& path) { return QString::fromStdString(path); }

// Reads the whole file in binary mode, so CR LF pairs and code page 949 bytes compare byte for
// byte. A missing file leaves the stream failed, and the result is then an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode keeps "\n" untranslated. The temporary stream is closed at the end of the statement,
// so the bytes are on disk before the next line reads or copies the file.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void OpenTable(xbase::Table& table, const std::string& path, xbase::TableType type) {
  table.tableType = type;
  table.databaseName = fs::path(path).parent_path().string();
  table.tableName = fs::path(path).filename().string();
  table.open();
}

// Fields whose whole name appears here are marked with '*' in the open-table listing. CITY stays
// unmarked although CITYNAME is listed, so a tag that only begins with a field's name does not
// mark it.
const QStringList kCdxTags = {"CUSTNO", "NAME", "CITYNAME", "JOINDESC"};

// The fixture's fields as the open-table listing shows them.
const char kCdxListing[] =
    "*CUSTNO,       N,6,0\r\n"
    "*NAME,         C,30,0\r\n"
    " CITY,         C,12,0\r\n"
    " JOINED,       D,8,0\r\n"
    " PRICE,        N,10,2\r\n"
    " ACTIVE,       L,1,0\r\n"
    " NOTE,         M,10,0\r\n";

// Checks the designed defaults before any handler has run. Note that the count label starts as a
// bare "0", without the prefix the handlers write.
TEST(StructureWindow, AFreshWindowAsDesigned) {
  ScriptedPrompts prompts;
  StructureWindow form(nullptr, prompts);
  EXPECT_EQ(form.windowTitle(), "DBF 구조");
  EXPECT_EQ(form.size(), QSize(467, 652));
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(239, 239, 239));
  EXPECT_EQ(form.fieldCountLabel->text(), "0");
  EXPECT_TRUE(form.textBox->toPlainText().isEmpty());
  EXPECT_EQ(form.closeButton->text(), "닫기");
  EXPECT_EQ(form.createButton->text(), "DBF 생성");
  EXPECT_EQ(form.borrowButton->text(), "DBF구조빌리기");
  EXPECT_EQ(form.saveTextButton->text(), "TXT저장");
  EXPECT_EQ(form.loadTextButton->text(), "TXT불러오기");
  EXPECT_EQ(form.textBox->font().pixelSize(), 13);
  EXPECT_EQ(form.font().pixelSize(), 12);
  EXPECT_EQ(form.textBox->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form.textBox->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // The text box carries the object name "textBox", so a lookup by name finds the same widget as
  // the member.
  EXPECT_EQ(form.findChild<QPlainTextEdit*>("textBox"), form.textBox);
}

// The open-table form puts a marker column before each name, pads the name to a fixed column, and
// ends every line with CR LF. The label then counts the seven fields.
TEST(StructureWindow, ListsTheOpenTableWithMarkersAndCount) {
  TempDir dir;
  dir.copyFixture("cust_cdx.dbf");
  dir.copyFixture("cust_cdx.fpt");
  xbase::Table table;
  OpenTable(table, dir.file("cust_cdx.dbf"), xbase::TableType::SXFOX);
  ScriptedPrompts prompts;
  StructureWindow form(nullptr, prompts, kCdxTags);
  form.listStructure(table);
  EXPECT_EQ(form.textBytes(), kCdxListing);
  EXPECT_EQ(form.fieldCountLabel->text(), "필드갯수:7");
  // Listing only reads the table; the caller's table must still be open afterwards.
  EXPECT_TRUE(table.active());  // the main window's table is only read
}

// ShowStructureWindow runs the window modally and does not return until it closes. Each inspection
// is therefore queued before the call, and singleShot(0) fires once the modal event loop is
// running.
TEST(StructureWindow, EachShowingIsAFreshModalWindow) {
  TempDir dir;
  dir.copyFixture("cust_cdx.dbf");
  dir.copyFixture("cust_cdx.fpt");
  xbase::Table table;
  OpenTable(table, dir.file("cust_cdx.dbf"), xbase::TableType::SXFOX);
  ScriptedPrompts prompts;
  QWidget owner;

  QStringList seen;
  // Records the active modal window's label and text, optionally edits the text, then clicks
  // close. The click ends the modal loop so the pending ShowStructureWindow call returns.
  auto inspectAndClose = [&seen](bool edit) {
    QTimer::singleShot(0, [&seen, edit] {
      // If no StructureWindow is modal, a marker string is recorded instead, so the final list
      // comparison fails rather than the test hanging.
      auto* form = qobject_cast<StructureWindow*>(QApplication::activeModalWidget());
      if (!form) {
        seen << "no modal window";
        return;
      }
      seen << form->fieldCountLabel->text() + "|" + QString::fromStdString(form->textBytes());
      if (edit) form->textBox->setPlainText("edited");
      form->closeButton->click();
    });
  };
  // The first showing edits its text. The second showing still lists the table afresh, which holds
  // only if each call builds a new window rather than reusing the edited one.
  inspectAndClose(true);
  ShowStructureWindow(&owner, &table, kCdxTags, prompts);
  inspectAndClose(false);
  ShowStructureWindow(&owner, &table, kCdxTags, prompts);
  // A closed table and a null table with no tags both give an empty window whose label stays "0".
  table.close();
  inspectAndClose(false);
  ShowStructureWindow(&owner, &table, kCdxTags, prompts);
  inspectAndClose(false);
  ShowStructureWindow(&owner, nullptr, {}, prompts);

  const QString listed = QString("필드갯수:7|") + kCdxListing;
  EXPECT_EQ(seen, (QStringList{listed, listed, "0|", "0|"}));
  // Each window is released after it closes, so none stays behind as a child of the owner.
  EXPECT_TRUE(owner.findChildren<StructureWindow*>().isEmpty());  // released after closing
}

TEST(StructureWindow, BorrowsWithAndWithoutAnSmtBeside) {
  TempDir dir;
  dir.copyFixture("cust_nsx.dbf");
  dir.copyFixture("cust_nsx.smt");
  dir.copyFixture("cust_cdx.dbf");
  dir.copyFixture("cust_cdx.fpt");
  // A lower-case field name: byte 32 starts the first descriptor (CUSTNO).
  {
    std::string bytes = ReadFile(dir.file("cust_cdx.dbf"));
    // "custno" has the same six bytes as the name it overwrites, so the header layout stays valid
    // and only the stored case changes.
    bytes.replace(32, 6, "custno");
    WriteFile(dir.file("cust_cdx.dbf"), bytes);
  }
  ScriptedPrompts prompts;
  // The borrowed form has no marker column at all, so these tags have no effect on a borrow.
  StructureWindow form(nullptr, prompts, kCdxTags);  // tags mark only the open-table form

  prompts.fileAnswers = {QPath(dir.file("cust_nsx.dbf"))};
  // Each borrow consumes one file answer. The .smt beside the chosen .dbf makes the borrowed table
  // SXNSX, and the table is closed again once its fields are read.
  form.borrowStructure();
  EXPECT_EQ(form.borrowedTable.tableType, xbase::TableType::SXNSX);
  EXPECT_FALSE(form.borrowedTable.active());
  // The borrowed listing has eight fields, including PHOTO of type P, and no leading marker
  // column.
  EXPECT_EQ(form.textBytes(),
            "CUSTNO,       N,6,0\r\n"
            "NAME,         C,30,0\r\n"
            "CITY,         C,12,0\r\n"
            "JOINED,       D,8,0\r\n"
            "PRICE,        N,10,2\r\n"
            "ACTIVE,       L,1,0\r\n"
            "NOTE,         M,10,0\r\n"
            "PHOTO,        P,10,0\r\n");
  EXPECT_EQ(form.fieldCountLabel->text(), "필드갯수:8");

  prompts.fileAnswers = {QPath(dir.file("cust_cdx.dbf"))};
  // With an .fpt beside it instead, the table is read as SXFOX, and the name keeps the lower case
  // stored in the file.
  form.borrowStructure();
  EXPECT_EQ(form.borrowedTable.tableType, xbase::TableType::SXFOX);
  EXPECT_FALSE(form.borrowedTable.active());
  EXPECT_EQ(form.textBytes().substr(0, 21), "custno,       N,6,0\r\n");
  EXPECT_EQ(form.fieldCountLabel->text(), "필드갯수:7");
  // Each borrow opens exactly one dialog with the DBF filter, and success reports nothing.
  EXPECT_EQ(prompts.dialogFilters, (QStringList{"DBF (*.dbf)", "DBF (*.dbf)"}));
  EXPECT_TRUE(prompts.messages.isEmpty());
  EXPECT_TRUE(prompts.errors.isEmpty());

  // The same table listed as the main window's open table is upper-cased.
  xbase::Table open;
  OpenTable(open, dir.file("cust_cdx.dbf"), xbase::TableType::SXFOX);
  // Listing the same file as the open table upper-cases the name, so the text matches kCdxListing
  // again.
  form.listStructure(open);
  EXPECT_EQ(form.textBytes(), kCdxListing);
}

TEST(StructureWindow, AFailedBorrowKeepsTheText) {
  TempDir dir;
  WriteFile(dir.file("bad.dbf"), "this is not a table");
  ScriptedPrompts prompts;
  StructureWindow form(nullptr, prompts);
  form.setTextBytes("KEEP,C,10,0\r\n");
  form.fieldCountLabel->setText("필드갯수:1");

  prompts.fileAnswers = {QPath(dir.file("bad.dbf")), QPath(dir.file("missing.dbf"))};
  // The two borrows consume the two answers in order: a file that is not a table, then a missing
  // file. Both go to messages rather than errors with the same wording, and the earlier text and
  // label are left as they were.
  form.borrowStructure();
  form.borrowStructure();
  EXPECT_EQ(prompts.messages, (QStringList{"파일을 열지 못하겠습니다.", "파일을 열지 못하겠습니다."}));
  EXPECT_TRUE(prompts.errors.isEmpty());
  EXPECT_EQ(form.textBytes(), "KEEP,C,10,0\r\n");
  EXPECT_EQ(form.fieldCountLabel->text(), "필드갯수:1");
  EXPECT_FALSE(form.borrowedTable.active());
}

TEST(StructureWindow, CancelledDialogsChangeNothing) {
  TempDir dir;
  ScriptedPrompts prompts;  // no answers: every dialog is cancelled
  StructureWindow form(nullptr, prompts);
  form.setTextBytes("KEEP,C,10,0\r\n");
  // Each handler still opens its dialog, which is cancelled because no answers remain. createTable
  // gets as far as the dialog only because KEEP,C,10,0 is a field line.
  form.createTable();
  form.borrowStructure();
  form.saveText();
  form.loadText();
  EXPECT_EQ(form.textBytes(), "KEEP,C,10,0\r\n");
  // setTextBytes does not touch the count label, so it stays at its initial "0".
  EXPECT_EQ(form.fieldCountLabel->text(), "0");
  // The filters record the dialog order: create, borrow, save, load.
  EXPECT_EQ(prompts.dialogFilters,
            (QStringList{"DBF (*.dbf)", "DBF (*.dbf)", "TEXT (*.txt)", "TEXT (*.txt)"}));
  EXPECT_TRUE(prompts.messages.isEmpty() && prompts.errors.isEmpty() &&
              prompts.questions.isEmpty());
}

TEST(StructureWindow, SavesAndLoadsTextFiles) {
  TempDir dir;
  ScriptedPrompts prompts;
  StructureWindow form(nullptr, prompts);
  // 똠 (8C 63) is outside KS X 1001: it shows whether code page 949 is the
  // Windows one in both directions.
  const std::string korean = "\xb1\xe8\xb9\xce\xc1\xd8,C,10,0\r\n\x8c\x63,C,2,0\r\n";
  // The bytes are decoded as code page 949 for the text box, and each CR LF shows as a single line
  // break.
  form.setTextBytes(korean);
  EXPECT_EQ(form.textBox->toPlainText(), QString("김민준,C,10,0\n똠,C,2,0\n"));

  prompts.fileAnswers = {QPath(dir.file("s.txt"))};
  // Saving writes the stored bytes back unchanged, and a new file raises no question.
  form.saveText();
  EXPECT_EQ(ReadFile(dir.file("s.txt")), korean);
  EXPECT_TRUE(prompts.questions.isEmpty());

  // Replacing asks first; No keeps the file.
  form.setTextBytes("OTHER,C,1,0");
  prompts.fileAnswers = {QPath(dir.file("s.txt")), QPath(dir.file("s.txt"))};
  // Yes/no answers are consumed in order. The first save is answered No and keeps the file; the
  // second is answered Yes and overwrites it.
  prompts.yesNoAnswers = {false, true};
  form.saveText();
  EXPECT_EQ(ReadFile(dir.file("s.txt")), korean);
  form.saveText();
  EXPECT_EQ(ReadFile(dir.file("s.txt")), "OTHER,C,1,0");
  EXPECT_EQ(prompts.questions.size(), 2);

  // Loading makes every line break CR LF and counts lines, not field lines.
  WriteFile(dir.file("mixed.txt"), "A,C,1,0\nremark\rB,C,2,0\r\n\nlast");
  prompts.fileAnswers = {QPath(dir.file("mixed.txt"))};
  // LF, a lone CR and CR LF all become CR LF. The label counts five lines: A, remark, B, the empty
  // line and last.
  form.loadText();
  EXPECT_EQ(form.textBytes(), "A,C,1,0\r\nremark\r\nB,C,2,0\r\n\r\nlast");
  EXPECT_EQ(form.fieldCountLabel->text(), "필드갯수:5");

  prompts.fileAnswers = {QPath(dir.file("s.txt"))};
  // s.txt now holds OTHER,C,1,0 without a line break, which still counts as one line.
  form.loadText();
  EXPECT_EQ(form.fieldCountLabel->text(), "필드갯수:1");

  // A file that cannot be read reaches the error report; the text stays.
  prompts.fileAnswers = {QPath(dir.file("gone.txt"))};
  // Unlike a failed borrow, a load that cannot read its file reports through errors.
  form.loadText();
  EXPECT_EQ(prompts.errors.size(), 1);
  EXPECT_EQ(form.textBytes(), "OTHER,C,1,0");
  EXPECT_EQ(form.fieldCountLabel->text(), "필드갯수:1");
}

TEST(StructureWindow, CreatesTablesAndAsksBeforeReplacing) {
  TempDir dir;
  ScriptedPrompts prompts;
  StructureWindow form(nullptr, prompts);
  form.setTextBytes(kCdxListing);

  // A path without ".dbf" anywhere, or a text without a field line: nothing.
  prompts.fileAnswers = {QPath(dir.file("new.txt"))};
  // The answer is consumed, but nothing is written under the .txt name.
  form.createTable();
  EXPECT_FALSE(fs::exists(dir.file("new.txt")));

  // A new file: created at once, no question and no message.
  prompts.fileAnswers = {QPath(dir.file("new.dbf"))};
  // kCdxListing has NOTE of type M, so an .smt memo file is made beside the table. The '*' markers
  // left by a listing are accepted.
  form.createTable();
  ASSERT_TRUE(fs::exists(dir.file("new.dbf")));
  EXPECT_TRUE(fs::exists(dir.file("new.smt")));
  EXPECT_TRUE(prompts.questions.isEmpty() && prompts.messages.isEmpty() &&
              prompts.errors.isEmpty());

  // An existing file: No keeps it, Yes replaces it.
  WriteFile(dir.file("old.dbf"), "precious");
  prompts.fileAnswers = {QPath(dir.file("old.dbf")), QPath(dir.file("old.dbf"))};
  prompts.yesNoAnswers = {false, true};
  // The replace question comes before anything is written, so No leaves the old bytes.
  form.createTable();
  EXPECT_EQ(ReadFile(dir.file("old.dbf")), "precious");
  form.createTable();
  EXPECT_EQ(ReadFile(dir.file("old.dbf")), ReadFile(dir.file("new.dbf")));  // same text, same day
  EXPECT_EQ(prompts.questions.size(), 2);
  // The question begins with the file name alone, not the full path.
  EXPECT_TRUE(prompts.questions[0].startsWith("old.dbf"));

  // A rejected field: the engine's message, the existing file untouched.
  WriteFile(dir.file("kept.dbf"), "precious");
  form.setTextBytes("GOOD,C,10,0\r\nACTIVE,L\r\n");
  prompts.fileAnswers = {QPath(dir.file("kept.dbf"))};
  prompts.yesNoAnswers = {true};
  // The Yes answer is consumed: the question is asked before the engine refuses the field, so the
  // question count rises to three by the end.
  form.createTable();
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].startsWith("Invalid field type\n"));
  EXPECT_EQ(ReadFile(dir.file("kept.dbf")), "precious");

  // No accepted line: said so, and neither a file dialog nor the question.
  form.setTextBytes("AB,D,8\r\n");
  prompts.fileAnswers = {QPath(dir.file("kept.dbf"))};
  // AB,D,8 has only three items, so it is not a field line. No dialog is opened, the last file
  // answer stays unused, and the question count stays at three.
  form.createTable();
  EXPECT_EQ(prompts.errors.last(), QString::fromUtf8(kNoFieldLineMessage));
  EXPECT_EQ(prompts.fileAnswers.size(), 1u);
  EXPECT_EQ(prompts.questions.size(), 3);
  EXPECT_EQ(ReadFile(dir.file("kept.dbf")), "precious");
}

// The engine's field checks as the window shows them: the first line the
// message is known by, then what to change in Korean. Nothing is created.
TEST(StructureWindow, FieldChecksGiveTheirDetailInKorean) {
  std::string tooLongRecord, tooManyFields;
  // Builds two texts over the engine's limits. 259 fields of width 254 make a record of 65786
  // bytes, over 65535, using four-letter names C100 to C358. Then 2001 one-byte fields use
  // six-letter names that stay within the ten-character limit.
  for (int i = 0; i < 259; ++i) tooLongRecord += "C" + std::to_string(100 + i) + ",C,254,0\r\n";
  for (int i = 0; i < 2001; ++i) tooManyFields += "F" + std::to_string(10000 + i) + ",L,1,0\r\n";
  struct Case {
    const char* why;
    std::string text;
    const char* message;  // UTF-8
  } cases[] = {
      {"name starts with a digit", "1ABC,C,10,0",
       "Invalid field name. Field names must begin with a letter\n필드 이름은 영문자로 시작해야 합니다."},
      {"name starts with Hangul", "\xb0\xed\xb0\xb4,C,10,0",  // 고객 in code page 949
       "Invalid field name. Field names must begin with a letter\n필드 이름은 영문자로 시작해야 합니다."},
      {"name over 63 characters", std::string(64, 'A') + ",C,10,0",
       "Invalid field name.\n필드 이름 AAAAAAAAAAAAAAAAAAAA...은(는) 63자보다 깁니다."},
      {"name over 10 characters", "CUSTOMERNAME,C,10,0",
       "Invalid field name.\n필드 이름 CUSTOMERNAME은(는) 10자를 넘습니다. 테이블에는 10자까지만 "
       "저장됩니다."},
      {"name with a hyphen", "A-B,C,10,0", "Invalid field name.\n필드 이름 A-B: 영문자, 숫자, _만 쓸 수 있습니다."},
      {"name used twice", "NAME,C,10,0\r\nname,c,5,0",
       "Invalid field name.\n필드 이름 NAME이(가) 두 번 나옵니다."},
      {"empty type", "ACTIVE,L",
       "Invalid field type\n필드 형식은 C, N, F, D, L, M, B, G, P, I, Y, T 가운데 한 글자여야 합니다."},
      {"unknown type", "NAME,X,10,0",
       "Invalid field type\n필드 형식은 C, N, F, D, L, M, B, G, P, I, Y, T 가운데 한 글자여야 합니다."},
      {"width 0", "NAME,C,0,0", "Invalid field length.\n필드 폭은 1부터 32767까지여야 합니다."},
      {"character wider than 254", "NAME,C,255,0",
       "Invalid field length.\nNAME: C 필드는 254바이트까지만 담을 수 있습니다."},
      {"numeric wider than 20", "QTY,N,21,0",
       "Invalid field length.\nQTY: 숫자 필드는 20자리까지만 담을 수 있습니다."},
      {"decimals as wide as the field", "QTY,N,5,5",
       "Invalid field length.\nQTY: 소수 자릿수 5은(는) 폭 5에 맞지 않습니다. 소수 자릿수는 0 "
       "이상이고 폭보다 작아야 합니다."},
      {"negative decimals", "QTY,N,5,-1",
       "Invalid field length.\nQTY: 소수 자릿수 -1은(는) 폭 5에 맞지 않습니다. 소수 자릿수는 0 "
       "이상이고 폭보다 작아야 합니다."},
      {"date not 8 wide", "DAY,D,10,0", "Invalid field length.\nDAY: D 필드의 폭은 8바이트여야 합니다."},
      {"logical not 1 wide", "OK,L,2,0", "Invalid field length.\nOK: L 필드의 폭은 1바이트여야 합니다."},
      {"record over 65535 bytes", tooLongRecord,
       "Invalid field length.\n필드 폭을 모두 더한 레코드 길이가 65535바이트를 넘습니다."},
      {"more than 2000 fields", tooManyFields, "필드가 너무 많습니다. 테이블 하나에 필드는 2000개까지입니다."},
  };
  // Each case gets a fresh folder and window. Exactly one error is expected, and the empty folder
  // shows that neither a table nor a memo file was left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    ScriptedPrompts prompts;
    StructureWindow form(nullptr, prompts);
    form.setTextBytes(c.text);
    prompts.fileAnswers = {QPath(dir.file("new.dbf"))};
    form.createTable();
    EXPECT_EQ(prompts.errors, QStringList{QString::fromUtf8(c.message)});
    EXPECT_TRUE(dir.names().empty());
  }
}

// A text that describes no field says so, and no file dialog is shown.
TEST(StructureWindow, TextWithoutAFieldLineSaysSoAndCreatesNothing) {
  for (const char* text : {"hello world", "", "AB,D,8\r\nno commas here\r\n"}) {
    SCOPED_TRACE(text);
    ScriptedPrompts prompts;
    QStringList notices;
    // The fourth constructor argument receives the notices; here it must never be called.
    StructureWindow form(nullptr, prompts, {}, [&notices](const QString& t) { notices << t; });
    form.setTextBytes(text);
    form.createTable();
    EXPECT_EQ(prompts.errors, QStringList{QString::fromUtf8(kNoFieldLineMessage)});
    // No dialog filter is recorded, so the refusal comes before any file dialog.
    EXPECT_TRUE(prompts.dialogFilters.isEmpty());
    EXPECT_TRUE(notices.isEmpty());
  }
}

// A created table is announced with its path; a refused one is not.
TEST(StructureWindow, AnnouncesTheCreatedTable) {
  TempDir dir;
  ScriptedPrompts prompts;
  QStringList notices;
  StructureWindow form(nullptr, prompts, {}, [&notices](const QString& t) { notices << t; });
  form.setTextBytes("NAME,C,20,0\r\n");
  prompts.fileAnswers = {QPath(dir.file("made.dbf"))};
  form.createTable();
  ASSERT_TRUE(fs::exists(dir.file("made.dbf")));
  // The notice is a fixed line, a CR, then the full path of the created table.
  EXPECT_EQ(notices, QStringList{"DBF 파일을 만들었습니다.\r" + QPath(dir.file("made.dbf"))});
  EXPECT_TRUE(prompts.errors.isEmpty() && prompts.messages.isEmpty());

  form.setTextBytes("NAME,C,0,0\r\n");
  prompts.fileAnswers = {QPath(dir.file("refused.dbf"))};
  // Width 0 is refused, so the notice count stays at one and no file is made.
  form.createTable();
  EXPECT_EQ(notices.size(), 1);
  EXPECT_FALSE(fs::exists(dir.file("refused.dbf")));
}

TEST(StructureWindow, ListSaveLoadCreateBorrowRoundTrip) {
  TempDir dir;
  dir.copyFixture("cust_nsx.dbf");
  dir.copyFixture("cust_nsx.smt");
  ScriptedPrompts prompts;
  StructureWindow first(nullptr, prompts);
  // One ScriptedPrompts serves both windows, and its answers are consumed in call order: borrow
  // then save here, and load, create and borrow below.
  prompts.fileAnswers = {QPath(dir.file("cust_nsx.dbf")), QPath(dir.file("s.txt"))};
  first.borrowStructure();
  first.saveText();
  const std::string original = first.textBytes();

  StructureWindow second(nullptr, prompts);
  prompts.fileAnswers = {QPath(dir.file("s.txt")), QPath(dir.file("copy.dbf")), QPath(dir.file("copy.dbf"))};
  second.loadText();
  EXPECT_EQ(second.fieldCountLabel->text(), "필드갯수:8");
  second.createTable();
  second.borrowStructure();
  // Borrowing the created copy gives the same bytes as borrowing the original. NOTE of type M
  // makes the copy an .smt table, hence SXNSX.
  EXPECT_EQ(second.textBytes(), original);
  EXPECT_EQ(second.borrowedTable.tableType, xbase::TableType::SXNSX);
  EXPECT_TRUE(prompts.errors.isEmpty() && prompts.messages.isEmpty());
}

// Run by the screenshot test under Xvfb (RAVOLIN_SCREENSHOT names the PNG).
TEST(StructureWindow, Screenshot) {
  const char* target = std::getenv("RAVOLIN_SCREENSHOT");
  // The test runs only when the environment names the PNG to write.
  if (!target) GTEST_SKIP() << "RAVOLIN_SCREENSHOT not set";
  TempDir dir;
  dir.copyFixture("cust_nsx.dbf");
  dir.copyFixture("cust_nsx.smt");
  xbase::Table table;
  OpenTable(table, dir.file("cust_nsx.dbf"), xbase::TableType::SXNSX);
  ScriptedPrompts prompts;
  StructureWindow form(nullptr, prompts, {"CUSTNO", "NAME", "CITYNAME"});
  form.listStructure(table);
  form.show();
  // Lets pending show, layout and paint events run before the widget is grabbed.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  // The path comes from the environment in the local 8-bit encoding.
  ASSERT_TRUE(form.grab().save(QString::fromLocal8Bit(target)));
}

}  // namespace

// The offscreen platform is chosen only when neither a platform nor a display is set, so a run
// with a display still uses that display.
int main(int argc, char** argv) {
  // Test discovery runs the binary without the test's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication must exist before any widget is built. It is constructed first so it can remove
  // its own arguments from argc and argv before GoogleTest parses the rest.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
