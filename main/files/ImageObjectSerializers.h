// Writers and readers of image files. Every format that the program writes is
// one serializer class, every format that it reads one unserializer class; the
// image manager keeps one instance of each in a registry and tries them in
// registration order.
//
// Serializers: AbstractImageObjectSerializer with two branches, by who opens
// the destination: StreamImageObjectSerializer writes to a stream that the
// caller opened; FileSystemImageObjectSerializer creates its file (or files)
// itself from a path.
//
// Unserializers: AbstractImageObjectUnserializer is the virtual base of every
// reader, so a reader that combines branches has one description, one list of
// MIME types and one list of extensions. Branches (reached by dynamic_cast):
//   FileSystemImageObjectUnserializer: tests and reads a path;
//   ContinuousStreamImageObjectUnserializer: tests the first 1024 bytes of a
//     file (zero-filled beyond its end), then reads a binary stream positioned
//     at the file's first byte;
//   StreamImageObjectUnserializer: a continuous-stream reader that can also be
//     handed bytes already taken off the stream (a prefix);
//   PurelyInteractiveImageObjectUnserializer: asks the user instead of reading
//     a given file.
//
// Contracts: unserialize returns a new image object that nobody has listed yet
// (the caller owns it and hands it to the image manager), or null and the
// reason in lastError; it may show modal dialogs. canUnserialize only reads the file it is given. serialize
// returns false without writing anything when the object is not of its kind
// (stream serializers also when the stream is already failed); otherwise it
// writes the whole object and returns whether writing succeeded.
//
// Paths: wide-character paths are converted to UTF-8 (utf8Path) before they
// reach the library's readers and writers.
//
// Replacing files: every save goes through the replacing writer
// (VARO::fileformat::ReplacingFiles). The image manager gives stream
// serializers a stream into a file beside the target; the file-system
// serializers (Analyze, MetaImage) have the library write every file of a
// save beside its final name. Files are renamed into place only once all are
// whole, the data file before the header that names it. A save that fails
// before the renames (a full disk, a folder that takes no new file) returns
// false and leaves the files it was to replace byte for byte; in the rare
// case that a header's rename fails after its data's succeeded, the new data
// file stands beside the old header. Nothing is written in place (devices
// and pipes aside, which the image manager writes as they are); symbolic
// links at the names are followed. A file-system serializer's lastFailure
// names the file and the reason of its last failed save.
//
// Serializers and unserializers are not Qt objects; they keep no state besides
// their descriptive texts (and a reader the reason of its last failure) and
// are used in the user-interface thread only.
#ifndef TIVORE_IMAGEOBJECTSERIALIZERS_H
#define TIVORE_IMAGEOBJECTSERIALIZERS_H

#include <Common/ReplacingFiles.h>

#include <QString>
#include <QStringList>

#include <iosfwd>
#include <string>

class ImageObject;
class QWidget;

namespace VARO {
class Image;
}

// ================================================================ serializers

class AbstractImageObjectSerializer
{
public:
    AbstractImageObjectSerializer(const QString& description, const QString& mimeType,
                                  const QString& extension);
    virtual ~AbstractImageObjectSerializer();
    AbstractImageObjectSerializer(const AbstractImageObjectSerializer&) = delete;
    AbstractImageObjectSerializer& operator=(const AbstractImageObjectSerializer&) = delete;

    // Whether this format can write the object; never for null.
    virtual bool canSerialize(ImageObject* object) = 0;
    // Base of the default file name: the object's name (empty for null).
    virtual QString suggestedBaseName(ImageObject* object);
    // Human-readable name of the format (translated at construction).
    virtual const QString& description() const;
    virtual const QString& mimeType() const;
    // File extension without the dot; may be empty.
    virtual const QString& extension() const;

private:
    QString m_description;
    QString m_mimeType;
    QString m_extension;
};

// The caller opens the file as a binary output stream and closes it.
class StreamImageObjectSerializer : public AbstractImageObjectSerializer
{
public:
    StreamImageObjectSerializer(const QString& description, const QString& mimeType,
                                const QString& extension);
    ~StreamImageObjectSerializer() override;

    virtual bool serialize(ImageObject* object, std::ostream& out) = 0;
};

// The serializer creates its file or files itself.
class FileSystemImageObjectSerializer : public AbstractImageObjectSerializer
{
public:
    FileSystemImageObjectSerializer(const QString& description, const QString& mimeType,
                                    const QString& extension);
    ~FileSystemImageObjectSerializer() override;

    virtual bool serialize(ImageObject* object, const wchar_t* path) = 0;

    // The file and the reason of the last serialize that returned false
    // after trying to write; empty after a success, or when the serializer
    // did not say.
    const VARO::SaveFailure& lastFailure() const;

protected:
    // The serializers keep the failure here, and clear it when they start.
    void setLastFailure(const VARO::SaveFailure& failure);

private:
    VARO::SaveFailure m_lastFailure;
};

// ================================================================ unserializers

// Size of the header buffer offered to the continuous-stream readers.
constexpr int ImageFileHeaderSize = 1024;

class AbstractImageObjectUnserializer
{
public:
    // Leaves the three fields empty: for intermediate classes; the most-derived
    // class constructs the virtual base with its texts.
    AbstractImageObjectUnserializer();
    AbstractImageObjectUnserializer(const QString& description, const QStringList& mimeTypes,
                                    const QStringList& extensions);
    virtual ~AbstractImageObjectUnserializer();
    AbstractImageObjectUnserializer(const AbstractImageObjectUnserializer&) = delete;
    AbstractImageObjectUnserializer& operator=(const AbstractImageObjectUnserializer&) = delete;

    virtual const QString& description() const;
    virtual const QStringList& mimeTypes() const;
    // Extensions without the dot; an empty entry stands for any file.
    virtual const QStringList& extensions() const;
    // Why the last unserialize of this reader gave no object, in words for
    // the user (the image manager adds it to the reason of a failed load);
    // empty after a success or when the reader did not say.
    virtual QString lastError() const;

protected:
    // The readers keep the reason of a failure here, and clear it when they
    // start reading.
    void setLastError(const QString& error);

private:
    QString m_description;
    QStringList m_mimeTypes;
    QStringList m_extensions;
    QString m_lastError;
};

class FileSystemImageObjectUnserializer : public virtual AbstractImageObjectUnserializer
{
public:
    ~FileSystemImageObjectUnserializer() override;

    virtual bool canUnserialize(const wchar_t* path) = 0;
    virtual ImageObject* unserialize(const wchar_t* path) = 0;
};

class ContinuousStreamImageObjectUnserializer : public virtual AbstractImageObjectUnserializer
{
public:
    ~ContinuousStreamImageObjectUnserializer() override;

    // header: the first ImageFileHeaderSize bytes of the file.
    virtual bool canUnserialize(const char* header) = 0;
    // in: the file as a binary stream at its first byte.
    virtual ImageObject* unserialize(std::istream& in) = 0;
};

// A continuous-stream reader that can be handed bytes already read off the
// stream: they are read before the stream's own bytes.
class StreamImageObjectUnserializer : public ContinuousStreamImageObjectUnserializer
{
public:
    ~StreamImageObjectUnserializer() override;

    using ContinuousStreamImageObjectUnserializer::unserialize;
    // unserialize(in, nullptr, 0).
    ImageObject* unserialize(std::istream& in) override;
    virtual ImageObject* unserialize(std::istream& in, const char* prefix, int prefixLength) = 0;
};

// Asks the user what to read; nothing in the program calls it directly.
class PurelyInteractiveImageObjectUnserializer : public virtual AbstractImageObjectUnserializer
{
public:
    ~PurelyInteractiveImageObjectUnserializer() override;

    virtual ImageObject* unserialize() = 0;
};

// ================================================================ helpers

// A wide-character path as UTF-8 (empty for null).
std::string utf8Path(const wchar_t* path);
// A wide-character path as a QString (empty for null).
QString pathToQString(const wchar_t* path);
// A QString as a wide-character string for the path interfaces.
std::wstring pathToWide(const QString& path);
// The file's base name: its name without folder, up to the first dot.
QString fileBaseName(const QString& path);

// ================================================================ volume formats

// VIS: the whole volume through the window of channel 0, frame 0.
class VisSerializer : public StreamImageObjectSerializer
{
public:
    VisSerializer();
    // Any volume object.
    bool canSerialize(ImageObject* object) override;
    bool serialize(ImageObject* object, std::ostream& out) override;
};

// Sparse samples as tab-separated text "x\ty\tz\td", one sample per line in
// key order, numbers in the "C" locale with six significant digits.
class TextSerializer : public StreamImageObjectSerializer
{
public:
    TextSerializer();
    // Any sparse sample object.
    bool canSerialize(ImageObject* object) override;
    bool serialize(ImageObject* object, std::ostream& out) override;
};

// Analyze 7.5: path ending in ".hdr" (any case) or the base of path.hdr and
// path.img.
class AnalyzeSerializer : public FileSystemImageObjectSerializer
{
public:
    AnalyzeSerializer();
    bool canSerialize(ImageObject* object) override;
    bool serialize(ImageObject* object, const wchar_t* path) override;
};

// MetaImage: path ending in ".mhd" (any case) or the base of path.mhd and its
// data file.
class MhdSerializer : public FileSystemImageObjectSerializer
{
public:
    MhdSerializer();
    bool canSerialize(ImageObject* object) override;
    bool serialize(ImageObject* object, const wchar_t* path) override;
};

// An 8-bit grey bitmap of slice 0 (frame 0, channel 0) through the window of
// channel 0; width and height must be multiples of 4.
class WindowsBitmapSerializer : public StreamImageObjectSerializer
{
public:
    WindowsBitmapSerializer();
    bool canSerialize(ImageObject* object) override;
    bool serialize(ImageObject* object, std::ostream& out) override;

    // The byte of a value for a window starting at low of width w: 0 at or
    // below low, 255 at or above low + w, else the integer part of
    // (value - low) / w * 255. A window of width 0 (or not a number) gives 0
    // at or below low and 255 above.
    static unsigned char pixelByte(double value, double low, double w);
};

// VIS files recognised by their header; asks the user for the voxel size.
class VisUnserializer : public ContinuousStreamImageObjectUnserializer
{
public:
    VisUnserializer();
    bool canUnserialize(const char* header) override;
    ImageObject* unserialize(std::istream& in) override;

    // Shows the modal voxel-size dialog for the image; on OK sets its spacing
    // and returns true.
    static bool askVoxelSize(VARO::Image* image);
};

// Readers by suffix (exact, case-sensitive) of files of at least 10 bytes.
class AnalyzeUnserializer : public FileSystemImageObjectUnserializer
{
public:
    AnalyzeUnserializer();
    bool canUnserialize(const wchar_t* path) override;
    ImageObject* unserialize(const wchar_t* path) override;
};

class MhdUnserializer : public FileSystemImageObjectUnserializer
{
public:
    MhdUnserializer();
    bool canUnserialize(const wchar_t* path) override;
    ImageObject* unserialize(const wchar_t* path) override;
};

class WindowsBitmapUnserializer : public FileSystemImageObjectUnserializer
{
public:
    WindowsBitmapUnserializer();
    bool canUnserialize(const wchar_t* path) override;
    ImageObject* unserialize(const wchar_t* path) override;
};

// Single DICOM files: a suffix "dcm" or the marker "DICM" at byte 128, in
// files of at least 132 bytes whose path survives the local 8-bit encoding
// (the DICOM reader takes 8-bit paths). Read by the DICOM reader.
class DcmUnserializer : public FileSystemImageObjectUnserializer
{
public:
    DcmUnserializer();
    bool canUnserialize(const wchar_t* path) override;
    ImageObject* unserialize(const wchar_t* path) override;
};

#endif
