// Helpers of the main window tests: a window driven by a scripted Prompts,
// tables made in a temporary folder, copies of the fixtures.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "app/record_grid.h"
#include "app/record_navigator.h"
#include "app/main_window.h"
#include "app/table_model.h"
#include "app/widgets.h"
#include "ui/prompts.h"
#include "engine/table/table.h"

namespace ravolin::app::testing {

struct FieldDef {
  std::string name;
  std::string type;
  int width = 0;
  int decimals = 0;
};

// Rows are UTF-8 texts, one per field ("" leaves the field blank); memo
// fields take their text as the memo.
void MakeTable(const QString& path, xbase::TableType type, const std::vector<FieldDef>& fields,
               const std::vector<std::vector<std::string>>& rows);

// Copies fixture files (e.g. "cust_nsx.dbf", "cust_nsx.smt") into `dir`.
void CopyFixtures(const QString& dir, const QStringList& names);

// Opens `dir`/`table` through a handle of its own, as another program
// sharing the file would, and appends one record for each of `values`, the
// value put in `field`. The handle stays open for the test's further changes.
std::unique_ptr<xbase::Table> AppendAsAnotherProgram(const QString& dir, const std::string& table,
                                                     const std::string& field,
                                                     const std::vector<std::string>& values);

// Bytes of a table text field as UTF-8 (code page 949 in these tables).
std::string Utf8(const std::string& cp949);

// The window's controls, found the way a user-level test finds what is on
// screen: by their object names (their roles), among the widgets of
// the window itself (the controls of a dialog it owns are not the window's).
// A control that cannot be found fails the test.
struct WindowControls {
  QToolButton *closeButton, *structureButton, *sortButton, *closeMessageButton, *naturalOrderButton,
      *deleteAllButton;
  QToolButton *clearFilterButton, *deleteOneButton, *searchHelpButton, *saveAsDatButton,
      *countButton;
  QToolButton *applyFilterButton, *findNextButton;
  QCheckBox *editModeBox, *openAfterExportBox, *showMemoFieldsBox, *showPictureWindowBox;
  QLineEdit *filterEdit, *findEdit;
  QLabel *pathLabel, *messageLabel;
  QFrame *messagePanel, *lowerPane;
  SplitterBar* lowerPaneSplitter;
  QComboBox *memoFieldBox, *pictureFieldBox;
  QPlainTextEdit* memoBox;
  RecordGrid* grid;
  RecordNavigator* navigator;
  QTimer* messageTimer;
};
WindowControls Ui(const MainWindow& window);

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A new main window with `arguments` as its command line; the sort index
  // files go to the test's temporary folder.
  MainWindow& NewWindow(const QStringList& arguments = {});
  QString Path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
  // Opens `name` (in the temporary folder) in a new window.
  MainWindow& OpenInWindow(const QString& name);
  // Makes the field's column the grid's current column.
  void SelectColumn(const QString& field);
  // Record numbers of the view, in view order.
  std::vector<uint32_t> ViewRecnos() const;

  QTemporaryDir dir_;
  ravolin::ui::ScriptedPrompts prompts_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace ravolin::app::testing
