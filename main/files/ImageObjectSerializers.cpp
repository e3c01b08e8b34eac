/*
 * Converts volumes and sample sets to files and files to volumes, with one class per format on top
 * of small base classes that hold the descriptive texts and the last failure. A writer checks the
 * object's kind by dynamic_cast, and the volume writers then hold the object's data mutex while
 * the voxels are written. A path reader calls the library for a raw image, wraps it in a
 * VaroImageObject named after the file, and on null fetches the library's reason at once. The VIS
 * reader works on a stream instead and asks the user for the voxel size before it hands out an
 * object. Path conversion, suffix tests and little-endian output are shared by helpers, so a
 * change there reaches several formats.
 */
#include "files/ImageObjectSerializers.h"
#include "files/dicom/DicomReasons.h"

#include "files/dicom/DicomReader.h"
#include "views/ImageObject.h"
#include "views/SparselySampledImageObject.h"
#include "views/VaroImageObject.h"

#include <Common/Analyze.h>
#include <Common/BitmapReader.h>
#include <Common/Image.h>
#include <Common/MetaImage.h>
#include <Common/ReadError.h>
#include <Common/VisFile.h>
#include <Common/VoxelSpacing.h>

#include "files/ClassicNumberFormat.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <locale>
#include <memory>
#include <ostream>
#include <vector>

// ================================================================ serializers

AbstractImageObjectSerializer::AbstractImageObjectSerializer(const QString& description,
                                                             const QString& mimeType,
                                                             const QString& extension)
    : m_description(description), m_mimeType(mimeType), m_extension(extension)
{
}

AbstractImageObjectSerializer::~AbstractImageObjectSerializer() = default;

QString AbstractImageObjectSerializer::suggestedBaseName(ImageObject* object)
{
    return object ? object->name() : QString();
}

const QString& AbstractImageObjectSerializer::description() const
{
    return m_description;
}

const QString& AbstractImageObjectSerializer::mimeType() const
{
    return m_mimeType;
}

const QString& AbstractImageObjectSerializer::extension() const
{
    return m_extension;
}

StreamImageObjectSerializer::StreamImageObjectSerializer(const QString& description,
                                                         const QString& mimeType,
                                                         const QString& extension)
    : AbstractImageObjectSerializer(description, mimeType, extension)
{
}

StreamImageObjectSerializer::~StreamImageObjectSerializer() = default;

FileSystemImageObjectSerializer::FileSystemImageObjectSerializer(const QString& description,
                                                                 const QString& mimeType,
                                                                 const QString& extension)
    : AbstractImageObjectSerializer(description, mimeType, extension)
{
}

FileSystemImageObjectSerializer::~FileSystemImageObjectSerializer() = default;

// Returns a reference to the member itself, and the next serialize clears that member when it
// starts. A caller that needs the failure for longer has to copy it first.
const VARO::SaveFailure& FileSystemImageObjectSerializer::lastFailure() const
{
    return m_lastFailure;
}

void FileSystemImageObjectSerializer::setLastFailure(const VARO::SaveFailure& failure)
{
    m_lastFailure = failure;
}

// ================================================================ unserializers

AbstractImageObjectUnserializer::AbstractImageObjectUnserializer() = default;

AbstractImageObjectUnserializer::AbstractImageObjectUnserializer(const QString& description,
                                                                 const QStringList& mimeTypes,
                                                                 const QStringList& extensions)
    : m_description(description), m_mimeTypes(mimeTypes), m_extensions(extensions)
{
}

AbstractImageObjectUnserializer::~AbstractImageObjectUnserializer() = default;

const QString& AbstractImageObjectUnserializer::description() const
{
    return m_description;
}

const QStringList& AbstractImageObjectUnserializer::mimeTypes() const
{
    return m_mimeTypes;
}

const QStringList& AbstractImageObjectUnserializer::extensions() const
{
    return m_extensions;
}

// Returned by value, so the text a caller holds stays as it is when a later unserialize clears or
// replaces the member.
QString AbstractImageObjectUnserializer::lastError() const
{
    return m_lastError;
}

void AbstractImageObjectUnserializer::setLastError(const QString& error)
{
    m_lastError = error;
}

FileSystemImageObjectUnserializer::~FileSystemImageObjectUnserializer() = default;

ContinuousStreamImageObjectUnserializer::~ContinuousStreamImageObjectUnserializer() = default;

StreamImageObjectUnserializer::~StreamImageObjectUnserializer() = default;

// Lets a derived class implement only the three-argument form: a plain stream read is the same
// read with an empty prefix.
ImageObject* StreamImageObjectUnserializer::unserialize(std::istream& in)
{
    return unserialize(in, nullptr, 0);
}

PurelyInteractiveImageObjectUnserializer::~PurelyInteractiveImageObjectUnserializer() = default;

// ================================================================ helpers

QString pathToQString(const wchar_t* path)
{
    // fromWCharArray would read through the pointer, so null is turned into an empty string here
    // and the helpers built on this one accept null as well.
    if (!path)
        return QString();
    // No length is passed, so the text is read up to its terminating zero.
    return QString::fromWCharArray(path);
}

std::string utf8Path(const wchar_t* path)
{
    // The bytes stay in a named variable because constData() points into them until the string has
    // been copied.
    const QByteArray bytes = pathToQString(path).toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::wstring pathToWide(const QString& path)
{
    return path.toStdWString();
}

QString fileBaseName(const QString& path)
{
    // QFileInfo::baseName stops at the first dot and suffix() starts after the last one:
    // "brain.t1.hdr" has the base name "brain" and the suffix "hdr".
    return QFileInfo(path).baseName();
}

// ================================================================ volume formats

namespace {

QString translatedDescription(const char* text)
{
    // The context has to be the one given to QT_TRANSLATE_NOOP in the constructors, since the
    // lookup uses context and text together. The constructors store the result, so a translator
    // installed later does not change a description.
    return QCoreApplication::translate("QCoreApplication", text);
}

VaroImageObject* volumeObject(ImageObject* object)
{
    // dynamic_cast of null yields null, so a null object needs no test of its own. An object
    // without an image is refused too, which lets callers use image() on the result without
    // checking it again.
    VaroImageObject* volume = dynamic_cast<VaroImageObject*>(object);
    return volume && volume->image() ? volume : nullptr;
}

// Size of a regular file (symbolic links followed), or -1 for anything else.
long long regularFileSize(const wchar_t* path)
{
    if (!path)
        return -1;
    const std::string utf8 = utf8Path(path);
    std::error_code ec;
    const std::filesystem::path p(utf8);
    // The error_code overloads report a missing or unreadable path through ec instead of throwing.
    // The callers compare the result with a minimum size, so -1 fails their test without a
    // separate check.
    if (!std::filesystem::is_regular_file(p, ec) || ec)
        return -1;
    // The file can vanish between the two calls, so the error is checked again before the size is
    // used.
    const auto size = std::filesystem::file_size(p, ec);
    return ec ? -1 : static_cast<long long>(size);
}

// The text after the last dot of the file name (not of a folder).
QString fileSuffix(const wchar_t* path)
{
    return QFileInfo(pathToQString(path)).suffix();
}

bool acceptsBySuffix(const wchar_t* path, const char* suffix)
{
    // The suffix comparison is exact, so "scan.HDR" is refused here although stripSuffix would
    // accept it when saving. A missing file or a folder has size -1 and fails the minimum of 10
    // bytes.
    return fileSuffix(path) == QLatin1String(suffix) && regularFileSize(path) >= 10;
}

// The path without a trailing ".<suffix>" (compared ignoring case).
std::wstring stripSuffix(const wchar_t* path, const QString& suffix)
{
    QString text = pathToQString(path);
    const QString dotted = QLatin1Char('.') + suffix;
    // At most one suffix is removed: for "hdr", "scan.HDR" becomes "scan", "scan.hdr.hdr" becomes
    // "scan.hdr", and "scan.img" stays whole.
    if (text.endsWith(dotted, Qt::CaseInsensitive))
        text.chop(dotted.size());
    return pathToWide(text);
}

// The library's reason for the last failed read.
QString libraryReadError()
{
    return QString::fromStdString(VARO::lastReadError());
}

ImageObject* wrapVolume(VARO::Image* image, const wchar_t* path)
{
    // Null passes through so that the calling reader can see the failed read and ask for its
    // reason.
    if (!image)
        return nullptr;
    return new VaroImageObject(image, fileBaseName(pathToQString(path)), nullptr);
}

// Shifts give the low byte first whatever the byte order of the machine: 1078 is 0x0436 and is
// stored as 36 04. The caller must provide two bytes at p.
void putLE16(char* p, uint16_t v)
{
    p[0] = static_cast<char>(v & 0xff);
    p[1] = static_cast<char>(v >> 8);
}

// The four-byte counterpart of putLE16: 1078 is stored as 36 04 00 00.
void putLE32(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

} // namespace

// ---------------------------------------------------------------- VIS

VisSerializer::VisSerializer()
    : StreamImageObjectSerializer(translatedDescription(QT_TRANSLATE_NOOP("QCoreApplication", "Zavivaroru VIS format")),
                                  QStringLiteral("application/x-grosshadern-vis"),
                                  QStringLiteral("vis"))
{
}

bool VisSerializer::canSerialize(ImageObject* object)
{
    return volumeObject(object) != nullptr;
}

bool VisSerializer::serialize(ImageObject* object, std::ostream& out)
{
    VaroImageObject* volume = volumeObject(object);
    if (!volume || !out.good())
        return false;
    // The name is held in a variable for the whole function because the writer gets only a pointer
    // into it.
    const QByteArray name = volume->name().toLocal8Bit();
    // Under the data mutex a rasterizer's pass is written whole or not at
    // all; nothing here asks a question or repaints.
    std::lock_guard<std::mutex> data(volume->dataMutex());
    return writeVisStream(out, volume->image(), name.constData(), nullptr, 0, 0);
}

// ---------------------------------------------------------------- samples as text

TextSerializer::TextSerializer()
    : StreamImageObjectSerializer(translatedDescription(QT_TRANSLATE_NOOP("QCoreApplication", "Text (tab separated values)")),
                                  QStringLiteral("text/plain"), QStringLiteral("txt"))
{
}

bool TextSerializer::canSerialize(ImageObject* object)
{
    return dynamic_cast<SparselySampledImageObject*>(object) != nullptr;
}

bool TextSerializer::serialize(ImageObject* object, std::ostream& out)
{
    SparselySampledImageObject* samples = dynamic_cast<SparselySampledImageObject*>(object);
    // The stream is tested before anything is written, so a refused call leaves both its contents
    // and its format untouched.
    if (!samples || !out.good())
        return false;
    // Numbers in the "C" locale whatever the user's; the stream's own locale
    // and format are given back afterwards.
    const ClassicNumberFormat classic(out);

    // Flushing here and after each sample pushes the text out of the stream's buffer, so a failed
    // write shows up in out.good() and ends the loop early instead of being noticed only at the
    // end.
    out << "x\ty\tz\td" << '\n' << std::flush;
    QMapIterator<Vector3d, double> it = samples->sampleIterator();
    while (it.hasNext() && out.good()) {
        it.next();
        const Vector3d& p = it.key();
        out << p.x() << '\t' << p.y() << '\t' << p.z() << '\t' << it.value() << '\n' << std::flush;
    }
    const bool good = out.good();
    return good;
}

// ---------------------------------------------------------------- Analyze, MetaImage

AnalyzeSerializer::AnalyzeSerializer()
    : FileSystemImageObjectSerializer(translatedDescription(QT_TRANSLATE_NOOP("QCoreApplication", "Analyze file")),
                                      QStringLiteral("application/x-analyze"),
                                      QStringLiteral("hdr"))
{
}

bool AnalyzeSerializer::canSerialize(ImageObject* object)
{
    return volumeObject(object) != nullptr;
}

bool AnalyzeSerializer::serialize(ImageObject* object, const wchar_t* path)
{
    // Cleared before the checks, so a refused object or a null path does not leave the failure of
    // an earlier save behind.
    setLastFailure({});
    VaroImageObject* volume = volumeObject(object);
    if (!volume || !path)
        return false;
    // The writer takes the base name without the suffix. This is worked out before the lock, which
    // is then held only around the write and the fetch of its failure.
    const std::wstring base = stripSuffix(path, QStringLiteral("hdr"));
    std::lock_guard<std::mutex> data(volume->dataMutex());
    // The library writer reports success as 0, which is turned into true here.
    const bool saved = writeAnalyzeImage(base.c_str(), volume->image()) == 0;
    // A success may name backups it could not remove.
    setLastFailure(VARO::lastSaveFailure());
    return saved;
}

MhdSerializer::MhdSerializer()
    : FileSystemImageObjectSerializer(translatedDescription(QT_TRANSLATE_NOOP("QCoreApplication", "MetaImage file")),
                                      QStringLiteral("application/x-meta-image"),
                                      QStringLiteral("mhd"))
{
}

bool MhdSerializer::canSerialize(ImageObject* object)
{
    return volumeObject(object) != nullptr;
}

// Follows the same steps as AnalyzeSerializer::serialize with another suffix and writer: clear the
// failure, check, strip, lock, write, then fetch the library's failure. The fetch has to come
// after the write whose outcome it describes.
bool MhdSerializer::serialize(ImageObject* object, const wchar_t* path)
{
    setLastFailure({});
    VaroImageObject* volume = volumeObject(object);
    if (!volume || !path)
        return false;
    const std::wstring base = stripSuffix(path, QStringLiteral("mhd"));
    std::lock_guard<std::mutex> data(volume->dataMutex());
    const bool saved = writeMetaImage(base.c_str(), volume->image()) == 0;
    // A success may name backups it could not remove.
    setLastFailure(VARO::lastSaveFailure());
    return saved;
}

// ---------------------------------------------------------------- bitmap

WindowsBitmapSerializer::WindowsBitmapSerializer()
    : StreamImageObjectSerializer(translatedDescription(QT_TRANSLATE_NOOP("QCoreApplication", "Windows bitmap")),
                                  QStringLiteral("image/bmp"), QStringLiteral("bmp"))
{
}

bool WindowsBitmapSerializer::canSerialize(ImageObject* object)
{
    VaroImageObject* volume = volumeObject(object);
    if (!volume)
        return false;
    const int width = volume->image()->getDimension(0);
    const int height = volume->image()->getDimension(1);
    // Bitmap rows are padded to a multiple of four bytes. At one byte per pixel a width divisible
    // by 4 needs no padding, and serialize relies on this when it writes bare rows. The tests for
    // > 0 are needed because 0 % 4 is also 0.
    return width > 0 && height > 0 && width % 4 == 0 && height % 4 == 0;
}

unsigned char WindowsBitmapSerializer::pixelByte(double value, double low, double w)
{
    if (std::isnan(value))
        return 0;
    // Written as a negated comparison so that a width that is not a number lands here together
    // with zero and negative widths; isfinite adds the infinite ones. The division below therefore
    // gets a positive finite w.
    if (!(w > 0.0) || !std::isfinite(w)) {
        // No width to scale by: everything above the window's lower end is
        // bright.
        return value > low ? 255 : 0;
    }
    // Computes the position in the window as a fraction, in float precision. With low 100 and w
    // 200, the value 150 gives 0.25, then 63.75, and the byte is 63; 100 gives 0 and 300 gives
    // 255.
    float t = static_cast<float>((static_cast<float>(value) - static_cast<float>(low)) /
                                 static_cast<float>(w));
    // Both ends are cut off before the conversion to int, which is undefined for values that int
    // cannot hold. The negated test also catches a fraction that is not a number, as infinity
    // minus infinity would give.
    if (!(t > 0.0f))
        return 0;
    if (t >= 1.0f)
        return 255;
    return static_cast<unsigned char>(static_cast<int>(t * 255.0f));
}

bool WindowsBitmapSerializer::serialize(ImageObject* object, std::ostream& out)
{
    // canSerialize has confirmed a volume with an image, which is why the results of volumeObject
    // are used below without a null test.
    if (!canSerialize(object) || !out.good())
        return false;
    std::lock_guard<std::mutex> data(volumeObject(object)->dataMutex());
    VARO::Image* image = volumeObject(object)->image();
    const uint32_t width = static_cast<uint32_t>(image->getDimension(0));
    const uint32_t height = static_cast<uint32_t>(image->getDimension(1));
    // Widened to 64 bits before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and slip
    // past the size test.
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    // The file size field holds pixels plus 1078 in 32 bits, so at most 4294966217 pixels fit. The
    // test comes before the first write, so nothing is written for an image that is too large.
    if (pixels > 0xFFFFFFFFull - 1078)
        return false;  // the size fields cannot hold it

    // 1078 bytes are the 14-byte file header, the 40-byte info header and a palette of 256 entries
    // of 4 bytes. The same number is the offset of the first pixel, so the size, the offset and
    // this array have to change together.
    char header[1078];
    // Fields not set below stay zero. For the count of used colours, zero means the full palette
    // at 8 bits per pixel.
    std::memset(header, 0, sizeof header);
    header[0] = 'B';
    header[1] = 'M';
    putLE32(header + 2, static_cast<uint32_t>(1078 + pixels));
    putLE32(header + 10, 1078);
    putLE32(header + 14, 40);
    putLE32(header + 18, width);
    // A positive height means that rows are stored from the bottom up, so the row y = 0, written
    // first, is the lowest row of the picture.
    putLE32(header + 22, height);
    putLE16(header + 26, 1);
    putLE16(header + 28, 8);
    putLE32(header + 30, 0);
    putLE32(header + 34, static_cast<uint32_t>(pixels));
    // The resolution fields count pixels per metre, so 1000 describes pixels of 1 mm, whatever the
    // volume's spacing.
    putLE32(header + 38, 1000);
    putLE32(header + 42, 1000);
    for (int i = 0; i < 256; ++i) {
        // Entry i is the grey level i, so a pixel byte is directly its brightness. The entries
        // start at byte 54, after both headers; the last one begins at 54 + 4 * 255 = 1074 and
        // ends the array.
        char* entry = header + 54 + 4 * i;
        entry[0] = entry[1] = entry[2] = static_cast<char>(i);
        entry[3] = 0;
    }
    out.write(header, sizeof header);

    const float low = image->getLowerIntensity(0);
    const float w = image->getWindow(0);
    // One row is converted at a time and the buffer reused, so memory grows with the width and not
    // with the whole slice. The loop ends at the first failed write.
    std::vector<char> row(width);
    for (uint32_t y = 0; y < height && out.good(); ++y) {
        for (uint32_t x = 0; x < width; ++x)
            row[x] = static_cast<char>(
                pixelByte(image->getValue(static_cast<int>(x), static_cast<int>(y), 0, 0, 0), low, w));
        out.write(row.data(), static_cast<std::streamsize>(width));
    }
    // Flushed before the state is read, so that an error in writing the buffered bytes counts as a
    // failed save.
    out.flush();
    return out.good();
}

// ---------------------------------------------------------------- VIS reading

VisUnserializer::VisUnserializer()
    : AbstractImageObjectUnserializer(translatedDescription(QT_TRANSLATE_NOOP("QCoreApplication", "Zavivaroru VIS format")),
                                      QStringList{QStringLiteral("application/x-grosshadern-vis")},
                                      QStringList{QStringLiteral("vis")})
{
}

bool VisUnserializer::canUnserialize(const char* header)
{
    if (!header)
        return false;
    // Builds a little-endian word byte by byte, which works for any host byte order and any
    // alignment of the buffer. The unsigned bytes keep values from 0x80 up from being
    // sign-extended.
    auto word = [header](int offset) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(header + offset);
        return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
               (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    };
    // All five words must match. The first stands in the file as the bytes 15 CD 5B 07. The
    // highest byte looked at is 55, so the buffer must hold at least 56 bytes.
    return word(0) == 123456789u && word(12) == 1u && word(32) == 1u && word(36) == 0u &&
           word(52) == 1u;
}

namespace {

// A voxel size typed by the user: a positive finite number with a decimal
// point, whatever the user's locale.
bool parseVoxelSize(const QString& text, float* value)
{
    // The C locale fixes the decimal point, and rejecting group separators makes "1,000" an error
    // instead of one thousand.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = c.toDouble(text.trimmed(), &ok);
    // A positive, finite, normal float, as every reader takes a spacing.
    if (!ok || !(v > 0.0) || !VARO::isNormalSpacing(v))
        return false;
    // Callers that only want to test the text pass null. On failure the target is left unchanged.
    if (value)
        *value = static_cast<float>(v);
    return true;
}

} // namespace

bool VisUnserializer::askVoxelSize(VARO::Image* image)
{
    // The dialog lives on the stack and is the parent of the widgets made here, so they are
    // destroyed with it on every return.
    QDialog dialog;
    QGridLayout* grid = new QGridLayout(&dialog);
    QLabel* text = new QLabel(
        QObject::tr("The image being loaded consists of %1x%2x%3 voxels without information on "
                    "physical dimensions. Enter one voxel's dimensions.")
            .arg(image->getWidth())
            .arg(image->getHeight())
            .arg(image->getDepth()),
        &dialog);
    text->setWordWrap(true);
    grid->addWidget(text, 0, 0, 1, 3);

    const QString names[3] = {QObject::tr("voxel x size:"), QObject::tr("voxel y size:"),
                              QObject::tr("voxel z size:")};
    QLineEdit* edits[3];
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(names[i], &dialog), i + 1, 0);
        edits[i] = new QLineEdit(QStringLiteral("1.0"), &dialog);
        edits[i]->setMaxLength(10);
        grid->addWidget(edits[i], i + 1, 1);
        grid->addWidget(new QLabel(QObject::tr("mm"), &dialog), i + 1, 2);
    }
    QDialogButtonBox* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    grid->addWidget(buttons, 4, 0, 1, 3);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);

    // Holds a reference to the local array of edits. The copies kept by the connections below use
    // it too, so the array has to stay in place while the dialog runs.
    auto allValid = [&edits]() {
        for (QLineEdit* edit : edits) {
            if (!parseVoxelSize(edit->text(), nullptr))
                return false;
        }
        return true;
    };
    // OK does nothing until all three sizes are positive numbers.
    auto refresh = [ok, allValid]() { ok->setEnabled(allValid()); };
    // Runs only on a change of text. No first call is needed, because the initial "1.0" in each
    // field is valid and OK starts enabled.
    for (QLineEdit* edit : edits)
        QObject::connect(edit, &QLineEdit::textChanged, &dialog, refresh);
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&dialog, allValid]() {
        if (allValid())
            dialog.accept();
    });
    QObject::connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, &dialog,
                     &QDialog::reject);

    // Cancelling or closing the dialog leaves the image's spacing as it was.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    float size[3];
    for (int i = 0; i < 3; ++i) {
        // Parses once more, this time to get the numbers. The spacing is set only after all three
        // have been read, so a failure cannot leave it half changed.
        if (!parseVoxelSize(edits[i]->text(), &size[i]))
            return false;
    }
    image->setSpacing(size[0], size[1], size[2], 1.0f);
    return true;
}

ImageObject* VisUnserializer::unserialize(std::istream& in)
{
    setLastError(QString());
    // The unique_ptr frees the image when the user declines to give a voxel size; release() gives
    // up that hold only when the object is built.
    std::unique_ptr<VARO::Image> image(readVisStream(in));
    if (!image) {
        setLastError(libraryReadError());
        return nullptr;
    }
    if (!askVoxelSize(image.get())) {
        setLastError(QObject::tr("The voxel size was not given."));
        return nullptr;
    }
    // The name is empty because a stream carries no file name to derive one from.
    return new VaroImageObject(image.release(), QString(), nullptr);
}

// ---------------------------------------------------------------- path readers

AnalyzeUnserializer::AnalyzeUnserializer()
    : AbstractImageObjectUnserializer(translatedDescription(QT_TRANSLATE_NOOP("QCoreApplication", "Analyze file")),
                                      QStringList{QStringLiteral("application/x-analyze")},
                                      QStringList{QStringLiteral("hdr")})
{
}

bool AnalyzeUnserializer::canUnserialize(const wchar_t* path)
{
    return acceptsBySuffix(path, "hdr");
}

ImageObject* AnalyzeUnserializer::unserialize(const wchar_t* path)
{
    setLastError(QString());
    // A null path returns without a reason, so lastError stays empty in that case.
    if (!path)
        return nullptr;
    ImageObject* object = wrapVolume(readAnalyzeImage(path), path);
    // Asked for right after the failed read, since the library keeps only the reason of its last
    // one.
    if (!object)
        setLastError(libraryReadError());
    return object;
}

MhdUnserializer::MhdUnserializer()
    : AbstractImageObjectUnserializer(translatedDescription(QT_TRANSLATE_NOOP("QCoreApplication", "MetaImage file")),
                                      QStringList{QStringLiteral("application/x-meta-image")},
                                      QStringList{QStringLiteral("mhd")})
{
}

bool MhdUnserializer::canUnserialize(const wchar_t* path)
{
    return acceptsBySuffix(path, "mhd");
}

ImageObject* MhdUnserializer::unserialize(const wchar_t* path)
{
    setLastError(QString());
    if (!path)
        return nullptr;
    ImageObject* object = wrapVolume(readMetaImage(path), path);
    if (!object)
        setLastError(libraryReadError());
    return object;
}

WindowsBitmapUnserializer::WindowsBitmapUnserializer()
    : AbstractImageObjectUnserializer(translatedDescription(QT_TRANSLATE_NOOP("QCoreApplication", "Windows bitmap")),
                                      QStringList{QStringLiteral("image/bmp")},
                                      QStringList{QStringLiteral("bmp")})
{
}

bool WindowsBitmapUnserializer::canUnserialize(const wchar_t* path)
{
    return acceptsBySuffix(path, "bmp");
}

ImageObject* WindowsBitmapUnserializer::unserialize(const wchar_t* path)
{
    setLastError(QString());
    if (!path)
        return nullptr;
    // The temporary UTF-8 string lives until the end of this full expression, so the pointer from
    // c_str() stays valid during the read.
    ImageObject* object = wrapVolume(readWindowsBitmap(utf8Path(path).c_str()), path);
    if (!object)
        setLastError(libraryReadError());
    return object;
}

// ---------------------------------------------------------------- single DICOM files

DcmUnserializer::DcmUnserializer()
    : AbstractImageObjectUnserializer(translatedDescription(QT_TRANSLATE_NOOP("QCoreApplication", "Dicom file")),
                                      QStringList{QStringLiteral("application/dicom")},
                                      QStringList{QStringLiteral("dcm")})
{
}

namespace {

// The path in the local 8-bit encoding, or nothing when that encoding cannot
// represent it.
bool localPath(const wchar_t* path, QByteArray* local)
{
    if (!path)
        return false;
    const QString text = pathToQString(path);
    const QByteArray bytes = text.toLocal8Bit();
    // Characters that the encoding lacks are lost or replaced on the way, so converting back and
    // comparing reveals them. An empty path, which is also what null would give, is refused as
    // well.
    if (text.isEmpty() || QString::fromLocal8Bit(bytes) != text)
        return false;
    if (local)
        *local = bytes;
    return true;
}

} // namespace

bool DcmUnserializer::canUnserialize(const wchar_t* path)
{
    // 132 bytes are the 128 before the marker plus its 4, so the read below fits in a file that
    // passes. The path is tested first because unserialize could not hand it to the DICOM reader
    // otherwise.
    if (!localPath(path, nullptr) || regularFileSize(path) < 132)
        return false;
    // The suffix alone is enough, without opening the file, so a file named this way is accepted
    // even if it has no marker. Other names are decided by the bytes.
    if (fileSuffix(path) == QLatin1String("dcm"))
        return true;
    std::ifstream in(std::filesystem::u8path(utf8Path(path)), std::ios::in | std::ios::binary);
    char head[132];
    if (!in.is_open() || !in.read(head, sizeof head))
        return false;
    return std::memcmp(head + 128, "DICM", 4) == 0;
}

ImageObject* DcmUnserializer::unserialize(const wchar_t* path)
{
    setLastError(QString());
    QByteArray local;
    // Returns null without a reason for a path that the local encoding cannot hold; canUnserialize
    // refuses such a path beforehand.
    if (!localPath(path, &local))
        return nullptr;
    ImageObject* object = wrapVolume(loadDicomFile(local.constData()), path);
    if (!object) {
        // The reader names the file; it is the one being loaded.
        const DicomReason reason = lastDicomReason();
        QString error = dicomReasonText(reason.code, reason.args);
        // Without a reason code the reader's plain message is used instead of the text built from
        // code and arguments.
        if (!reason.code) {
            error = QString::fromLocal8Bit(lastDicomError().c_str());
            const QString own = QString::fromLocal8Bit(local) + QStringLiteral(": ");
            // Removes the path only where it opens the message: for "/data/a.dcm", the message
            // "/data/a.dcm: cannot read" becomes "cannot read". A message that starts differently
            // is kept whole.
            if (error.startsWith(own))
                error.remove(0, own.size());
        }
        setLastError(error);
    }
    return object;
}
