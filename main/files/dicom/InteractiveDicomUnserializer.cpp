/*
 * Shows a folder's files in a modal dialog and lists the DICOM tags that could tell those files
 * apart. Adding a directory only lists its files and marks the metadata stale; the files are not
 * read at that point. Switching to the second tab starts the reading: prepareTab() calls
 * updateTagTree(), which runs gatherMetadata() if the stale flag is set and rebuilds the tree from
 * m_tags. The hash outlives a pass, so returning to the tab without new files costs nothing.
 */
#include "files/dicom/InteractiveDicomUnserializer.h"

#include "files/dicom/DicomReader.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// ================================================================ unserializer

InteractiveDicomUnserializer::InteractiveDicomUnserializer()
    : AbstractImageObjectUnserializer(
          QCoreApplication::translate("QCoreApplication", "Dicom Series"),
          QStringList{QStringLiteral("application/x-dicom-series")},
          QStringList{QStringLiteral("dcm")})
{
}

InteractiveDicomUnserializer::~InteractiveDicomUnserializer() = default;

ImageObject* InteractiveDicomUnserializer::unserialize()
{
    return nullptr;
}

namespace {

// The error_code overload reports a missing or unreadable path through ec instead of throwing, and
// both count as "not a directory". A null or empty path is turned down before any conversion.
bool isDirectory(const wchar_t* path)
{
    if (!path || !*path)
        return false;
    std::error_code ec;
    const bool dir = std::filesystem::is_directory(std::filesystem::u8path(utf8Path(path)), ec);
    return dir && !ec;
}

} // namespace

bool InteractiveDicomUnserializer::canUnserialize(const wchar_t* path)
{
    return isDirectory(path);
}

// The directory test is repeated here, so a caller that did not ask canUnserialize() first gets
// null and no dialog.
ImageObject* InteractiveDicomUnserializer::unserialize(const wchar_t* path)
{
    if (!isDirectory(path))
        return nullptr;
    InteractiveDicomUnserializerDialog dialog(nullptr);
    // The rows must be in place before exec(), which blocks until the dialog is closed.
    dialog.addDirectory(pathToQString(path));
    dialog.exec();
    // Neither button produces an image: assembling the series by hand is not
    // settled yet.
    return nullptr;
}

// ================================================================ dialog

InteractiveDicomUnserializerDialog::InteractiveDicomUnserializerDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Load Dicom series"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);

    // "Files": the tree and a column of buttons beside it.
    auto* filesPage = new QWidget(m_tabs);
    auto* filesLayout = new QHBoxLayout(filesPage);
    filesTree = new QTreeWidget(filesPage);
    filesTree->setObjectName(QStringLiteral("filesTree"));
    filesTree->setHeaderLabels({tr("File name"), tr("Patient"), tr("Series")});
    filesLayout->addWidget(filesTree);
    auto* buttons = new QVBoxLayout();
    buttons->addWidget(new QPushButton(tr("Add directory ..."), filesPage));
    buttons->addWidget(new QPushButton(tr("Add files ..."), filesPage));
    buttons->addSpacing(20);
    buttons->addWidget(new QPushButton(tr("Move up"), filesPage));
    buttons->addWidget(new QPushButton(tr("Move down"), filesPage));
    buttons->addSpacing(20);
    buttons->addWidget(new QPushButton(tr("Select"), filesPage));
    buttons->addWidget(new QPushButton(tr("Unselect"), filesPage));
    buttons->addStretch();
    filesLayout->addLayout(buttons);
    m_tabs->addTab(filesPage, tr("Files"));

    // "Filters and Axes": the tag tree, a key below it, the boxes beside it.
    auto* tagsPage = new QWidget(m_tabs);
    auto* grid = new QGridLayout(tagsPage);
    tagTree = new QTreeWidget(tagsPage);
    tagTree->setObjectName(QStringLiteral("tagTree"));
    tagTree->setHeaderLabels({tr("Property"), tr("Tag"), tr("*)"), tr("**)")});
    // The tree covers rows 0 to 2 of column 0, with its key in row 3. In column 1 the property
    // name takes row 0, the axis box row 1 and the filter box rows 2 and 3, so both columns end at
    // the same height.
    grid->addWidget(tagTree, 0, 0, 3, 1);
    grid->addWidget(new QLabel(tr("Key: *) number of unique values **) ~ after filtering"), tagsPage),
                    3, 0);
    grid->addWidget(new QLabel(tr("[meta property name]"), tagsPage), 0, 1);
    grid->addWidget(new QGroupBox(tr("Axis"), tagsPage), 1, 1);
    grid->addWidget(new QGroupBox(tr("Filter"), tagsPage), 2, 1, 2, 1);
    // This page must stay the second one added: prepareTab() recognizes it by index 1 alone.
    m_tabs->addTab(tagsPage, tr("Filters and Axes"));

    auto* box = new QDialogButtonBox(Qt::Horizontal, this);
    QPushButton* accept = box->addButton(tr("not yet implemented"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = box->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(box);

    // The slot is looked up by its text, so the local button named accept does not hide the
    // dialog's accept() slot.
    connect(accept, SIGNAL(clicked()), this, SLOT(accept()));
    connect(cancel, SIGNAL(clicked()), this, SLOT(reject()));
    connect(m_tabs, SIGNAL(currentChanged(int)), this, SLOT(prepareTab(int)));
}

InteractiveDicomUnserializerDialog::~InteractiveDicomUnserializerDialog() = default;

// Rows and paths are appended, so a second call extends the list rather than replacing it, and a
// directory added twice is listed twice. m_files and the rows of filesTree grow together, in the
// same order.
void InteractiveDicomUnserializerDialog::addDirectory(const QString& directory)
{
    QDir dir(directory);
    dir.setNameFilters({QStringLiteral("*.dcm")});
    const QFileInfoList entries = dir.entryInfoList();
    for (const QFileInfo& entry : entries) {
        m_files << entry.absoluteFilePath();
        auto* row = new QTreeWidgetItem(filesTree,
                                        QStringList{entry.fileName(), tr("[patient]"), tr("[series]")});
        // setFlags() replaces the default flags, so leaving out Qt::ItemIsSelectable is what keeps
        // the row from being selected.
        row->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        row->setCheckState(0, Qt::Checked);
        // Set per entry, so a directory without matching files does not cause the files already
        // listed to be read again.
        metadataStale = true;
    }
    filesTree->resizeColumnToContents(0);
}

void InteractiveDicomUnserializerDialog::prepareTab(int index)
{
    if (index == 1)
        updateTagTree();
}

void InteractiveDicomUnserializerDialog::updateTagTree()
{
    if (!metadataStale)
        return;
    gatherMetadata();
    // Cleared only after the gathering. From here until the next file is added, opening the tab
    // keeps the existing rows.
    metadataStale = false;
    tagTree->clear();
    // A hash has no order of its own: the rows follow the tag numbers.
    QList<uint> keys = m_tags.keys();
    std::sort(keys.begin(), keys.end());
    for (uint key : keys) {
        const DicomTagInfo& info = m_tags[key];
        // A tag with one value cannot separate the files. If three files share a patient name, its
        // set has size 1 and is left out; if their instance numbers are 1, 2 and 3, the set has
        // size 3 and the row shows "3". A file that lacks the tag adds no value, so a tag present
        // in only one of the files with a single value is left out too.
        if (info.values.size() <= 1)
            continue;
        // Splits the key into its halves, each padded to four hexadecimal digits: 0x00200013
        // becomes "0020, 0013".
        const QString tag = QStringLiteral("%1, %2")
                                .arg(key >> 16, 4, 16, QLatin1Char('0'))
                                .arg(key & 0xffffu, 4, 16, QLatin1Char('0'));
        new QTreeWidgetItem(tagTree,
                            QStringList{info.name, tag, QString::number(info.values.size())});
    }
}

// Merges each file's elements into m_tags without emptying it first. Files read in an earlier pass
// are read again, but because the values are sets, a text already seen is not counted twice.
void InteractiveDicomUnserializerDialog::gatherMetadata()
{
    ++m_gatherCount;
    // The null cancel text leaves the progress dialog without a cancel button, so the loop has no
    // cancelled state to handle.
    QProgressDialog progress(tr("Gathering metadata"), QString(), 0, m_files.size(), this);
    progress.setWindowModality(Qt::WindowModal);
    for (int i = 0; i < m_files.size(); ++i) {
        progress.setValue(i + 1);
        // One file per request, so the progress follows the reading; the
        // reader child is kept between the requests.
        const std::vector<DicomFileElements> read =
            readDicomElements({m_files[i].toLocal8Bit().toStdString()}, true);
        if (read.empty() || !read.front().ok)
            continue;
        for (const DicomElementText& element : read.front().elements) {
            // The group fills the upper 16 bits and the element the lower: group 0x0010 with
            // element 0x0020 gives 0x00100020. Sorting these keys therefore orders by group first,
            // then by element.
            const uint key = (uint(element.group) << 16) | element.element;
            auto it = m_tags.find(key);
            if (it == m_tags.end()) {
                it = m_tags.insert(key, DicomTagInfo());
                // The name is taken when the key is first met; later files add only values to the
                // entry.
                it->name = element.name.empty()
                               ? QStringLiteral("gdcm::Unknown")
                               : QString::fromLocal8Bit(element.name.data(),
                                                        static_cast<int>(element.name.size()));
            }
            // Passing the length keeps a value with an embedded zero byte whole. The set drops
            // repeats, so its size is the number of distinct texts, not of files.
            it->values.insert(QString::fromUtf8(element.value.data(),
                                                     static_cast<int>(element.value.size())));
        }
    }
    progress.setValue(m_files.size());
}
