// The elements of a file as the DICOM library read it, as texts: what the
// reader's replies carry of a file's elements, and the values its checks
// read.
#ifndef TIVORE_READER_ELEMENTTEXTS_H
#define TIVORE_READER_ELEMENTTEXTS_H

#include "DicomReaderProtocol.h"

#include <gdcmFile.h>
#include <gdcmStringFilter.h>
#include <gdcmTag.h>

#include <string>
#include <vector>

namespace dicomreader {

// Every top-level element, meta group first; value texts of at most 64 KiB
// each (longer ones empty) and 32 MiB in all (the values past it empty),
// so that no reply outgrows a frame.
std::vector<dicomproto::Element> elementsOf(const gdcm::File& file);

// The element of a tag (the meta group's or the data set's), or null.
const gdcm::DataElement* findElement(const gdcm::File& file, const gdcm::Tag& tag);

// The value texts of one file's elements, all through one string filter
// (the library's filter is costly to make).
class FileTexts {
 public:
  explicit FileTexts(const gdcm::File& file);
  // The value text of a tag as elementsOf gives it; *present (optional):
  // whether the file holds the tag.
  std::string text(const gdcm::Tag& tag, bool* present) const;
  // elementsOf(file).
  std::vector<dicomproto::Element> elements() const;
  // The pixel type as the library names it, from Bits Allocated and Pixel
  // Representation alone (the library's own pixel format asserts on some
  // files whose Bits Stored exceeds Bits Allocated).
  std::string pixelType() const;

 private:
  const gdcm::File& file_;
  gdcm::StringFilter sf_;
};

// The geometry the library derives for a file from its functional groups
// or its frame offset vector, where the file holds no top-level element of
// it (see dicomproto::DerivedGeometry).
dicomproto::DerivedGeometry derivedGeometry(const gdcm::File& file);

// FileTexts(file).text(tag, present), for a single value.
std::string elementText(const gdcm::File& file, const gdcm::Tag& tag, bool* present);

}  // namespace dicomreader

#endif
