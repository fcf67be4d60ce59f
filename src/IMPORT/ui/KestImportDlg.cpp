/*
 * Walks to a folder, lists its *.msm files and has the chosen one converted into a measurement of
 * the unit given to SetAgregat. The drive box, the tree and the constructor change the folder
 * through SetFolder, which stores it in folder_ and refills the file list. GoBitBtnClick joins
 * folder_ with the file name kept in the current list item and runs the conversion, showing its
 * percentage while events are pumped. SetAgregat has to come before an import, because agregat_
 * starts as null and is passed on unchecked.
 */
#include "IMPORT/ui/KestImportDlg.h"

#include "IMPORT/rasklad/KestrelImport.h"
#include "archive/AgregatLevel.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "widgets/Help.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

TKestImportDlg::TKestImportDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("KestImportDlg"));
    setWindowTitle(LoadResText(5801));
    SelDriveComboBox = new QComboBox(this);
    SelDriveComboBox->setObjectName(QStringLiteral("SelDriveComboBox"));
    for (const QFileInfo &drive : QDir::drives())
        SelDriveComboBox->addItem(drive.absoluteFilePath());
    // Home is added after the drives, so count() - 1 is its index: item 2 after two drives, item 0
    // if no drive was reported.
    SelDriveComboBox->addItem(QDir::homePath());
    // The signal is connected further down, so this choice does not yet call SetFolder, which
    // needs the tree and the file list created below.
    SelDriveComboBox->setCurrentIndex(SelDriveComboBox->count() - 1);  // the list starts at home
    dirs_ = new QFileSystemModel(this);
    dirs_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    dirs_->setRootPath(QString());
    SelDirListBox = new QTreeView(this);
    SelDirListBox->setObjectName(QStringLiteral("SelDirListBox"));
    SelDirListBox->setModel(dirs_);
    // Column 0 holds the folder name; the size, type and date columns are hidden.
    for (int c = 1; c < dirs_->columnCount(); ++c)
        SelDirListBox->hideColumn(c);
    SelDirListBox->header()->hide();
    SelZamerStrListBox = new QListWidget(this);
    SelZamerStrListBox->setObjectName(QStringLiteral("SelZamerStrListBox"));
    GoBitBtn = new QPushButton(LoadResText(5802), this);
    GoBitBtn->setObjectName(QStringLiteral("GoBitBtn"));
    GoBitBtn->setDefault(true);
    CancelBtn = new QPushButton(LoadResText(96), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(LoadResText(92), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    ProgressGauge = new QProgressBar(this);
    ProgressGauge->setRange(0, 100);
    ProgressGauge->setValue(0);
    LastActionLabel = new QLabel(this);
    LastActionLabel->setObjectName(QStringLiteral("LastActionLabel"));

    auto *left = new QVBoxLayout;
    left->addWidget(SelDriveComboBox);
    left->addWidget(SelDirListBox, 1);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addWidget(SelZamerStrListBox, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ProgressGauge, 1);
    buttons->addWidget(GoBitBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto *all = new QVBoxLayout(this);
    all->addLayout(columns, 1);
    all->addWidget(LastActionLabel);
    all->addLayout(buttons);
    resize(640, 420);

    connect(SelDriveComboBox, &QComboBox::currentTextChanged, this, [this](const QString &root) { SetFolder(root); });
    // The folder follows the tree's current item, whether the mouse or the keys moved it.
    connect(SelDirListBox->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &index) {
        const QString path = dirs_->filePath(index);
        // SetFolder moves the tree's current item itself, which brings control back here.
        // Comparing with folder_ ends that loop, and cleanPath makes "/data/" and "/data" count as
        // the same folder.
        if (index.isValid() && QDir::cleanPath(path) != QDir::cleanPath(folder_))
            SetFolder(path);
    });
    connect(GoBitBtn, &QPushButton::clicked, this, &TKestImportDlg::GoBitBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TKestImportDlg::CancelBtnClick);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kHelpContext); });
    connect(SelZamerStrListBox, &QListWidget::itemDoubleClicked, this, &TKestImportDlg::GoBitBtnClick);
    SetFolder(QDir::homePath());
}

void TKestImportDlg::SetAgregat(TAgregatDBLevel *agregat) { agregat_ = agregat; }

void TKestImportDlg::SetFolder(const QString &folder)
{
    // Stored before the tree is moved, because the currentChanged handler compares the new path
    // with folder_.
    folder_ = folder;
    const QModelIndex index = dirs_->index(folder);
    // A path the model does not know leaves the tree where it was; the file list is still filled
    // from that path.
    if (index.isValid()) {
        SelDirListBox->setCurrentIndex(index);
        SelDirListBox->scrollTo(index);
    }
    SelZamerStrListBox->clear();
    const QDir dir(folder);
    const QStringList files =
        dir.entryList({QStringLiteral("*.msm")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : files) {
        const QString text = KestMsmListText(dir.filePath(name));
        if (text.isEmpty())
            continue;  // unreadable or without a valid date: not listed
        auto *item = new QListWidgetItem(text, SelZamerStrListBox);
        // The visible text comes from the file's contents, so the name needed to open the file
        // travels with the item.
        item->setData(Qt::UserRole, name);
    }
    // The first file is preselected so that an import can start at once. With an empty list there
    // is no current item, and GoBitBtnClick answers with a message.
    if (SelZamerStrListBox->count() > 0)
        SelZamerStrListBox->setCurrentRow(0);
}

void TKestImportDlg::GoBitBtnClick()
{
    QListWidgetItem *item = SelZamerStrListBox->currentItem();
    if (!item) {
        ShowMsgDlg(LoadResText(5804), mtError, mbOK);
        return;
    }
    ProgressGauge->setValue(0);
    LastActionLabel->setText(LoadResText(5805));
    // Lets the label and the emptied bar repaint before the conversion occupies this thread.
    PumpEvents();
    const QString path = QDir(folder_).filePath(item->data(Qt::UserRole).toString());
    const TKestResult result = ConvertMsmFile(agregat_, path, [this](int percent) {
        ProgressGauge->setValue(percent);
        PumpEvents();
    });
    // Each outcome sets the label; a failed creation and a duplicate also raise a message box. The
    // dialog stays open in every case, so another file can follow.
    switch (result) {
    case TKestResult::Written:
        LastActionLabel->setText(LoadResText(5807));
        break;
    case TKestResult::CreateFailed:
        LastActionLabel->setText(LoadResText(5808));
        ShowMsgDlg(LoadResText(5806), mtError, mbOK);
        break;
    case TKestResult::Duplicate:
        LastActionLabel->setText(LoadResText(5808));
        ShowMsgDlg(LoadResText(5809), mtError, mbOK);
        break;
    case TKestResult::Failed:
        LastActionLabel->setText(LoadResText(5810));
        break;
    }
}

void TKestImportDlg::CancelBtnClick()
{
    // A failure to restore the program directory is logged and must not keep the dialog from
    // closing.
    try {
        RestoreProgramDir();
    } catch (...) {
        LogCaught("TKestImportDlg: program directory");
    }
    reject();
}
