// Why the DICOM reader refuses a file: the codes and their arguments (sizes,
// tags, texts of the file) that travel on the reader child's protocol, and
// their English wording, once. Plain C++: the reader child words its
// refusals with it, the program words them in the user's language
// (main/files/dicom/DicomReasons.h).
#ifndef TIVORE_DICOMREASONCODES_H
#define TIVORE_DICOMREASONCODES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

namespace dicomreason {

// The codes; the numbers are the protocol's, never reused (a number may
// stay unused).
enum Code : uint16_t {
  kNone = 0,
  kCannotOpen = 1,
  kEmpty = 2,
  kCannotRead = 3,
  kHeaderPastEnd = 4,
  kClaimsMore = 5,
  kSequenceWithoutEnd = 6,
  kUnexpectedInSequence = 7,
  kFragmentOfUndefinedLength = 8,
  kNestedTooDeep = 9,
  kStrayItem = 10,
  kItemWithoutEnd = 11,
  kMetaOfUndefinedLength = 12,
  kTruncatedPixelData = 13,
  kCompressedCannotHold = 14,
  kBitsAllocatedNotRead = 15,
  kImageSizeTooLarge = 16,
  kMetaUnreadable = 17,
  kDeflatedDamaged = 18,
  kDeflatedCutShort = 19,
  kDeflatedTooLarge = 20,
  kNotReadableFile = 21,
  kNotReadableImage = 22,
  kFramesNotANumber = 23,
  kNoPixels = 24,
  kFramesDiffer = 25,
  kSamplesNotRead = 26,
  kPixelTypeNotRead = 27,
  kDiffersInColumns = 28,
  kDiffersInRows = 29,
  kDiffersInFrames = 30,
  kDiffersInBits = 31,
  kDiffersInSamples = 32,
  kTooManyVoxels = 33,
  kDecodesToOtherSize = 34,
  kNoPixelData = 35,
  kLessPixelData = 36,
  kNoMemory = 37,
  kCannotDecode = 38,
  kReadError = 39,
  kReaderStopped = 40,
  kUnreadableReply = 41,
  // A reader that died or stalled on a file twice.
  kReaderKilled = 42,
  kReaderStalled = 43,
  // Reasons the program gives itself for a file or a load.
  kReplyDiffersFromHeader = 45,
  kDiffersFromFirst = 46,
  kNoMemoryForVolume = 47,
  kPixelDataNotTaken = 48,
  kVolumeTooLarge = 49,
  kPropertiesNotSet = 50,
  kGaveUp = 51,
  kCancelled = 52,
  kNotRead = 53,
  kNotOfTheScan = 55,
  kNoSuchSeries = 56,
  kNotAFolder = 57,
  kCannotList = 58,
  // A reader's reply on a file that disagrees with its scanned header.
  kReplyBitsDifferFromHeader = 70,
  // A load whose voxels do not fit where the program lets the reader write
  // them.
  kVoxelsExceedRoom = 71,
  // A reader program that never greeted the program.
  kReaderCouldNotStart = 72,
  // Files that are no DICOM files, or no files at all.
  kNotDicom = 73,
  kNotRegularFile = 74,
  // What the DICOM library threw on a file: its own words (an exception's
  // text) are the first argument, for standard error only.
  kLibraryCannotRead = 75,
  kLibraryCannotDecodeImage = 76,
  // A folder that a save cut off while it replaced its files left holding
  // parts of two series.
  kCutOffSave = 77,
  kValuesBeyondType = 78,
  kDamagedStream = 79,
  kSingleBitNotRead = 80,
  kCodeCount
};

// The English text of a code, %1, %2, ... standing for its arguments; null
// for an unknown code.
inline const char* englishTemplate(uint16_t code) {
  switch (code) {
    case kCannotOpen: return QT_TRANSLATE_NOOP("DicomReasons", "cannot be opened");
    case kEmpty: return QT_TRANSLATE_NOOP("DicomReasons", "is empty");
    case kCannotRead: return QT_TRANSLATE_NOOP("DicomReasons", "cannot be read");
    case kHeaderPastEnd:
      return QT_TRANSLATE_NOOP("DicomReasons", "an element header runs past its end at byte %1");
    case kClaimsMore:
      return QT_TRANSLATE_NOOP("DicomReasons",
                               "element %1 claims %2 bytes where %3 remain (truncated or damaged file)");
    case kSequenceWithoutEnd:
      return QT_TRANSLATE_NOOP("DicomReasons", "a sequence has no end (truncated file)");
    case kUnexpectedInSequence:
      return QT_TRANSLATE_NOOP("DicomReasons", "unexpected element %1 in a sequence");
    case kFragmentOfUndefinedLength:
      return QT_TRANSLATE_NOOP("DicomReasons", "a fragment of undefined length");
    case kNestedTooDeep: return QT_TRANSLATE_NOOP("DicomReasons", "sequences nested more than 64 deep");
    case kStrayItem: return QT_TRANSLATE_NOOP("DicomReasons", "stray item %1 at byte %2");
    case kItemWithoutEnd: return QT_TRANSLATE_NOOP("DicomReasons", "an item has no end (truncated file)");
    case kMetaOfUndefinedLength:
      return QT_TRANSLATE_NOOP("DicomReasons", "meta element %1 of undefined length");
    case kTruncatedPixelData:
      return QT_TRANSLATE_NOOP("DicomReasons",
                               "is truncated: its pixel data hold %1 of the %2 bytes its size needs");
    case kCompressedCannotHold:
      return QT_TRANSLATE_NOOP("DicomReasons",
                               "its %1 bytes of compressed pixel data cannot hold %2 decoded bytes");
    case kBitsAllocatedNotRead: return QT_TRANSLATE_NOOP("DicomReasons", "Bits Allocated %1 is not read");
    case kImageSizeTooLarge:
      return QT_TRANSLATE_NOOP("DicomReasons", "is too large (its image size does not fit in 64 bits)");
    case kMetaUnreadable: return QT_TRANSLATE_NOOP("DicomReasons", "its meta group cannot be read");
    case kDeflatedDamaged: return QT_TRANSLATE_NOOP("DicomReasons", "its deflated data set is damaged");
    case kDeflatedCutShort: return QT_TRANSLATE_NOOP("DicomReasons", "its deflated data set is cut short");
    case kDeflatedTooLarge:
      return QT_TRANSLATE_NOOP("DicomReasons",
                               "its deflated data set inflates to more than the %1 bytes its header "
                               "and image size allow");
    case kNotReadableFile: return QT_TRANSLATE_NOOP("DicomReasons", "not a readable DICOM file");
    case kNotReadableImage: return QT_TRANSLATE_NOOP("DicomReasons", "not a readable DICOM image");
    case kFramesNotANumber:
      return QT_TRANSLATE_NOOP("DicomReasons", "Number of Frames \"%1\" is not a number");
    case kNoPixels: return QT_TRANSLATE_NOOP("DicomReasons", "has no pixels (columns, rows or frames 0)");
    case kFramesDiffer:
      return QT_TRANSLATE_NOOP("DicomReasons", "Number of Frames differs from the frames of its pixel data");
    case kSamplesNotRead: return QT_TRANSLATE_NOOP("DicomReasons", "%1 samples per pixel are not read");
    case kPixelTypeNotRead: return QT_TRANSLATE_NOOP("DicomReasons", "pixel type %1 is not read");
    case kDiffersInColumns:
      return QT_TRANSLATE_NOOP("DicomReasons", "differs from the first file in its columns (%1 instead of %2)");
    case kDiffersInRows:
      return QT_TRANSLATE_NOOP("DicomReasons", "differs from the first file in its rows (%1 instead of %2)");
    case kDiffersInFrames:
      return QT_TRANSLATE_NOOP("DicomReasons", "differs from the first file in its frames (%1 instead of %2)");
    case kDiffersInBits:
      return QT_TRANSLATE_NOOP("DicomReasons",
                               "differs from the first file in its bits allocated (%1 instead of %2)");
    case kDiffersInSamples:
      return QT_TRANSLATE_NOOP("DicomReasons", "differs from the first file in its samples (%1 instead of %2)");
    case kTooManyVoxels: return QT_TRANSLATE_NOOP("DicomReasons", "is too large (2^32 voxels or more)");
    case kDecodesToOtherSize: return QT_TRANSLATE_NOOP("DicomReasons", "decodes to %1 bytes instead of %2");
    case kNoPixelData: return QT_TRANSLATE_NOOP("DicomReasons", "has no pixel data");
    case kLessPixelData: return QT_TRANSLATE_NOOP("DicomReasons", "holds less pixel data than its size needs");
    case kNoMemory: return QT_TRANSLATE_NOOP("DicomReasons", "no memory for its pixel data");
    case kCannotDecode: return QT_TRANSLATE_NOOP("DicomReasons", "pixel data cannot be decoded");
    case kReadError: return QT_TRANSLATE_NOOP("DicomReasons", "cannot be read (%1)");
    case kReaderStopped:
      return QT_TRANSLATE_NOOP("DicomReasons", "the DICOM reader stopped on it (damaged file)");
    case kUnreadableReply: return QT_TRANSLATE_NOOP("DicomReasons", "unreadable reply of the DICOM reader");
    case kReaderKilled:
      return QT_TRANSLATE_NOOP("DicomReasons", "the DICOM reader was ended by signal %1 each time it read it");
    case kReaderStalled:
      return QT_TRANSLATE_NOOP("DicomReasons", "the DICOM reader did not finish it within %1 s, twice");
    case kReplyDiffersFromHeader:
      return QT_TRANSLATE_NOOP("DicomReasons", "the DICOM reader gave %1 x %2 x %3 where the file's header holds %4 x %5 x %6 (broken reply)");
    case kDiffersFromFirst:
      return QT_TRANSLATE_NOOP("DicomReasons", "differs in size or pixel type from the first file");
    case kNoMemoryForVolume:
      return QT_TRANSLATE_NOOP("DicomReasons", "no memory for the volume");
    case kPixelDataNotTaken:
      return QT_TRANSLATE_NOOP("DicomReasons", "its pixel data could not be taken from the DICOM reader");
    case kVolumeTooLarge:
      return QT_TRANSLATE_NOOP("DicomReasons", "the volume would hold 2^32 voxels or more");
    case kPropertiesNotSet:
      return QT_TRANSLATE_NOOP("DicomReasons", "its properties could not be set");
    case kGaveUp:
      return QT_TRANSLATE_NOOP("DicomReasons", "gave up after %1 s without a file read (the time a folder's scan or load may go without one)");
    case kCancelled:
      return QT_TRANSLATE_NOOP("DicomReasons", "cancelled");
    case kNotRead:
      return QT_TRANSLATE_NOOP("DicomReasons", "not read");
    case kNotOfTheScan:
      return QT_TRANSLATE_NOOP("DicomReasons", "a file is not a readable DICOM file of the scan");
    case kNoSuchSeries:
      return QT_TRANSLATE_NOOP("DicomReasons", "the folder holds no series #%1");
    case kNotAFolder:
      return QT_TRANSLATE_NOOP("DicomReasons", "not a folder: %1");
    case kCannotList:
      return QT_TRANSLATE_NOOP("DicomReasons", "%1 cannot be listed: %2");
    case kReplyBitsDifferFromHeader:
      return QT_TRANSLATE_NOOP("DicomReasons", "the DICOM reader gave %1 bits allocated where the file's header holds %2 (broken reply)");
    case kVoxelsExceedRoom:
      return QT_TRANSLATE_NOOP("DicomReasons", "its %1 bytes of voxels do not fit the %2 bytes the DICOM reader may write them to");
    case kReaderCouldNotStart:
      return QT_TRANSLATE_NOOP("DicomReasons", "the DICOM reader could not be started: %1");
    case kNotDicom:
      return QT_TRANSLATE_NOOP("DicomReasons", "not a DICOM file: it has no DICM marker and begins with %1, no element of a data set");
    case kNotRegularFile:
      return QT_TRANSLATE_NOOP("DicomReasons", "not a regular file");
    case kLibraryCannotRead:
      return QT_TRANSLATE_NOOP("DicomReasons", "the DICOM library could not read it");
    case kLibraryCannotDecodeImage:
      return QT_TRANSLATE_NOOP("DicomReasons", "the DICOM library could not decode its image");
    case kCutOffSave:
      return QT_TRANSLATE_NOOP("DicomReasons", "a save into %1 was cut off while it replaced its files (it left %2 behind): the folder may hold parts of two series");
    case kValuesBeyondType:
      return QT_TRANSLATE_NOOP("DicomReasons", "its values with the rescale intercept %1 do not fit any voxel type that is read");
    case kDamagedStream:
      return QT_TRANSLATE_NOOP("DicomReasons", "its compressed pixel data are damaged");
    case kSingleBitNotRead:
      return QT_TRANSLATE_NOOP("DicomReasons", "images of 1 bit per pixel are not read");
    default: return nullptr;
  }
}

// A template with %1 ... %9 replaced by the arguments (a missing one by
// nothing); the arguments' own text is never scanned again.
inline std::string fillTemplate(const char* text, const std::vector<std::string>& args) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
      const size_t k = static_cast<size_t>(p[1] - '1');
      if (k < args.size()) out += args[k];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace dicomreason

// A reason in English: the template of the code filled with its arguments
// (an unknown code: "cannot be read"); after a reason that an exception
// gave, the exception's own words in brackets. For standard error: the user reads the templates
// alone, translated.
inline std::string dicomReasonEnglish(uint16_t code, const std::vector<std::string>& args) {
  const char* t = dicomreason::englishTemplate(code);
  std::string text =
      dicomreason::fillTemplate(t ? t : dicomreason::englishTemplate(dicomreason::kCannotRead), args);
  if ((code == dicomreason::kLibraryCannotRead || code == dicomreason::kLibraryCannotDecodeImage ||
       code == dicomreason::kPropertiesNotSet) &&
      !args.empty())
    text += " [" + args.front() + "]";
  return text;
}

#endif
