/*
 * Builds the tables and handles the main window tests work on. MakeTable creates a table's
 * structure, then reopens it to append rows, turning each UTF-8 cell into code page 949 bytes.
 * CopyFixtures and AppendAsAnotherProgram prepare files in the test's temporary folder. Ui looks
 * up each control by object name among the widgets of the main window itself. WindowTest owns one
 * window at a time and points ProgramDir at its temporary folder.
 */
#include "app_test_support.h"

#include <QFile>
#include <QLabel>
#include <type_traits>

#include "app/record_grid.h"
#include "app/table_model.h"
#include "common/codepage.h"

namespace ravolin::app::testing {

void MakeTable(const QString& path, xbase::TableType type, const std::vector<FieldDef>& fields,
               const std::vector<std::vector<std::string>>& rows) {
  xbase::TableCreator creator;
  creator.createNew(path.toStdString(), type, int(fields.size()));
  for (const FieldDef& f : fields) creator.createField(f.name, f.type, f.width, f.decimals);
  creator.createExec();

  xbase::Table t;
  // The path is split at its last '/', so "/tmp/t/live.dbf" gives the database "/tmp/t" and the
  // table "live.dbf".
  const int slash = path.lastIndexOf('/');
  t.databaseName = path.left(slash).toStdString();
  t.tableName = path.mid(slash + 1).toStdString();
  t.tableType = type;
  t.open();
  for (const auto& row : rows) {
    t.append();
    // Only cells that have a field are written: extra cells are ignored, and fields past the row's
    // end stay blank.
    for (size_t i = 0; i < row.size() && i < fields.size(); ++i) {
      if (row[i].empty()) continue;
      const std::string bytes = ravolin::FromUtf8(row[i], 949);
      const std::string& ft = fields[i].type;
      // Memo ("M") and "B" fields take their bytes through setMemo; every other type goes through
      // setField.
      if (ft == "M" || ft == "B")
        t.setMemo(int(i), bytes);
      else
        t.setField(int(i), bytes);
    }
    t.post();
  }
  t.close();
}

void CopyFixtures(const QString& dir, const QStringList& names) {
  for (const QString& n : names) {
    const QString target = dir + QLatin1Char('/') + n;
    // QFile::copy does not overwrite an existing file, so an earlier copy is removed first.
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(QStringLiteral(RAVOLIN_FIXTURES "/") + n, target)) << n.toStdString();
    // The copy is made readable and writable by its owner, whatever permissions the fixture file
    // carries, so tests can change it.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
  }
}

std::unique_ptr<xbase::Table> AppendAsAnotherProgram(const QString& dir, const std::string& table,
                                                     const std::string& field,
                                                     const std::vector<std::string>& values) {
  // A Table separate from the window's. The values are written as given, with no code page
  // conversion.
  auto other = std::make_unique<xbase::Table>();
  other->databaseName = dir.toStdString();
  other->tableName = table;
  other->open();
  const int index = other->fieldIndex(field);
  for (const std::string& value : values) {
    other->append();
    other->setField(index, value);
    other->post();
  }
  return other;
}

std::string Utf8(const std::string& cp949) { return ravolin::ToUtf8(cp949, 949); }

namespace {

template <class T>
T* Control(const MainWindow& window, const char* name) {
  // findChildren also finds the controls of dialogs the window owns; for widget types these are
  // skipped by the window() check. A QTimer is not a widget, so the first match is taken.
  for (T* found : window.findChildren<T*>(QLatin1String(name))) {
    if constexpr (std::is_base_of_v<QWidget, T>) {
      if (found->window() != &window) continue;
    }
    return found;
  }
  ADD_FAILURE() << "the window has no control named " << name;
  return nullptr;
}

}  // namespace

WindowControls Ui(const MainWindow& w) {
  return WindowControls{
      Control<QToolButton>(w, "closeButton"),
      Control<QToolButton>(w, "structureButton"),
      Control<QToolButton>(w, "sortButton"),
      Control<QToolButton>(w, "closeMessageButton"),
      Control<QToolButton>(w, "naturalOrderButton"),
      Control<QToolButton>(w, "deleteAllButton"),
      Control<QToolButton>(w, "clearFilterButton"),
      Control<QToolButton>(w, "deleteOneButton"),
      Control<QToolButton>(w, "searchHelpButton"),
      Control<QToolButton>(w, "saveAsDatButton"),
      Control<QToolButton>(w, "countButton"),
      Control<QToolButton>(w, "applyFilterButton"),
      Control<QToolButton>(w, "findNextButton"),
      Control<QCheckBox>(w, "editModeBox"),
      Control<QCheckBox>(w, "openAfterExportBox"),
      Control<QCheckBox>(w, "showMemoFieldsBox"),
      Control<QCheckBox>(w, "showPictureWindowBox"),
      Control<QLineEdit>(w, "filterEdit"),
      Control<QLineEdit>(w, "findEdit"),
      Control<QLabel>(w, "pathLabel"),
      Control<QLabel>(w, "messageLabel"),
      Control<QFrame>(w, "messagePanel"),
      Control<QFrame>(w, "lowerPane"),
      Control<SplitterBar>(w, "lowerPaneSplitter"),
      Control<QComboBox>(w, "memoFieldBox"),
      Control<QComboBox>(w, "pictureFieldBox"),
      Control<QPlainTextEdit>(w, "memoBox"),
      Control<RecordGrid>(w, "grid"),
      Control<RecordNavigator>(w, "navigator"),
      Control<QTimer>(w, "messageTimer"),
  };
}

void WindowTest::SetUp() { ASSERT_TRUE(dir_.isValid()); }

void WindowTest::TearDown() { window_.reset(); }

MainWindow& WindowTest::NewWindow(const QStringList& arguments) {
  // The earlier window is destroyed before the next one is built.
  window_.reset();
  window_ = std::make_unique<MainWindow>(prompts_, arguments);
  // Points ProgramDir at the temporary folder, where the sort index files go.
  ProgramDir = dir_.path();
  return *window_;
}

MainWindow& WindowTest::OpenInWindow(const QString& name) {
  MainWindow& w = NewWindow();
  w.openTableFile(Path(name));
  EXPECT_TRUE(w.openTable().active()) << Ui(w).messageLabel->text().toStdString();
  return w;
}

void WindowTest::SelectColumn(const QString& field) {
  MainWindow& w = *window_;
  const int c = w.openTable().fieldIndex(field.toStdString());
  ASSERT_GE(c, 0);
  // With no current cell the row is -1, so row 0 is used instead.
  const int row = std::max(0, Ui(w).grid->currentIndex().row());
  Ui(w).grid->setCurrentIndex(w.model()->index(row, c));
}

std::vector<uint32_t> WindowTest::ViewRecnos() const {
  std::vector<uint32_t> r;
  const xbase::Table& t = window_->openTable();
  // Lists the record number at each view position from 0 up to count(), which gives the view
  // order.
  for (uint32_t i = 0; i < t.count(); ++i) r.push_back(t.recnoAt(i));
  return r;
}

}  // namespace ravolin::app::testing
