#include "ui/file_dialogs.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMimeDatabase>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <algorithm>
#include <initializer_list>

namespace ravolin::ui {

namespace {

// The columns of Qt's file list.
enum FileColumn { kNameColumn = 0, kSizeColumn = 1, kTypeColumn = 2, kTimeColumn = 3 };

// Beside its text a cell needs room for its margins, and a header for the
// sort arrow.
constexpr int kCellPadding = 28;
constexpr int kSidebarWidth = 150;
// Room for the dialog's frame, margins, splitter handle and scroll bar.
constexpr int kDialogChrome = 70;
// A file name of this many average characters is shown whole.
constexpr int kNameCharacters = 48;
constexpr int kPreferredHeight = 560;
// The dialog never takes more than this share of the screen's free area.
constexpr double kMostOfScreen = 0.9;

// Qt's file list with its size, type and time columns in the default locale.
class LocalizedFileDetails : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr || index.column() == kNameColumn)
      return QIdentityProxyModel::data(index, role);
    const QModelIndex file = mapToSource(index);
    switch (index.column()) {
      case kSizeColumn:
        return files->isDir(file) ? QString() : QLocale().formattedDataSize(files->size(file));
      case kTypeColumn:
        // Other files are named by their type's description, which Qt
        // already gives in the default locale.
        if (files->isDir(file)) return FolderTypeName();
        break;
      case kTimeColumn:
        return QLocale().toString(files->lastModified(file), QString::fromLatin1(kFileTimeFormat));
      default:
        break;
    }
    return QIdentityProxyModel::data(index, role);
  }

  static QString FolderTypeName() { return QStringLiteral("폴더"); }
};

int WidestText(const QFontMetrics& metrics, std::initializer_list<QString> texts) {
  int widest = 0;
  for (const QString& text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
  return widest + kCellPadding;
}

// The widths the size, type and time columns need for what they show here.
struct DetailWidths {
  int size, type, time;
};

DetailWidths DetailColumnWidths(const QFontMetrics& metrics, const QHeaderView* header) {
  const QLocale locale;
  const QMimeDatabase mimes;
  auto comment = [&mimes](const char* type) {
    return mimes.mimeTypeForName(QString::fromLatin1(type)).comment();
  };
  auto title = [header](int column) {
    return header ? header->model()->headerData(column, Qt::Horizontal).toString() : QString();
  };
  return DetailWidths{
      WidestText(metrics, {title(kSizeColumn), locale.formattedDataSize(1023),
                           locale.formattedDataSize(1023 * 1024 + 1000),
                           locale.formattedDataSize(qint64(1023) << 30)}),
      // The kinds of file the program reads and writes.
      WidestText(metrics, {title(kTypeColumn), LocalizedFileDetails::FolderTypeName(),
                           comment("application/x-dbf"), comment("application/vnd.ms-excel"),
                           comment("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
                           comment("image/jpeg"), comment("text/plain"),
                           comment("application/octet-stream")}),
      WidestText(metrics, {title(kTimeColumn),
                           locale.toString(QDateTime(QDate(2026, 12, 31), QTime(12, 59)),
                                           QString::fromLatin1(kFileTimeFormat))}),
  };
}

// Sets up Qt's own dialog; a platform dialog ignores all of it.
void FitToScreen(QFileDialog& dialog, QWidget* parent) {
  dialog.setViewMode(QFileDialog::Detail);
  dialog.setProxyModel(new LocalizedFileDetails(&dialog));

  auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  QHeaderView* header = list ? list->header() : nullptr;
  const QFontMetrics metrics(list ? list->font() : dialog.font());
  const DetailWidths detail = DetailColumnWidths(metrics, header);
  if (header) {
    // The name takes whatever the other columns leave.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    header->resizeSection(kSizeColumn, detail.size);
    header->resizeSection(kTypeColumn, detail.type);
    header->resizeSection(kTimeColumn, detail.time);
  }

  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const int nameWidth = metrics.averageCharWidth() * kNameCharacters;
  const int wantedWidth =
      kSidebarWidth + nameWidth + detail.size + detail.type + detail.time + kDialogChrome;
  const int width = std::min(wantedWidth, int(area.width() * kMostOfScreen));
  const int height = std::min(std::max(kPreferredHeight, area.height() * 6 / 10),
                              int(area.height() * kMostOfScreen));
  dialog.resize(width, height);
  if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter")))
    splitter->setSizes({kSidebarWidth, width - kSidebarWidth});
}

}  // namespace

std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* parent, const QString& title,
                                                const QString& filter,
                                                const QString& defaultSuffix) {
  auto dialog = std::make_unique<QFileDialog>(parent, title, QString(), filter);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setDefaultSuffix(defaultSuffix);
  FitToScreen(*dialog, parent);
  return dialog;
}

std::unique_ptr<QFileDialog> MakeSaveFileDialog(QWidget* parent, const QString& title,
                                                const QString& filter,
                                                const QString& defaultSuffix,
                                                const QString& suggestedName) {
  auto dialog = std::make_unique<QFileDialog>(parent, title, QString(), filter);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setDefaultSuffix(defaultSuffix);
  dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  if (!suggestedName.isEmpty()) dialog->selectFile(suggestedName);
  FitToScreen(*dialog, parent);
  return dialog;
}

}  // namespace ravolin::ui
